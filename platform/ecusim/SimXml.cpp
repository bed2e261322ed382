/*
 * Turns XML text or an XML file into a TXmlNode tree by loading it with the tree reader and
 * copying each tree node, with its value trimmed. Both entry points end in FromTree, which rejects
 * a tree that has neither a name nor children. The lookups on TXmlNode search direct children
 * only, in document order.
 */
#include "platform/ecusim/SimXml.h"

#include "tree/DbTree.h"
#include "tree/Stream.h"

#include <cctype>
#include <exception>
#include <string>

namespace ecusim {

const TXmlNode* TXmlNode::Child(const std::string& childName) const
{
    for (const auto& c : children)
        if (c->name == childName) return c.get();
    return nullptr;
}

std::string TXmlNode::Text(const std::string& childName, const std::string& def) const
{
    const TXmlNode* c = Child(childName);
    return c ? c->value : def;
}

std::vector<const TXmlNode*> TXmlNode::All(const std::string& childName) const
{
    std::vector<const TXmlNode*> out;
    for (const auto& c : children)
        if (c->name == childName) out.push_back(c.get());
    return out;
}

namespace {

std::string Trim(const std::string& s)
{
    std::size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

std::unique_ptr<TXmlNode> Convert(const TDbNode& node)
{
    auto out = std::make_unique<TXmlNode>();
    out->name = node.Name();
    out->value = Trim(node.Value());
    for (int i = 0; i < node.Count(); ++i)
        if (const TDbNode* child = node.Items(i)) out->children.push_back(Convert(*child));
    return out;
}

std::unique_ptr<TXmlNode> FromTree(const TDbTree& tree, std::string& error)
{
    if (tree.Name().empty() && tree.Count() == 0) {
        error = "No root element";
        return nullptr;
    }
    return Convert(tree);
}

} // namespace

std::unique_ptr<TXmlNode> ParseXml(const std::string& text, std::string& error)
{
    TDbTree tree;
    TMemoryStream stream;
    stream.Write(text.data(), static_cast<std::int64_t>(text.size()));
    // Write leaves the position at the end, so the stream is rewound before the tree reads it.
    stream.Seek(0, 0);
    try {
        tree.LoadFromStream(stream, true);
    } catch (const std::exception& e) {
        // A text in which no element opens, or one that claims too much.
        const std::string reason = e.what();
        // The reader's no-element message is mapped to the same wording FromTree gives, so callers
        // see one text for both cases.
        error = reason == "The text holds no XML element." ? "No root element" : reason;
        return nullptr;
    }
    return FromTree(tree, error);
}

std::unique_ptr<TXmlNode> ParseXmlFile(const std::string& path, std::string& error)
{
    TDbTree tree;
    if (!tree.LoadFromXmlFile(path)) {
        error = tree.ErrorText();
        return nullptr;
    }
    auto root = FromTree(tree, error);
    // Only FromTree's error gets the path in front; a load failure's text stays as the reader
    // gives it.
    if (!root) error = path + ": " + error;
    return root;
}

} // namespace ecusim
