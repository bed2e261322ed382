// What the parts of the tree's text form share among themselves: the writer
// (DbXmlWriter.cpp) and the reader (DbXmlReader.cpp) each give the tree's own
// operations and the clipboard (DbXml.cpp) one way in. Not for other callers:
// they use DbXml.h and DbTree.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class TDbTree;
class TStream;

namespace xml_detail {

// The element a tree without a name is written as, and the temporary tree
// the clipboard's node travels below.
inline const std::string kRootTag = "ROOT";

// The tree's text form in one string.
std::string TreeText(const TDbTree& tree, bool withData);
// The tree's text form, handed on to the stream in pieces as it grows.
void WriteTreeText(TStream& stream, const TDbTree& tree, bool withData);

// Reads the text into the tree, which the caller has cleared. The bytes the
// text's variables and tables claimed, and of them those no data in the text
// paid for, go to `claimed` and `unpaid` also when reading throws.
void ReadTreeText(TDbTree& tree, std::string_view text, bool withData, std::int64_t carriedBytes,
                  std::int64_t& claimed, std::int64_t& unpaid);

} // namespace xml_detail
