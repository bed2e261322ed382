// The program's accounts: the entries "USER" of "users.dat" beside the
// program, in order. Each entry holds NAME, FIRST-NAME, LAST-NAME, PASSWORD
// (salted digest, see UserPassword.h) and the user's settings (VIEW/...,
// OPTION/..., CONFIG, BOARD_NAME). The first entry is the administrator and
// is never deleted. One instance, UserList, owned by the workspace.
#pragma once

#include "tree/DbTreeConfig.h"

#include <string>

namespace UserKeys {
inline constexpr const char* kFileName = "users.dat";
inline constexpr const char* kList = "USERS";
inline constexpr const char* kEntry = "USER";
inline constexpr const char* kName = "NAME";
inline constexpr const char* kFirstName = "FIRST-NAME";
inline constexpr const char* kLastName = "LAST-NAME";
inline constexpr const char* kPassword = "PASSWORD";
inline constexpr const char* kConfig = "CONFIG";
inline constexpr const char* kBoardName = "BOARD_NAME";
// Longest name, first name, last name and password the dialogs take.
inline constexpr int kMaxFieldLength = 64;
} // namespace UserKeys

class TUsers : public TDbTreeConfig {
public:
    // Loads "users.dat" from the program folder (an empty list when it is
    // missing or cannot be read).
    TUsers();

    // Saves the list as "users.dat" in the program folder when it changed
    // since it was loaded or saved. It hashes nothing: an entry an older file
    // keeps in the clear stays so until its user logs on. True when nothing
    // had to be saved or the save succeeded; false with the reason in
    // Document()->ErrorText() (the old file is then left as it was).
    bool SaveIfModified();

    // A user is logged on and it is the first entry.
    bool IsAdministrator() const;

    // Whether `typed` is the password of entry `index` of the list (the edit
    // copy while there is one), case ignored; false for an index outside the
    // list. A password kept in an older form (in the clear or as the older
    // digest) is replaced by the current digest when it matches, and the
    // list is saved at once (not while it is edited). An entry
    // whose stored digest is refused (UserPassword::Refusal) takes no
    // password; `refusal`, when given, receives the reason (else empty).
    bool CheckPassword(int index, const std::string& typed, std::string* refusal = nullptr);

    // Stores `password` (as typed) in the entry as its digest; an empty
    // password leaves PASSWORD empty.
    static void SetPassword(TDbNode* entry, const std::string& password);
};

// The program's user list; null while no workspace exists.
extern TUsers* UserList;
