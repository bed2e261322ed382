// The section container of tree document files: named blocks of bytes,
// stored as records
//   u32 magic 0x081D47BA | u16 name length (< 2048) | u32 data length |
//   22 zero bytes | name | data            (little-endian)
// deflated (level 9) inside an enciphered stream keyed with the document key.
// Sections are windows onto the document's one data stream, never copies;
// they live until the next Clear or load, or the document's end.
#pragma once

#include "tree/StreamHelpers.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TDocumentSection {
public:
    TDocumentSection(std::string name, std::unique_ptr<TVirtualStream> window);
    // A window of `size` bytes at `offset` of the source, kept inside the
    // section (a document of many sections makes no allocation for each).
    TDocumentSection(std::string name, TStream* source, std::int64_t size, std::int64_t offset);
    TDocumentSection(const TDocumentSection&) = delete;
    TDocumentSection& operator=(const TDocumentSection&) = delete;

    const std::string& Name() const { return FName; }
    // The window onto the section's bytes.
    TVirtualStream& Stream() const { return *FWindow; }
    // A copy of the section's bytes (the window's position is kept).
    std::string Bytes() const;

private:
    std::string FName;
    std::optional<TVirtualStream> FOwnWindow;
    std::unique_ptr<TVirtualStream> FGivenWindow;
    TVirtualStream* FWindow;
};

class TDocument {
public:
    static constexpr std::uint32_t kSectionMagic = 0x081D47BA;
    static constexpr int kRecordHeaderSize = 32;
    static constexpr int kMaxNameLength = 2047;
    // The most a compressed container may inflate to: deflate packs up to
    // about 1000:1, so a small file must not make the reader allocate
    // gigabytes. Far above what any document holds (one variable is at most
    // 64 MiB).
    static constexpr std::int64_t kMaxContentBytes = std::int64_t(256) << 20;
    // The most sections a container may hold when it is read. Each one costs
    // the reader far more than its record's few bytes, and a document holds
    // one per variable or table with data, so records past this bound, which
    // a file of a few kilobytes can repeat, have no use and are refused.
    static constexpr int kMaxSections = 1 << 18;
    // Room reserved for the inflated content, per compressed byte: tree
    // documents pack about 20:1. A content that outgrows it gets room for the
    // most deflate packs (kMostInflation:1) at once, so that it is moved once
    // and not at each doubling (each move takes fresh memory: about three
    // times the content in all); room that is never written takes no memory
    // pages.
    static constexpr std::int64_t kReservedInflation = 32;
    static constexpr std::int64_t kMostInflation = 1032;

    TDocument();
    ~TDocument();
    TDocument(const TDocument&) = delete;
    TDocument& operator=(const TDocument&) = delete;

    int SectionCount() const { return static_cast<int>(FSections.size()); }
    // Section i (0 .. SectionCount()-1).
    TDocumentSection& Sections(int i) { return FSections.at(static_cast<std::size_t>(i)); }
    const TDocumentSection& Sections(int i) const { return FSections.at(static_cast<std::size_t>(i)); }
    // The first section named exactly `name` (case counts); -1 when none.
    int IndexOf(const std::string& name) const;

    // Deletes every section and empties the data stream; ErrorText stays.
    void Clear();
    // Appends the whole source (from its start) as a new section.
    void AddSection(const std::string& name, TStream& source);
    // Appends `size` bytes as a new section.
    void AddSectionData(const std::string& name, const void* data, std::int64_t size);
    // Appends a section over a window the caller made; the section owns it.
    void AddSectionStream(const std::string& name, std::unique_ptr<TVirtualStream> window);

    // Reads a container. Enciphered input decides about compression by its
    // header (the `compressed` argument counts for plain input only). False
    // with the reason in ErrorText; sections read before a failure stay.
    // Throws ECipherStreamError("Data Format error") for enciphered input
    // that is not an enciphered stream. Content that inflates beyond
    // kMaxContentBytes is refused ("Decompression failed: ..."), and so is a
    // container of more than kMaxSections sections.
    bool LoadFromStream(TStream& stream, bool enciphered, bool compressed);
    // Writes the container at the stream's position; true (write failures
    // throw, as does a section name longer than 2047 bytes).
    bool SaveToStream(TStream& stream, bool encipher, bool compress);
    // A file, or with the prefix "res:" (any case) a resource built into the
    // program (":/" + the rest). Files are opened read-only. A refusal for
    // the count of sections names the file.
    bool LoadFromFile(const std::string& path);
    // Always enciphered; saved through a temporary file, so a failed save
    // leaves the old file as it was.
    bool SaveToFile(const std::string& path, bool compress);

    // The stream that holds all sections' bytes.
    TMemoryStream& DataStream() { return FData; }

    int DocType = 0;       // type byte of the file header
    int Version = 0;       // version byte of the file header
    std::string ErrorText; // reason of the last failed load or save

private:
    TMemoryStream FData;
    // The last load stopped at kMaxSections.
    bool FTooManySections = false;
    // A deque: sections stay where they are made.
    std::deque<TDocumentSection> FSections;
};
