// Stored tree documents: the fuzzer's bytes as the file of a module document,
// users.dat or a configuration (the enciphered stream, the compressed or
// plain section container, the tree XML and data sections inside).
// Properties: a refused file throws nothing but stream errors and leaves a
// reason; what loads is written as a container and read back to the same
// sections, and the tree saved and loaded again stays the same tree; decompression and section headers cannot
// make the reader allocate far beyond the file's size, nor the tree text claim
// more for its variables than the document's bytes and a fixed ceiling.
#include "FuzzSupport.h"

#include "tree/CipherStream.h"
#include "tree/DbTreeDocument.h"
#include "tree/DbXml.h"
#include "tree/Document.h"
#include "tree/Stream.h"

#include <exception>

namespace {

constexpr std::int64_t kDeflateMaxRatio = 1032;

std::string TreeText(TDbTree& tree)
{
    TMemoryStream text;
    tree.SaveToStream(text, true);
    return fuzz::Bytes(text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t inputSize)
{
    // Regression inputs are kept as text in the "#hex" form.
    const fuzz::TInput bytes(input, inputSize);
    const std::uint8_t* data = bytes.Data;
    const std::size_t size = bytes.Size;
    TDocument document;
    TMemoryStream in;
    fuzz::Fill(in, data, size);
    // Deciphering and inflating protect the container with checksums that
    // mutations rarely keep intact: input that starts with a section record's
    // magic is read as the plain container such a file holds.
    const bool plain = size >= 4 && data[0] == 0xBA && data[1] == 0x47 && data[2] == 0x1D && data[3] == 0x08;
    bool read = false;
    try {
        read = document.LoadFromStream(in, !plain, false);
    } catch (const EStreamError&) {
        return 0;
    }
    if (!read) {
        FUZZ_CHECK(!document.ErrorText.empty());
        return 0;
    }

    // The container itself: written and read back, the same sections.
    TMemoryStream container;
    FUZZ_CHECK(document.SaveToStream(container, true, size > 8 && (data[8] & 1) != 0));
    TDocument back;
    container.SetPosition(0);
    FUZZ_CHECK(back.LoadFromStream(container, true, true));
    FUZZ_CHECK(back.SectionCount() == document.SectionCount());
    for (int i = 0; i < document.SectionCount(); ++i) {
        FUZZ_CHECK(back.Sections(i).Name() == document.Sections(i).Name());
        FUZZ_CHECK(back.Sections(i).Bytes() == document.Sections(i).Bytes());
    }

    // The tree in it, as the program's documents load it: what it claims for
    // data is paid for by the bytes the document holds, beyond a fixed
    // ceiling, and those by the input (deflate packs at most about 1032:1).
    const std::int64_t content = document.DataStream().Size();
    FUZZ_CHECK(content <= kDeflateMaxRatio * static_cast<std::int64_t>(size) + 1024);
    TDbTreeDocument tree("ROOT");
    bool loaded = true;
    try {
        tree.LoadFromDocument(document, true, true, -1);
    } catch (const EStreamError&) {
        loaded = false;
    }
    if (tree.LoadClaimedBytes() > content + kXmlClaimCeiling)
        std::fprintf(stderr, "claimed %lld bytes from %lld bytes of content\n",
                     static_cast<long long>(tree.LoadClaimedBytes()), static_cast<long long>(content));
    FUZZ_CHECK(tree.LoadClaimedBytes() <= content + kXmlClaimCeiling);
    if (!loaded)
        return 0;
    TDocument saved;
    tree.SaveToDocument(saved, true, true);
    TMemoryStream file;
    FUZZ_CHECK(saved.SaveToStream(file, true, true));
    TDocument reread;
    file.SetPosition(0);
    FUZZ_CHECK(reread.LoadFromStream(file, true, true));
    TDbTreeDocument again("ROOT");
    try {
        again.LoadFromDocument(reread, true, true, -1);
    } catch (const EStreamError& e) {
        std::fprintf(stderr, "saved document refused: %s\n", e.what());
        FUZZ_CHECK(!"the saved document loads again");
    }
    // The first save may normalise; from there on the tree stays the same.
    TDocument savedAgain;
    again.SaveToDocument(savedAgain, true, true);
    TDbTreeDocument third("ROOT");
    third.LoadFromDocument(savedAgain, true, true, -1);
    FUZZ_CHECK(TreeText(again) == TreeText(third));
    return 0;
}
