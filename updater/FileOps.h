// File operations of the update utility inside the installation folder.
// Names from the package and the command line are outside input: a bare
// name must be one (no separator, not "." or ".."), and nothing is moved or
// deleted outside the folder it belongs to.
#pragma once

#include <QString>

// A name without folder: not empty, no "/" or "\", not "." or "..".
bool IsBareName(const QString& name);

// The path of `name` in `folder` as it exists on disk, found without regard
// to case (the exact spelling first); empty when there is no such entry.
// `name` must be a bare name.
QString FindEntryNoCase(const QString& folder, const QString& name);

// The sub-folder `name` of `folder` as it exists (any case), else
// folder + name; always ending in "/".
QString SubFolder(const QString& folder, const QString& name);

// Whether the entry `path` (which need not exist, but its folder must) lies
// in `folder` or below it once the links of its folders are followed. The
// entry itself is not followed: moving or deleting a link touches the link.
bool IsInsideFolder(const QString& path, const QString& folder);

// Puts a copy of `source` into `folder` under `name`: the bytes go to a
// temporary file in that folder first, which then takes the place of an
// existing entry of that name in any case (its read-only flag cleared), so a
// failed copy leaves the existing file as it was. The copy keeps the
// source's permissions.
bool ReplaceWithCopy(const QString& source, const QString& folder, const QString& name);

// Moves `from` to `to`, replacing a file already at `to`. False (and nothing
// changed) when `from` is missing or the move fails.
bool MoveReplacing(const QString& from, const QString& to);
