/*
 * Checks how TDbTable packs a tree of variables into a byte image and back. Fields are laid out
 * bit by bit, least significant bit first; nested tables start on a byte; Pack and Unpack never go
 * past the buffer length they are given. Helpers build tables of TDbVar fields from raw element
 * bytes. Other tests cover how Repeat affects sizes and stream I/O, change counters reaching
 * enclosing tables, bit offsets of named items, cloning and range clamping. A randomized test
 * builds nested layouts, checks that all of them stay in bounds and that byte-aligned ones
 * round-trip exactly.
 */
#include "tree/DbTable.h"

#include "tree/DbVar.h"
#include "tree/Stream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Adds a defined variable with the element bytes given.
TDbVar* AddVar(TDbNode& parent, const std::string& name, const std::string& type, int count, Bytes bytes = {})
{
    auto* v = new TDbVar(name);
    v->SetType(type);
    v->SetCount(count);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        v->SetByte(static_cast<int>(i), bytes[i]);
    // With no bytes given the variable stays undefined, which the undefined-table checks rely on.
    v->SetUndefined(bytes.empty());
    parent.Add(v);
    return v;
}

TDbTable* AddTable(TDbNode& parent, const std::string& name)
{
    auto* t = new TDbTable(name);
    parent.Add(t);
    return t;
}

Bytes VarBytes(const TDbVar& v)
{
    // Copies all Size() bytes, so a comparison covers every element.
    return Bytes(v.Data(), v.Data() + v.Size());
}

Bytes PackAll(const TDbTable& t)
{
    // The buffer is ByteSize long but is trimmed to what Pack reports written; with a repeat count
    // above one that is a single record, less than ByteSize.
    Bytes image(static_cast<std::size_t>(t.ByteSize()));
    const int n = t.Pack(image.data(), static_cast<int>(image.size()));
    image.resize(static_cast<std::size_t>(n));
    return image;
}

TEST(DbTableTest, FieldsPackLeastSignificantBitFirst)
{
    TDbTable t("T");
    EXPECT_EQ(t.Kind(), TDbNode::KindTable);
    EXPECT_EQ(t.Repeat(), 1);
    auto* a = AddVar(t, "a", "UINT4", 1, {0x1});
    auto* b = AddVar(t, "b", "UINT4", 1, {0x2});
    auto* c = AddVar(t, "c", "UINT8", 1, {0x34});
    // 4 + 4 + 8 bits.
    EXPECT_EQ(t.BitSize(), 16);
    // a fills bits 0-3 and b bits 4-7 of the first byte, giving 0x21; c fills the second byte.
    EXPECT_EQ(PackAll(t), (Bytes{0x21, 0x34}));

    a->Fill(0);
    b->Fill(0);
    c->Fill(0);
    const Bytes image{0x21, 0x34};
    // Unpack returns the number of bytes it consumed.
    EXPECT_EQ(t.Unpack(image.data(), 2), 2);
    EXPECT_EQ(VarBytes(*a), Bytes{0x1});
    EXPECT_EQ(VarBytes(*b), Bytes{0x2});
    EXPECT_EQ(VarBytes(*c), Bytes{0x34});
}

TEST(DbTableTest, ElementsAreReadLeastSignificantByteFirstWhateverTheirType)
{
    TDbTable t("T");
    // Two 12-bit little-endian elements of two stored bytes each: 0xABC and 0x123.
    auto* v = AddVar(t, "v", "IUINT12", 2, {0xBC, 0x0A, 0x23, 0x01});
    // 0xABC takes byte 0 (0xBC) and the low nibble of byte 1 (A). 0x123 starts at bit 12, putting
    // its 3 in byte 1's high nibble and 0x12 in byte 2.
    EXPECT_EQ(PackAll(t), (Bytes{0xBC, 0x3A, 0x12}));
    v->Fill(0);
    const Bytes image{0xBC, 0x3A, 0x12};
    EXPECT_EQ(t.Unpack(image.data(), 3), 3);
    EXPECT_EQ(VarBytes(*v), (Bytes{0xBC, 0x0A, 0x23, 0x01}));

    // A whole-byte width packs in stored byte order under either type name, and unpacks to the
    // same bytes.
    for (const char* type : {"UINT16", "IUINT16"}) {
        TDbTable two("T");
        auto* w = AddVar(two, "w", type, 1, {0x34, 0x12});
        EXPECT_EQ(PackAll(two), (Bytes{0x34, 0x12})) << type;
        w->Fill(0);
        const Bytes in{0x34, 0x12};
        two.Unpack(in.data(), 2);
        EXPECT_EQ(VarBytes(*w), (Bytes{0x34, 0x12})) << type;
    }
}

TEST(DbTableTest, BigEndianFieldsOfPartialBytesKeepTheirValueThroughAnImage)
{
    struct Case {
        const char* type;
        int count;
        Bytes element; // stored bytes, most significant first
    };
    const Case cases[] = {
        {"SINT12", 1, {0x0F, 0xFF}},
        {"UINT12", 2, {0x0A, 0xBC, 0x01, 0x23}},
        {"UINT20", 1, {0x0F, 0xED, 0xCB}},
        {"SINT4", 1, {0x07}}, // one byte: no order to speak of
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        TDbTable t("T");
        auto* v = AddVar(t, "v", c.type, c.count, c.element);
        // Pads the record to a whole byte so every field bit reaches the image; for example,
        // SINT12 is 12 bits and gets a UINT4 pad.
        if (t.BitSize() % 8)
            AddVar(t, "pad", "UINT" + std::to_string(8 - t.BitSize() % 8), 1, {0});
        // GetRaw reads the element's value, so matching it afterwards shows that the value
        // survived and not just the bytes.
        const std::uint64_t before = v->GetRaw(0);
        const Bytes image = PackAll(t);
        v->Fill(0);
        t.Unpack(image.data(), static_cast<int>(image.size()));
        EXPECT_EQ(VarBytes(*v), c.element);
        EXPECT_EQ(v->GetRaw(0), before);
    }
    // The field carries the value's low bits first, as the little-endian twin does.
    TDbTable big("T");
    AddVar(big, "v", "UINT12", 2, {0x0A, 0xBC, 0x01, 0x23});
    TDbTable little("T");
    AddVar(little, "v", "IUINT12", 2, {0xBC, 0x0A, 0x23, 0x01});
    EXPECT_EQ(PackAll(big), PackAll(little));
}

TEST(DbTableTest, RepeatCountsOnlyInTheSize)
{
    TDbTable t("T");
    AddVar(t, "v", "UINT8", 1, {7});
    t.SetRepeat(3);
    EXPECT_EQ(t.BitSize(), 24);
    EXPECT_EQ(t.ByteSize(), 3);
    Bytes image(3, 0xEE);
    // Pack writes one record and reports 1 byte, leaving the bytes of the other two repeats
    // untouched.
    EXPECT_EQ(t.Pack(image.data(), 3), 1);
    EXPECT_EQ(image, (Bytes{7, 0xEE, 0xEE}));
    // Zero and negative repeat counts act as one.
    for (int repeat : {0, -5}) {
        t.SetRepeat(repeat);
        EXPECT_EQ(t.BitSize(), 8) << repeat;
    }
    // Sizes saturate instead of overflowing.
    TDbTable huge("H");
    // 100000 64-bit elements, repeated 2147483647 times and nested in another table repeated as
    // often, is far beyond int range; BitSize must stay positive and ByteSize stops at INT_MAX.
    AddVar(huge, "v", "UINT64", 100000);
    huge.SetRepeat(2147483647);
    auto* outer = new TDbTable("O");
    outer->SetRepeat(2147483647);
    TDbTable top("Top");
    // outer is heap-allocated and handed to top, as every added node in these tests is; huge stays
    // on the stack, and only its clone goes inside.
    top.Add(outer);
    outer->Add(huge.Clone());
    EXPECT_GT(top.BitSize(), 0);
    EXPECT_EQ(top.ByteSize(), 2147483647);
}

TEST(DbTableTest, UnpackAndLoadCountInEveryEnclosingTable)
{
    TDbTable outer("O");
    auto* inner = AddTable(outer, "I");
    auto* a = AddVar(*inner, "a", "UINT8", 1);
    auto* b = AddVar(*inner, "b", "UINT8", 1);
    EXPECT_TRUE(inner->IsUndefined());

    const Bytes image{5, 6};
    EXPECT_EQ(inner->Unpack(image.data(), 2), 2);
    // Unpack counts one change in inner and in every table above it.
    EXPECT_EQ(inner->ChangeCounter(), 1);
    EXPECT_EQ(outer.ChangeCounter(), 1);
    EXPECT_EQ(a->ChangeCounter(), 0); // no notification
    EXPECT_FALSE(a->Undefined());
    EXPECT_FALSE(inner->IsUndefined());
    EXPECT_FALSE(outer.IsUndefined());

    TMemoryStream s;
    s.Write(image.data(), 2);
    s.SetPosition(0);
    EXPECT_EQ(inner->LoadData(s), 2);
    // LoadData adds two more changes to the count, taking it from 1 to 3.
    EXPECT_EQ(inner->ChangeCounter(), 3);
    EXPECT_EQ(outer.ChangeCounter(), 3);
    EXPECT_EQ(b->GetRaw(0), 6u);

    // A variable's own change counts in the tables above it.
    b->SetFloat(0, 9, false);
    EXPECT_EQ(inner->ChangeCounter(), 4);
    EXPECT_EQ(outer.ChangeCounter(), 4);

    TDbTable empty("E");
    // A table whose only child is not a variable still counts as undefined.
    empty.AddNode("NOTE", "x");
    EXPECT_TRUE(empty.IsUndefined());
}

TEST(DbTableTest, BitOffsetIgnoresRepeatAndAlignment)
{
    TDbTable t("T");
    AddVar(t, "a", "UINT16", 1);
    AddVar(t, "b", "UINT16", 1);
    AddVar(t, "c", "UINT4", 1);
    auto* n = AddTable(t, "N");
    n->SetRepeat(4);
    AddVar(*n, "x", "UINT8", 2);
    AddVar(*n, "y", "UINT8", 1);
    bool found = true;
    // a and b take 32 bits, so c starts at bit 32.
    EXPECT_EQ(t.BitOffset("c", found), 32);
    EXPECT_TRUE(found);
    // N starts straight after c's 4 bits, at 36, without byte alignment; y follows x's two 8-bit
    // elements at 36 + 16 = 52.
    EXPECT_EQ(t.BitOffset("y", found), 52);
    EXPECT_TRUE(found);
    EXPECT_EQ(t.BitOffset("N", found), 36);
    EXPECT_TRUE(found);
    // An absent name returns the bits of one pass, 36 + 24 = 60, with N's repeat of 4 ignored, and
    // clears found.
    EXPECT_EQ(t.BitOffset("absent", found), 60);
    EXPECT_FALSE(found);
}

TEST(DbTableTest, NestedTablesStartOnAByteAndStayInsideTheBuffer)
{
    // 4 bits, then a nested table: ByteSize 1 although the nested record
    // would start at byte 1.
    TDbTable t("T");
    AddVar(t, "a", "UINT4", 1, {0x5});
    auto* n = AddTable(t, "N");
    auto* x = AddVar(*n, "x", "UINT8", 1, {0x77});
    ASSERT_EQ(t.ByteSize(), 1);
    // A heap block of exactly one byte, so any write past it is caught.
    auto exact = std::make_unique<std::uint8_t[]>(1);
    exact[0] = 0xEE;
    EXPECT_EQ(t.Pack(exact.get(), 1), 1); // a's bits, padded; no room for N
    EXPECT_EQ(exact[0], 0x05);
    exact[0] = 0x0F;
    // a reads the low nibble, F, back out of byte 0.
    EXPECT_EQ(t.Unpack(exact.get(), 1), 1);
    EXPECT_EQ(static_cast<TDbVar*>(t.Items(0))->GetByte(0), 0x0F);
    EXPECT_EQ(x->GetByte(0), 0); // beyond the buffer: zero
    // With room for it, the nested record follows the padded byte on both sides.
    Bytes room(2);
    x->SetByte(0, 0x77);
    EXPECT_EQ(t.Pack(room.data(), 2), 2);
    // a's 0xF sits in the low nibble with its high nibble padded with zero, and N lands in byte 1.
    EXPECT_EQ(room, (Bytes{0x0F, 0x77}));
    x->SetByte(0, 0);
    EXPECT_EQ(t.Unpack(room.data(), 2), 2);
    EXPECT_EQ(x->GetByte(0), 0x77);

    // Aligned nesting: the nested record follows the whole bytes.
    TDbTable u("U");
    AddVar(u, "a", "UINT8", 1, {0x11});
    auto* m = AddTable(u, "M");
    AddVar(*m, "b", "UINT16", 1, {0x22, 0x33});
    AddVar(u, "c", "UINT8", 1, {0x44});
    // Whole-byte fields: a, the nested b, then c follow one another with no padding.
    EXPECT_EQ(PackAll(u), (Bytes{0x11, 0x22, 0x33, 0x44}));

    // Short buffers: nothing past the length is written; missing input is 0.
    Bytes two{0xEE, 0xEE, 0xEE};
    EXPECT_EQ(u.Pack(two.data(), 2), 2);
    // The third byte keeps its 0xEE.
    EXPECT_EQ(two, (Bytes{0x11, 0x22, 0xEE}));
    const Bytes shortIn{0x99, 0x88};
    EXPECT_EQ(u.Unpack(shortIn.data(), 2), 2);
    // b gets 0x88 and then zero for its missing second byte, and c reads zero too.
    EXPECT_EQ(VarBytes(*static_cast<TDbVar*>(m->Items(0))), (Bytes{0x88, 0x00}));
    EXPECT_EQ(static_cast<TDbVar*>(u.Items(2))->GetByte(0), 0);
    // A null buffer processes nothing, whatever length is stated.
    EXPECT_EQ(u.Pack(nullptr, 10), 0);
    EXPECT_EQ(u.Unpack(nullptr, 10), 0);
}

// Random layouts, misaligned ones included, pack into exactly ByteSize bytes
// (a heap block of that size, so the sanitizer sees any overrun); aligned ones
// come back unchanged.
TEST(DbTableTest, RandomLayoutsStayInBoundsAndAlignedOnesRoundTrip)
{
    // A fixed seed, so a failing round repeats with the same layouts.
    std::mt19937 rng(20240611);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const char* kinds[] = {"UINT", "IUINT", "SINT", "ISINT"};

    for (int round = 0; round < 300; ++round) {
        // Even rounds get padded, byte-aligned layouts; odd rounds leave fields straddling bytes
        // and are only checked for bounds.
        const bool aligned = round % 2 == 0;
        TDbTable root("R");
        std::vector<TDbVar*> vars;
        // Fills a table with random fields; aligned tables pad to whole bytes
        // before a nested table and at the end.
        auto fill = [&](auto&& self, TDbTable& table, int depth) -> void {
            int bits = 0;
            const int fields = pick(1, 5);
            for (int f = 0; f < fields; ++f) {
                // Below depth 2, about one field in five becomes a nested table instead.
                if (depth < 2 && pick(0, 4) == 0) {
                    if (aligned && bits % 8)
                        vars.push_back(AddVar(table, "pad", "UINT" + std::to_string(8 - bits % 8), 1));
                    // The nested table starts on a fresh byte, so the bit count restarts for the
                    // fields after it.
                    bits = 0;
                    self(self, *AddTable(table, "N"), depth + 1);
                    continue;
                }
                const int width = pick(1, 64);
                const int count = pick(1, 3);
                vars.push_back(AddVar(table, "v", kinds[pick(0, 3)] + std::to_string(width), count));
                bits += width * count;
            }
            if (aligned && bits % 8)
                vars.push_back(AddVar(table, "pad", "UINT" + std::to_string(8 - bits % 8), 1));
        };
        fill(fill, root, 0);

        // Random element values within each field's width, stored in the
        // variable's own byte order.
        for (TDbVar* v : vars) {
            const int eb = v->ElementBytes();
            // Masks the random value to the field width; a shift by 64 would be undefined, hence
            // the separate case.
            const std::uint64_t mask = v->Bits() >= 64 ? ~0ULL : (1ULL << v->Bits()) - 1;
            for (int j = 0; j < v->ArrayCount(); ++j) {
                const std::uint64_t value = (std::uint64_t(rng()) << 32 | rng()) & mask;
                for (int k = 0; k < eb; ++k)
                    v->SetByte(j * eb + k,
                               static_cast<std::uint8_t>(value >> (8 * (v->LittleEndian() ? k : eb - 1 - k))));
            }
            v->SetUndefined(false);
        }

        const int size = root.ByteSize();
        auto image = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(size));
        const int written = root.Pack(image.get(), size);
        ASSERT_LE(written, size);
        std::unique_ptr<TDbNode> copyNode(root.Clone());
        auto* copy = static_cast<TDbTable*>(copyNode.get());
        // Misaligned layouts are only checked to stay inside the buffer.
        ASSERT_LE(copy->Unpack(image.get(), size), size);
        if (!aligned)
            continue;
        // An aligned layout must fill the whole image.
        ASSERT_EQ(written, size) << round;
        // Compare every variable of the copy with the original, in order.
        std::vector<TDbVar*> copied;
        // Depth-first in child order, the same order in which fill pushed into vars, pads
        // included.
        auto collect = [&](auto&& self, TDbNode& node) -> void {
            for (int i = 0; i < node.Count(); ++i) {
                if (auto* v = dynamic_cast<TDbVar*>(node.Items(i)))
                    copied.push_back(v);
                else
                    self(self, *node.Items(i));
            }
        };
        // Unpacking into zeroed copies shows that the bytes came from the image.
        std::unique_ptr<TDbNode> zeroNode(root.Clone());
        collect(collect, *zeroNode);
        for (TDbVar* v : copied)
            v->Fill(0);
        static_cast<TDbTable*>(zeroNode.get())->Unpack(image.get(), size);
        // Both lists hold every variable, so index i names the same field in each.
        ASSERT_EQ(copied.size(), vars.size());
        for (std::size_t i = 0; i < vars.size(); ++i)
            ASSERT_EQ(VarBytes(*copied[i]), VarBytes(*vars[i])) << "round " << round << " field " << i;
    }
}

TEST(DbTableTest, SaveAndLoadTheImage)
{
    TDbTable t("T");
    auto* a = AddVar(t, "a", "UINT8", 1, {0x12});
    auto* b = AddVar(t, "b", "UINT16", 1, {0x34, 0x56});
    t.SetRepeat(2);
    TMemoryStream out;
    // Repeat 2 makes the image 2 × 3 bytes: one record followed by zeros for the second.
    EXPECT_EQ(t.SaveData(out), 6);
    EXPECT_EQ(out.Bytes(), (Bytes{0x12, 0x34, 0x56, 0, 0, 0}));

    // A short stream: zeros for what it lacks.
    TMemoryStream in;
    const Bytes two{0xAB, 0xCD};
    in.Write(two.data(), 2);
    in.SetPosition(0);
    // Reports the full 6 bytes although the stream held only two.
    EXPECT_EQ(t.LoadData(in), 6);
    EXPECT_EQ(a->GetRaw(0), 0xABu);
    // b gets 0xCD and a zero for the missing byte.
    EXPECT_EQ(VarBytes(*b), (Bytes{0xCD, 0x00}));

    // The whole image is passed over, also for a huge repeat count, without
    // holding more than one record.
    TMemoryStream seq;
    const Bytes eight{1, 2, 3, 4, 5, 6, 7, 8};
    seq.Write(eight.data(), 8);
    seq.SetPosition(0);
    t.LoadData(seq);
    // Exactly the 6-byte image is read, leaving two bytes in the stream.
    EXPECT_EQ(seq.Position(), 6);
    t.SetRepeat(100000000);
    seq.SetPosition(2);
    // Reports 3 × 100000000 bytes although only 6 remain after position 2; the position stops at
    // the stream's end and a holds that record's first byte, 3.
    EXPECT_EQ(t.LoadData(seq), 300000000);
    EXPECT_EQ(seq.Position(), 8);
    EXPECT_EQ(a->GetRaw(0), 3u);
}

TEST(DbTableTest, CloneAndRangeChecks)
{
    TDbTable t("T");
    t.SetValue("text");
    t.SetRepeat(2);
    auto* a = AddVar(t, "a", "UINT8", 1, {200});
    a->SetMax(100);
    a->SetCount(1);
    auto* n = AddTable(t, "N");
    auto* b = AddVar(*n, "b", "UINT8", 1, {150});
    b->SetMax(100);
    b->SetCount(1);
    t.AddNode("NOTE", "n");

    std::unique_ptr<TDbNode> node(t.Clone());
    auto* c = dynamic_cast<TDbTable*>(node.get());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Name(), "T");
    EXPECT_EQ(c->Value(), "text");
    EXPECT_EQ(c->Repeat(), 2);
    ASSERT_EQ(c->Count(), 3);
    EXPECT_NE(dynamic_cast<TDbTable*>(c->Items(1)), nullptr);
    EXPECT_EQ(c->Items(2)->Value(), "n");
    EXPECT_EQ(PackAll(*c), PackAll(t));

    // The global is reset before and after so the check starts from null and leaves nothing set
    // for other tests.
    FirstOutOfRange = nullptr;
    // With true, values above their maximum are clamped to it: 200 and 150 both become 100.
    EXPECT_TRUE(t.OutOfRange(true));
    EXPECT_EQ(a->GetRaw(0), 100u);
    EXPECT_EQ(b->GetRaw(0), 100u); // nested variables are checked as well
    // After clamping, no value is out of range any more.
    EXPECT_FALSE(t.OutOfRange(false));
    FirstOutOfRange = nullptr;
}

} // namespace
