// Saving a file through a temporary file and a rename: a save that fails
// leaves the old file as it was.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

class QIODevice;

// Writes `data` to `path` (found without regard to case when it exists).
// False on failure, with the reason in `error` when given; the old file is
// then untouched and no temporary file is left.
bool SaveFileAtomic(const QString& path, const QByteArray& data, QString* error = nullptr);

// The same, with the content written by `writer`; the save fails when the
// writer returns false. An exception from the writer passes through, the old
// file untouched.
bool SaveFileAtomic(const QString& path, const std::function<bool(QIODevice&)>& writer, QString* error = nullptr);
