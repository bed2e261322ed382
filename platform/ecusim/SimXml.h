// The module definition files are written in the project's tree XML form
// (plain elements, each with a value text and child elements) and read with
// the tree's own reader; TXmlNode is the simulator's plain view of the tree
// read, with every value trimmed.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace ecusim {

struct TXmlNode {
    std::string name;
    std::string value; // trimmed value text
    std::vector<std::unique_ptr<TXmlNode>> children;

    // First child of that name, or null.
    const TXmlNode* Child(const std::string& childName) const;
    // Value of the first child of that name, or the default.
    std::string Text(const std::string& childName, const std::string& def = "") const;
    std::vector<const TXmlNode*> All(const std::string& childName) const;
};

// Reads a whole document; null with a reason in error (no element at all).
std::unique_ptr<TXmlNode> ParseXml(const std::string& text, std::string& error);
// As above from a file; "Cannot open file <path>." when it cannot be read.
std::unique_ptr<TXmlNode> ParseXmlFile(const std::string& path, std::string& error);

} // namespace ecusim
