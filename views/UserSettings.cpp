#include "views/UserSettings.h"

#include "tree/DbNode.h"
#include "tree/TextUtils.h"

namespace {

std::function<TDbNode*()>& Source()
{
    static std::function<TDbNode*()> source;
    return source;
}

// The program's own answers, given by the layer that keeps the user list.
std::function<TDbNode*()>& ProgramEntry()
{
    static std::function<TDbNode*()> source;
    return source;
}

std::function<bool()>& ProgramRawValues()
{
    static std::function<bool()> source;
    return source;
}

} // namespace

TDbNode* CurrentUserEntry()
{
    if (Source())
        return Source()();
    TDbNode* entry = ProgramEntry() ? ProgramEntry()() : nullptr;
    return entry != &EmptyNode ? entry : nullptr;
}

void SetUserSettingsProvider(std::function<TDbNode*()> entry, std::function<bool()> rawValues)
{
    ProgramEntry() = std::move(entry);
    ProgramRawValues() = std::move(rawValues);
}

void SetUserEntrySource(std::function<TDbNode*()> source)
{
    Source() = std::move(source);
}

TDbNode* UserViewSettings(const std::string& databaseFileName, const std::string& view)
{
    TDbNode* entry = CurrentUserEntry();
    if (entry == nullptr || entry == &EmptyNode || databaseFileName.empty() || view.empty())
        return nullptr;
    // Segment by segment below the entry: a key is never read as a path of
    // its own (it holds no "/" after SanitizeName anyway).
    TDbNode* database = entry->FindRelative(SanitizeName(databaseFileName), true);
    return database != nullptr ? database->FindRelative(view, true) : nullptr;
}

namespace {

std::function<bool()>& RawSource()
{
    static std::function<bool()> source;
    return source;
}

} // namespace

bool RawValuesShown()
{
    if (RawSource())
        return RawSource()();
    return ProgramRawValues() && ProgramRawValues()();
}

void SetRawValuesSource(std::function<bool()> source)
{
    RawSource() = std::move(source);
}
