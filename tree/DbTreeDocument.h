// A data tree stored in a file: module documents (".ecu"), module databases
// (".edb"), the user list ("users.dat") and the network configurations
// ("config*.dat"). A name ending in ".xml" (any case) is plain tree XML;
// every other file is a section container (Document.h), compressed and
// enciphered, of type 0 and version 0, holding
//   "XML"              the tree XML without variable data, and
//   <display path>     the raw bytes of each defined variable, or the packed
//                      image of a table that has two children of one name
//                      (and something defined below it): its record as
//                      module memory holds it, bits pending at its end in a
//                      byte of their own (TDbTable::SaveImage).
// Data sections are matched to nodes by path when loading, as a walk from
// the root finds them (the first child whose name or display name matches
// each segment). A section is named by the node's display path where that
// walk leads back to the node, else, segment by segment, by its names; a
// node that no path leads to (one of two siblings of one name) cannot be
// saved, and the save says which nodes clash rather than write a value that
// would load into another node. A name holding "/" is found again only
// through an index: a section named with one is checked against a fresh
// index of the tree, and refused when that answers with another node.
// A section shorter than its node fills what it holds whole; the load lists
// the variables it did not fill (NotFilled).
// The matching holds a TDbTree::TManyFinds, so that it costs the steps of
// the sections' paths whatever the number of siblings they pass, with or
// without an index.
#pragma once

#include "tree/DbTree.h"

#include <string>
#include <vector>

class TDocument;

class TDbTreeDocument : public TDbTree {
public:
    explicit TDbTreeDocument(const std::string& name = std::string(), int hashSize = 0);

    // Loads the tree with its data. False with the reason in ErrorText();
    // both counters end at 0 once the file was reached. After a false result
    // the tree may hold part of the file: do not use it. A tree with a
    // variable or table whose data no document could store (its path longer
    // than TDocument::kMaxNameLength) is refused.
    virtual bool LoadFromFile(const std::string& path);
    // Saves the tree (withTree) and the data (withData) through a temporary
    // file, so a failed save keeps the previous file. Success: counters 0.
    // Failure: ErrorText "Cannot create file <path>." with the reason when it
    // is known, and ChangeCount 1.
    virtual bool SaveToFile(const std::string& path, bool withTree, bool withData);

    // Applies a loaded container: the "XML" section replaces the tree
    // (withTree), then data sections fill the nodes their names find
    // (withData). A variable takes stored bytes when its EDITABLE has a bit in
    // common with `mask` (an absent EDITABLE counts as all bits) or while it is
    // still undefined. Counters 0; true. Throws when the XML cannot be read,
    // or when its variables claim more than kXmlClaimCeiling beyond what the
    // sections that fill them carry (EReadError, XmlClaimRefusal).
    bool LoadFromDocument(TDocument& document, bool withTree, bool withData, int mask = -1);
    // The variables, by display path, whose sections in the last
    // LoadFromDocument did not hold them whole (a section shorter than the
    // variable, a table image shorter than its record): each was left as it
    // was rather than filled with bytes the document does not have.
    const std::vector<std::string>& NotFilled() const { return FNotFilled; }
    // SaveNodeToDocument over the whole tree.
    void SaveToDocument(TDocument& document, bool withTree, bool withData);
    // Adds the tree XML (withTree) and the data sections of `node` and
    // everything below it (withData). Throws EWriteError, naming the nodes,
    // when a variable or table with data has no path that a load would
    // take back to it.
    void SaveNodeToDocument(TDocument& document, TDbNode* node, bool withTree, bool withData);

    // Whether the path names a plain XML file (extension "xml" in any case).
    static bool IsXmlPath(const std::string& path);

private:
    std::vector<std::string> FNotFilled;
    // The bytes of the tree text and data sections that the tree's last
    // whole document held (saved or loaded); 0 before either. A save makes
    // room for about as much at once, so that the text and sections, tens of
    // megabytes for a large tree, are not moved again and again as they grow.
    std::int64_t FDocumentBytes = 0;

    bool LoadTreeFile(const std::string& path);
};
