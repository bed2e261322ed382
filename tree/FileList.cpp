/*
 * Search fills the shared public state (Folder, Names, Count), and Latest and FileName then read
 * it. Search turns the given folder into a real path ending in "/" and takes the matching names
 * from FindFiles, already sorted case-insensitively. Latest scans those names for the highest by
 * AnsiCompareText. FileName bounds-checks an index before adding Folder in front.
 */
#include "tree/FileList.h"

#include "tree/FileLookup.h"
#include "tree/ProgramFolder.h"
#include "tree/TextCodec.h"
#include "tree/TextUtils.h"

int TFileList::Search(const std::string& folder, const std::string& mask)
{
    Names.clear();
    Count = 0;

    const QString given = ToQt(folder);
    QString path;
    // An empty folder gives the program folder, a leading backslash a path made by ProgramPath,
    // and anything else is matched on disk without regard to case.
    if (given.isEmpty())
        path = ProgramFolder();
    else if (given.startsWith(QLatin1Char('\\')))
        path = ProgramPath(given);
    else
        path = FindPathNoCase(given);
    // Folder must end in "/" so that Folder + name forms a path: "data" becomes "data/".
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    Folder = FromQt(path);

    for (const QString& name : FindFiles(path, ToQt(mask)))
        Names.push_back(FromQt(name));
    Count = static_cast<int>(Names.size());
    return Count;
}

std::string TFileList::Latest(bool withPath) const
{
    if (Names.empty())
        return std::string();
    // The project's fixed order, not the locale's collation: which database
    // or installer counts as the newest must not change with the user's language.
    std::size_t best = 0;
    // The strict ">" keeps the earliest of names equal but for case: with "A.edb" listed before
    // "a.edb", "A.edb" stays best.
    for (std::size_t i = 1; i < Names.size(); ++i)
        if (AnsiCompareText(Names[i], Names[best]) > 0)
            best = i;
    return withPath ? Folder + Names[best] : Names[best];
}

std::string TFileList::FileName(int index, bool withPath) const
{
    // Count and Names are both public and can drift apart, so both bounds are checked.
    if (index < 0 || index >= Count || static_cast<std::size_t>(index) >= Names.size())
        return std::string();
    return withPath ? Folder + Names[static_cast<std::size_t>(index)] : Names[static_cast<std::size_t>(index)];
}
