// The finished pages of a report, kept out of memory: TReport hands each page
// over when the next one opens, and the spool writes it to a temporary file
// (its pictures' pixels packed), so that a report of any length holds one
// page at a time in memory. The renderer and tests read the pages back one
// by one. A page the file cannot take (no temporary file, a full disk) is
// kept in memory instead, so the report stays whole. A picture handed to
// several items (one image shared) is written once, and read back once for
// the pages that follow one another with it.
//
// Owned by TReport; main thread only.
#pragma once

#include "views/report/Report.h"

#include <QImage>
#include <QSize>
#include <QTemporaryFile>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

class TReportSpool {
public:
    TReportSpool();
    ~TReportSpool();
    TReportSpool(const TReportSpool&) = delete;
    TReportSpool& operator=(const TReportSpool&) = delete;

    // Drops every page and the file's content.
    void Clear();
    // Takes a finished page: the caller's page is empty afterwards.
    void Append(TReportPage&& page);
    int Count() const { return int(FEntries.size()); }
    // Page `index` read back; false (and an empty page) when the file
    // cannot give it back.
    bool Read(int index, TReportPage& page) const;
    // Whether page `index` is one the file could not take, held in memory.
    bool IsHeld(int index) const;
    // The pictures written with their pixels since Clear.
    int PicturesWritten() const { return FWritten.Whole; }

    // Where a picture went, by its image's cache key.
    struct TWrittenPicture {
        std::int64_t Offset = -1;
        QSize Size;
        QImage::Format Format = QImage::Format_Invalid;
    };
    struct TWrittenPictures {
        std::unordered_map<qint64, TWrittenPicture> ByKey;
        int Whole = 0; // written with their pixels
    };
    // The last picture read back from an earlier place, for the pages after
    // it that refer to it too.
    struct TLastRead {
        std::int64_t Offset = -1;
        QImage Picture;
    };

private:
    struct TEntry {
        std::int64_t Offset = -1; // in the file; -1: held below
        std::unique_ptr<TReportPage> Held;
    };
    bool Write(const TReportPage& page, std::int64_t& offset);

    std::vector<TEntry> FEntries;
    TWrittenPictures FWritten;
    mutable TLastRead FLastRead;
    // Made on the first page written; a file that cannot be made is not
    // tried again until Clear.
    mutable std::unique_ptr<QTemporaryFile> FFile;
    bool FFileFailed = false;
};
