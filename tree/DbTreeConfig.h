// A list of entries of one element name kept in a tree document: the user
// list ("USERS" of "USER" in users.dat) and the network configurations
// ("CONFIGS" of "CONFIG" from config*.dat). Each entry is a plain node with a
// "NAME" child and settings below it. The list remembers the current entry
// and offers an edit copy, so that a dialog can change the list and then
// apply or drop the changes:
//     Edit(true); Add / Delete / Move / change entries; ApplyEdit() to keep;
//     Edit(false); SaveToFile(...)
// While an edit copy exists, Count, Items, IndexOf, Add, Delete and Move work
// on the copy. Current always points at a live entry of the document (or at
// EmptyNode).
#pragma once

#include "tree/DbTreeDocument.h"

#include <memory>
#include <string>

class TDbTreeConfig {
public:
    // The list `name` of `entryTag` entries from every file of the program
    // folder that matches fileMask.
    TDbTreeConfig(const std::string& name, const std::string& entryTag, const std::string& fileMask);
    // The list `name` of the `entryTag` children of a copy of `node`.
    TDbTreeConfig(const std::string& name, const std::string& entryTag, const TDbNode* node);
    virtual ~TDbTreeConfig();
    TDbTreeConfig(const TDbTreeConfig&) = delete;
    TDbTreeConfig& operator=(const TDbTreeConfig&) = delete;

    // Empties the list and appends, file by file in name order, copies of the
    // entries of every loadable file matching the mask in the program folder.
    // Files that cannot be loaded add nothing. ChangeCount 0 afterwards.
    void LoadFromFiles(const std::string& fileMask);
    // Deletes every child of `node` whose name is not the entry name.
    void KeepEntries(TDbNode* node) const;
    // Saves the list (tree without variable data) as `name` in the program
    // folder. False with the reason in Document()->ErrorText().
    bool SaveToFile(const std::string& name);

    int Count() const;
    // Entry i, with i clamped into 0..Count-1; EmptyNode when the list is empty.
    TDbNode* Items(int i) const;
    // Index of the entry, -1 when it is not one.
    int IndexOf(const TDbNode* entry) const;
    // Current = Items(i); CurrentIndex = i as given.
    void Select(int i);
    // The document's change count: 0 when unchanged since loading or saving.
    int ChangeCount() const;
    // Appends an entry named `name`; returns it.
    TDbNode* Add(const std::string& name);
    // Deletes entry i; entry 0 is never deleted. Deleting the current entry
    // makes entry 0 current.
    void Delete(int i);
    bool Move(int from, int to);
    // Start (or, with false, end) editing on a copy of the list; starting
    // puts the current entry first in the copy. Ending drops the copy and
    // makes entry 0 current.
    void Edit(bool start);
    // The document takes the copy's entries; the copy stays. Entry 0 (the
    // entry that was current when editing began) becomes current.
    void ApplyEdit();
    bool Editing() const { return FEditCopy != nullptr; }

    TDbTreeDocument* Document() const { return FDocument.get(); }
    const std::string& EntryTag() const { return FEntryTag; }
    TDbNode* Current() const { return FCurrent; }
    int CurrentIndex() const { return FCurrentIndex; }

private:
    // The list the operations work on: the edit copy while there is one.
    TDbNode* List() const;

    std::unique_ptr<TDbTreeDocument> FDocument;
    std::unique_ptr<TDbNode> FEditCopy;
    std::string FEntryTag;
    TDbNode* FCurrent = &EmptyNode;
    int FCurrentIndex = -1;
};
