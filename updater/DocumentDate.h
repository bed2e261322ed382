// The date of a tree document for the update utility's date rule: the value
// of "/FILE-INFO/DATE" as the document's full load would give it, read for
// what the date needs and no more. A compressed database of a few hundred
// kilobytes may hold a hundred megabytes of tree text and a million nodes;
// loading all of it to read ten characters took gigabytes of memory and
// seconds for each file.
//
// The tree text is read from its start up to the end of the first element
// "FILE-INFO" right below the root (where the system writes it), and only
// that part becomes a tree: every node a walk to "/FILE-INFO/DATE" could
// meet comes before it. A text that has no such element is read whole. In
// either case no more than kDateTextBound bytes of tree text are read: a
// document whose date lies farther is not dated (Bounded), and the caller
// names the file. The variable data sections of a document are not read: the
// date is a plain node of the tree text.
#pragma once

#include <QString>

#include <cstdint>

// The most tree text read for one date.
inline constexpr std::int64_t kDateTextBound = std::int64_t(16) << 20;

struct TDocumentDate {
    // "/FILE-INFO/DATE"; empty when the document has none or cannot be read.
    QString Date;
    // The tree text passed kDateTextBound before the date: not read.
    bool Bounded = false;
};

// The date of the opened document `fd` (plain tree XML when `xml`), read
// from its start. Never throws.
TDocumentDate ReadDocumentDate(int fd, bool xml);

// "/FILE-INFO/DATE" of a tree document; empty when it cannot be read, is no
// regular file or its date lies past the bound.
QString DocumentDate(const QString& path);

// The line the log gives a document whose date was not read for its size.
QString DateBoundLine(const QString& path);
