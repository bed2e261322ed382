// A text that several holders share: the long hint, units, format and
// enumeration of the copies of an expanded table, a node's long value and the
// display name that its parent takes from it, and the index's record of that
// display name are held once, not once per holder.
//
// Immutable: a holder that takes another text takes another object, and a
// text still held elsewhere stays as it was (the index keeps the display name
// a node had when it was entered). A text of kSharedFrom bytes or more is held
// under a counted reference and copying it copies a pointer; a shorter one is
// copied, as cheaply as the pointer and without the allocation of a shared
// block (a database reads hundreds of thousands of short units and hints).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

class TDbText {
public:
    static constexpr std::size_t kSharedFrom = 256;

    TDbText() = default;
    explicit TDbText(std::string_view text) { Assign(text); }

    // Takes another text (a short one into the room of the last).
    void Assign(std::string_view text)
    {
        if (text.size() >= kSharedFrom) {
            FShared = std::make_shared<const std::string>(text);
            FOwn.clear();
        } else {
            if (FShared)
                FShared.reset();
            FOwn.assign(text);
        }
    }
    // The same, taking a long text over without copying its bytes.
    void Assign(std::string&& text)
    {
        if (text.size() >= kSharedFrom) {
            FShared = std::make_shared<const std::string>(std::move(text));
            FOwn.clear();
        } else {
            Assign(std::string_view(text));
        }
    }
    // Back to the empty text; a short text's room goes as well.
    void Reset()
    {
        FShared.reset();
        std::string().swap(FOwn);
    }

    const std::string& Str() const { return FShared ? *FShared : FOwn; }
    bool IsEmpty() const { return !FShared && FOwn.empty(); }
    // Whether the text is held under a counted reference (it is long).
    bool IsShared() const { return FShared != nullptr; }
    // How many holders share the text: 1 for a short text (each holder has
    // its own), 0 for the empty text.
    long Holders() const { return FShared ? FShared.use_count() : FOwn.empty() ? 0 : 1; }
    // The bytes this holder alone holds: a short text's, none of a shared one.
    std::size_t OwnBytes() const { return FOwn.size(); }

private:
    std::string FOwn;
    std::shared_ptr<const std::string> FShared;
};
