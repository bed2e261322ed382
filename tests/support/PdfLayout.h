// A PDF file read back as the poppler tools see it: the words with their
// boxes (pdftotext -bbox-layout) and the pictures with their resolution
// (pdfimages -list). Tests of printed output check what a reader of the
// file gets, whatever fonts the machine resolved: every box is measured in
// the file itself.
#pragma once

#include <QRectF>
#include <QString>
#include <QStringList>

#include <vector>

struct TPdfWord {
    int Page = 0;   // from 1
    QRectF Box;     // points, from the page's top left
    QString Text;
};

struct TPdfLine {
    int Page = 0;
    QRectF Box;
    QString Text;   // its words joined by single blanks
};

struct TPdfPicture {
    int Page = 0;
    int Width = 0;  // pixels
    int Height = 0;
    int XPpi = 0;   // dots per inch as placed on the page
    int YPpi = 0;
    QString Encoding; // "image" (lossless), "jpeg", ...
};

struct TPdfLayout {
    bool Read = false;   // both tools ran and their output parsed
    QString Error;
    int PageCount = 0;
    std::vector<TPdfWord> Words;
    std::vector<TPdfLine> Lines;
    std::vector<TPdfPicture> Pictures;

    // Pairs of words whose boxes share an area, each as "a" / "b" with page
    // and boxes; empty when no text runs over other text.
    QStringList OverlappingWords() const;
    // The lines of a page, top to bottom.
    std::vector<TPdfLine> LinesOf(int page) const;
};

TPdfLayout ReadPdfLayout(const QString& pdfFile);
