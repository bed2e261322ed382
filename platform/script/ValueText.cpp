#include "platform/script/ValueText.h"

#include <utility>
#include <vector>

namespace cscript {

std::string BracketedText(const Variant& value, const LeafText& leaf, std::size_t limit) {
  std::string out;
  // The arrays open around the next value, each with the index of its next
  // element. The outermost value holds them all while the walk goes on.
  std::vector<std::pair<const std::vector<Variant>*, std::size_t>> open;
  const Variant* next = &value;
  while (next) {
    if (next->IsArray()) {
      out += '[';
      open.emplace_back(&next->Items(), 0);
    } else {
      leaf(out, *next);
    }
    next = nullptr;
    while (!open.empty() && out.size() <= limit) {
      auto& [items, index] = open.back();
      if (index < items->size()) {
        if (index) out += ", ";
        next = &(*items)[index++];
        break;
      }
      out += ']';
      open.pop_back();
    }
    if (out.size() > limit) {
      out.resize(limit);
      out += kShownTextCut;
      break;
    }
  }
  return out;
}

}  // namespace cscript
