#include "platform/ecusim/SimXml.h"

#include <cctype>
#include <fstream>
#include <sstream>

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

int LineAt(const std::string& text, std::size_t pos)
{
    int line = 1;
    for (std::size_t i = 0; i < pos && i < text.size(); ++i)
        if (text[i] == '\n') ++line;
    return line;
}

bool Decode(const std::string& raw, std::string& out)
{
    out.clear();
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '&') {
            out += raw[i];
            continue;
        }
        std::size_t semi = raw.find(';', i);
        if (semi == std::string::npos) return false;
        std::string ref = raw.substr(i + 1, semi - i - 1);
        if (ref == "lt") out += '<';
        else if (ref == "gt") out += '>';
        else if (ref == "amp") out += '&';
        else if (ref == "quot") out += '"';
        else if (ref == "apos") out += '\'';
        else if (ref.size() > 1 && ref[0] == '#') {
            bool hex = ref[1] == 'x' || ref[1] == 'X';
            std::string digits = ref.substr(hex ? 2 : 1);
            if (digits.empty()) return false;
            unsigned long v = 0;
            for (char c : digits) {
                int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                        : hex && std::isxdigit(static_cast<unsigned char>(c)) ? std::tolower(c) - 'a' + 10
                                                                              : -1;
                if (d < 0) return false;
                v = v * (hex ? 16 : 10) + static_cast<unsigned long>(d);
                if (v > 255) return false; // texts are single bytes
            }
            out += static_cast<char>(v);
        } else {
            return false;
        }
        i = semi;
    }
    return true;
}

std::string Trim(const std::string& s)
{
    std::size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

} // namespace

std::unique_ptr<TXmlNode> ParseXml(const std::string& text, std::string& error)
{
    std::unique_ptr<TXmlNode> root;
    std::vector<TXmlNode*> stack;
    std::size_t pos = 0;
    auto fail = [&](const std::string& what, std::size_t at) {
        error = what + " (line " + std::to_string(LineAt(text, at)) + ")";
        return nullptr;
    };
    while (pos < text.size()) {
        std::size_t lt = text.find('<', pos);
        std::string content = text.substr(pos, (lt == std::string::npos ? text.size() : lt) - pos);
        if (!stack.empty()) {
            std::string decoded;
            if (!Decode(content, decoded)) return fail("Bad character reference", pos);
            decoded = Trim(decoded);
            if (!decoded.empty()) stack.back()->value = decoded;
        } else if (!Trim(content).empty()) {
            return fail("Text outside the root element", pos);
        }
        if (lt == std::string::npos) break;
        if (text.compare(lt, 4, "<!--") == 0) {
            std::size_t end = text.find("-->", lt + 4);
            if (end == std::string::npos) return fail("Unterminated comment", lt);
            pos = end + 3;
            continue;
        }
        std::size_t gt = text.find('>', lt);
        if (gt == std::string::npos) return fail("Unterminated tag", lt);
        std::string tag = text.substr(lt + 1, gt - lt - 1);
        pos = gt + 1;
        if (tag.empty()) return fail("Empty tag", lt);
        if (tag[0] == '?' || tag[0] == '!') continue;
        if (tag.back() == '/') continue; // empty element: carries nothing
        if (tag[0] == '/') {
            std::string name = Trim(tag.substr(1));
            if (stack.empty() || stack.back()->name != name) return fail("Unexpected end tag </" + name + ">", lt);
            stack.pop_back();
            continue;
        }
        std::string name = tag.substr(0, tag.find_first_of(" \t\r\n"));
        if (name.empty()) return fail("Tag without a name", lt);
        auto node = std::make_unique<TXmlNode>();
        node->name = name;
        TXmlNode* raw = node.get();
        if (stack.empty()) {
            if (root) return fail("Second root element <" + name + ">", lt);
            root = std::move(node);
        } else {
            stack.back()->children.push_back(std::move(node));
        }
        stack.push_back(raw);
    }
    if (!root) {
        error = "No root element";
        return nullptr;
    }
    if (!stack.empty()) {
        error = "Element <" + stack.back()->name + "> is not closed";
        return nullptr;
    }
    return root;
}

std::unique_ptr<TXmlNode> ParseXmlFile(const std::string& path, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "Cannot open file " + path + ".";
        return nullptr;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    auto root = ParseXml(ss.str(), error);
    if (!root) error = path + ": " + error;
    return root;
}

} // namespace ecusim
