// A small reader for the module definition files, which are written in the
// project's tree XML form: elements without attributes, each holding a value
// text and child elements; empty-element tags, comments and processing
// instructions carry nothing. Interim: the project's tree reader takes its
// place once it reads XML.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace ecusim {

struct TXmlNode {
    std::string name;
    std::string value; // trimmed content, character references resolved
    std::vector<std::unique_ptr<TXmlNode>> children;

    // First child of that name, or null.
    const TXmlNode* Child(const std::string& childName) const;
    // Value of the first child of that name, or the default.
    std::string Text(const std::string& childName, const std::string& def = "") const;
    std::vector<const TXmlNode*> All(const std::string& childName) const;
};

// Parses a whole document; null with a reason (and line) in error.
std::unique_ptr<TXmlNode> ParseXml(const std::string& text, std::string& error);
std::unique_ptr<TXmlNode> ParseXmlFile(const std::string& path, std::string& error);

} // namespace ecusim
