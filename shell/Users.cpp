#include "shell/Users.h"

#include "shell/UserPassword.h"

TUsers* UserList = nullptr;

TUsers::TUsers() : TDbTreeConfig(UserKeys::kList, UserKeys::kEntry, UserKeys::kFileName) {}

bool TUsers::SaveIfModified()
{
    if (ChangeCount() == 0)
        return true;
    // No entry is hashed here: a digest costs a noticeable fraction of a
    // second, and a file of many older entries held the exit for minutes.
    // Each older entry is renewed at its own user's logon (CheckPassword).
    return SaveToFile(UserKeys::kFileName);
}

bool TUsers::IsAdministrator() const
{
    const TDbNode* current = Current();
    return current && current != &EmptyNode && Document()->Count() > 0 && Document()->Items(0) == current;
}

bool TUsers::CheckPassword(int index, const std::string& typed, std::string* refusal)
{
    if (refusal)
        refusal->clear();
    if (index < 0 || index >= Count())
        return false;
    TDbNode* entry = Items(index);
    const std::string stored = entry->ReadString(UserKeys::kPassword, std::string());
    if (refusal)
        *refusal = UserPassword::Refusal(stored);
    if (!UserPassword::Matches(stored, typed))
        return false;
    if (UserPassword::NeedsRenewal(stored)) {
        SetPassword(entry, typed);
        // The older form leaves the disk now rather than at the exit. A
        // failed save keeps the list modified: the exit tries again and
        // reports it. The edit copy of the user list is no part of the file.
        if (!Editing())
            SaveIfModified();
    }
    return true;
}

void TUsers::SetPassword(TDbNode* entry, const std::string& password)
{
    if (!entry || entry == &EmptyNode)
        return;
    entry->WriteString(UserKeys::kPassword, UserPassword::Hash(password), true);
}
