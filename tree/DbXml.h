// The text form of a data tree: a compact XML dialect used for ".xml" files,
// the "XML" section of stored documents and the clipboard.
//
//   <?xml version="1.0" encoding="UTF-8"?>CR LF
//   <ECU>value<OPTIONS>x</OPTIONS><VAR><NAME>Speed</NAME>...1234</VAR></ECU>
//
// Everything after the prolog is one line. Plain nodes are written as start
// tag, value, children, end tag (never in the empty-element form); variables
// as "VAR" with their attributes as elements and their bytes as hex; tables as
// "TABLE" with NAME, ARRAY and their children. In texts every byte other than
// A-Z, a-z, 0-9, blank, "_" and "-" is written "&#N;"; in element names every
// byte other than A-Z, a-z, 0-9, "-" and "_" becomes "_". Numbers follow the
// pattern "0.0####E-0" with the process's decimal separator; both separators
// read back.
//
// The tree's own operations (TDbTree::SaveToStream, LoadFromStream,
// LoadFromXmlFile, SaveToXmlFile) are declared in DbTree.h.
#pragma once

#include <cstdint>
#include <string>

class TDbNode;
class TStream;

// Writes text escaped (escape), with names sanitised (sanitize), or as it is.
void WriteXmlText(TStream& stream, const std::string& text, bool escape, bool sanitize);
// "<" name ">" and, when not empty, the escaped value.
void WriteXmlStartTag(TStream& stream, const std::string& name, const std::string& value);
// "</" name ">".
void WriteXmlEndTag(TStream& stream, const std::string& name);
// An attribute element: start tag, escaped content, end tag; "<" name "/>"
// when the content is empty.
void WriteXmlElement(TStream& stream, const std::string& name, const std::string& content);

// The number text of the form: "0.0####E-0" with the process's separator
// (1.8 -> "1.8E0", 0.1 -> "1.0E-1", 65535 -> "6.5535E4").
std::string XmlNumberText(double value);

// Deepest element nesting the reader follows; deeper text counts as the end
// of the text.
constexpr int kXmlMaxDepth = 1000;
// Most nodes that expanding tables may create in one load; a text that asks
// for more fails to load.
constexpr long long kXmlMaxExpandedNodes = 1000000;
// Most memory the nodes a text opens may take (their objects and names, about
// 400 bytes a variable): far above the largest database (100,000 variables
// take some 40 MB), far below what hundreds of megabytes of short elements
// would make. A text that opens more fails to load.
constexpr std::int64_t kXmlMaxNodeBytes = std::int64_t(256) << 20;
// What a node costs besides its object and its name, counted against that
// limit: its place in its parent's list and its record and entries in the
// tree's index. Left out, a text of one-letter elements made 40% more memory
// than the limit says.
constexpr std::int64_t kXmlNodeUpkeep = 64;
// Most bytes one variable (or the repeats of one table) may claim in a text.
constexpr std::int64_t kXmlMaxVariableBytes = std::int64_t(64) << 20;
// Most bytes all of a text's variables, table repeats and copies of expanded
// tables may claim beyond the data that comes with them (their hex data in the text, a document's data
// sections): the length of the text itself buys nothing, since blanks and
// names compress to almost nothing. A text that asks for more fails to load.
constexpr std::int64_t kXmlClaimCeiling = std::int64_t(64) << 20;
// The reason a text is refused for claiming more than that.
std::string XmlClaimRefusal();

// Clipboard (main thread only; elsewhere copying does nothing and pasting
// reads an empty text). The node goes below a temporary root "ROOT" and travels
// as its text form with data.
void CopyNodeToClipboard(const TDbNode* node);
// NodeFromText of the clipboard's text.
TDbNode* NodeFromClipboard();
// Reads the text with data into a temporary tree "ROOT" and returns a copy of
// its first child, or a new plain node with an empty name when there is none
// (or the text cannot be read). The caller owns the result.
TDbNode* NodeFromText(const std::string& text);
