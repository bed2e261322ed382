// The files of one folder that match a mask, and the newest of them by name
// (module databases whose names carry a version are picked that way).
// Names and folders are Windows-1252 texts.
#pragma once

#include <string>
#include <vector>

class TFileList {
public:
    std::vector<std::string> Names; // file names without folder, sorted by name (case ignored)
    std::string Folder;             // the folder searched, always ending in "/"
    int Count = 0;

    // Clears the list and lists the files of `folder` matching `mask`
    // (Windows mask, without regard to case; folders are never listed).
    // An empty folder means the program folder, one beginning with "\" a
    // folder below it; any other folder is used as it is ("/..." absolute).
    // Folders are found without regard to case. Returns the number found.
    int Search(const std::string& folder, const std::string& mask);

    // Empty when the list is; else the name that sorts highest in the fixed
    // case-insensitive order (AnsiCompareText; of names equal but for case,
    // the first listed), with its own capitals; with withPath, Folder in front.
    std::string Latest(bool withPath) const;

    // The name at `index`, with Folder in front when withPath; empty for an
    // index outside 0..Count-1.
    std::string FileName(int index, bool withPath) const;
};
