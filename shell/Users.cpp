#include "shell/Users.h"

#include "shell/UserPassword.h"

TUsers* UserList = nullptr;

TUsers::TUsers() : TDbTreeConfig(UserKeys::kList, UserKeys::kEntry, UserKeys::kFileName) {}

bool TUsers::SaveIfModified()
{
    if (ChangeCount() == 0)
        return true;
    // A password an older file kept in the clear never reaches the disk
    // again; a digest of the older form waits for its user's next logon.
    for (int i = 0; i < Count(); ++i) {
        TDbNode* entry = Items(i);
        const std::string stored = entry->ReadString(UserKeys::kPassword, std::string());
        if (!stored.empty() && !UserPassword::IsHashed(stored))
            SetPassword(entry, stored);
    }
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
    if (UserPassword::NeedsRenewal(stored))
        SetPassword(entry, typed);
    return true;
}

void TUsers::SetPassword(TDbNode* entry, const std::string& password)
{
    if (!entry || entry == &EmptyNode)
        return;
    entry->WriteString(UserKeys::kPassword, UserPassword::Hash(password), true);
}
