#include "views/UserSettings.h"

#include "shell/Users.h"
#include "shell/WorkSpace.h"
#include "tree/DbNode.h"
#include "tree/TextUtils.h"

namespace {

std::function<TDbNode*()>& Source()
{
    static std::function<TDbNode*()> source;
    return source;
}

} // namespace

TDbNode* CurrentUserEntry()
{
    if (Source())
        return Source()();
    if (UserList == nullptr)
        return nullptr;
    TDbNode* entry = UserList->Current();
    return entry != &EmptyNode ? entry : nullptr;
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
    return ViewRawValues;
}

void SetRawValuesSource(std::function<bool()> source)
{
    RawSource() = std::move(source);
}
