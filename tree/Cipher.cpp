/*
 * A 16-round Feistel block cipher that works on 8-byte blocks in place. A TCipher turns an 8-byte
 * key, through the two position tables of a TCipherKeyOrder, into sixteen subkeys of eight 6-bit
 * groups. It keeps them in forward order for EncryptBlock and in reverse order for DecryptBlock,
 * and both run Crypt with their schedule. Crypt packs the block big-endian and permutes it through
 * byte tables built on first use. It then runs the rounds with merged substitution-and-permutation
 * lookups and applies the inverse permutation.
 */
#include "tree/Cipher.h"

namespace {

// ---- Fixed tables of the block function -------------------------------------

constexpr std::uint8_t kInitialPermutation[64] = {
    58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
    62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
    57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
    61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7,
};

// The position, counted from 1 at the top bit, that output bit j of the round function takes from
// the substitution output; it is folded into SP and never read during the rounds.
constexpr std::uint8_t kPermutationP[32] = {
    16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
    2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25,
};

// Each box holds 64 four-bit outputs as four rows of sixteen; the TTables constructor picks the
// row from a 6-bit group's outer bits and the column from its middle four.
constexpr std::uint8_t kSBoxes[8][64] = {
    {14, 4,  13, 1,  2,  15, 11, 8,  3,  10, 6,  12, 5,  9,  0,  7,
     0,  15, 7,  4,  14, 2,  13, 1,  10, 6,  12, 11, 9,  5,  3,  8,
     4,  1,  14, 8,  13, 6,  2,  11, 15, 12, 9,  7,  3,  10, 5,  0,
     15, 12, 8,  2,  4,  9,  1,  7,  5,  11, 3,  14, 10, 0,  6,  13},
    {15, 1,  8,  14, 6,  11, 3,  4,  9,  7,  2,  13, 12, 0,  5,  10,
     3,  13, 4,  7,  15, 2,  8,  14, 12, 0,  1,  10, 6,  9,  11, 5,
     0,  14, 7,  11, 10, 4,  13, 1,  5,  8,  12, 6,  9,  3,  2,  15,
     13, 8,  10, 1,  3,  15, 4,  2,  11, 6,  7,  12, 0,  5,  14, 9},
    {10, 0,  9,  14, 6,  3,  15, 5,  1,  13, 12, 7,  11, 4,  2,  8,
     13, 7,  0,  9,  3,  4,  6,  10, 2,  8,  5,  14, 12, 11, 15, 1,
     13, 6,  4,  9,  8,  15, 3,  0,  11, 1,  2,  12, 5,  10, 14, 7,
     1,  10, 13, 0,  6,  9,  8,  7,  4,  15, 14, 3,  11, 5,  2,  12},
    {7,  13, 14, 3,  0,  6,  9,  10, 1,  2,  8,  5,  11, 12, 4,  15,
     13, 8,  11, 5,  6,  15, 0,  3,  4,  7,  2,  12, 1,  10, 14, 9,
     10, 6,  9,  0,  12, 11, 7,  13, 15, 1,  3,  14, 5,  2,  8,  4,
     3,  15, 0,  6,  10, 1,  13, 8,  9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4,  1,  7,  10, 11, 6,  8,  5,  3,  15, 13, 0,  14, 9,
     14, 11, 2,  12, 4,  7,  13, 1,  5,  0,  15, 10, 3,  9,  8,  6,
     4,  2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,  6,  3,  0,  14,
     11, 8,  12, 7,  1,  14, 2,  13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9,  2,  6,  8,  0,  13, 3,  4,  14, 7,  5,  11,
     10, 15, 4,  2,  7,  12, 9,  5,  6,  1,  13, 14, 0,  11, 3,  8,
     9,  14, 15, 5,  2,  8,  12, 3,  7,  0,  4,  10, 1,  13, 11, 6,
     4,  3,  2,  12, 9,  5,  15, 10, 11, 14, 1,  7,  6,  0,  8,  13},
    {4,  11, 2,  14, 15, 0,  8,  13, 3,  12, 9,  7,  5,  10, 6,  1,
     13, 0,  11, 7,  4,  9,  1,  10, 14, 3,  5,  12, 2,  15, 8,  6,
     1,  4,  11, 13, 12, 3,  7,  14, 10, 15, 6,  8,  0,  5,  9,  2,
     6,  11, 13, 8,  1,  4,  10, 7,  9,  5,  0,  15, 14, 2,  3,  12},
    {13, 2,  8,  4,  6,  15, 11, 1,  10, 9,  3,  14, 5,  0,  12, 7,
     1,  15, 13, 8,  10, 3,  7,  4,  12, 5,  6,  11, 0,  14, 9,  2,
     7,  11, 4,  1,  9,  12, 14, 2,  0,  6,  10, 13, 15, 3,  5,  8,
     2,  1,  14, 7,  4,  10, 8,  13, 15, 12, 9,  0,  3,  5,  6,  11},
};

// The left rotation of both 28-bit halves before each round's subkey is drawn: 1+1+2·6+1+2·6+1 =
// 28, so after round 16 the halves are back where they started.
constexpr std::uint8_t kRotations[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

// ---- The key orderings ---------------------------------------------------------

// Ours: the same positions as the published ones, in an order of our own. Every
// stored file depends on these two tables; never change them.
constexpr TCipherKeyOrder kOwnOrder = {
    {37, 33, 50, 10, 28, 57, 5,  42, 44, 30, 19, 21, 51, 2,  18, 41, 47, 1,  36,
     27, 9,  11, 58, 53, 59, 34, 17, 39, 15, 43, 62, 60, 20, 29, 3,  13, 38, 31,
     61, 45, 55, 22, 35, 6,  12, 54, 25, 4,  14, 23, 49, 46, 52, 63, 7,  26},
    {12, 36, 30, 11, 55, 53, 56, 44, 51, 8,  7,  52, 14, 2,  1,  33,
     20, 23, 34, 24, 39, 10, 26, 27, 17, 47, 19, 45, 5,  48, 37, 42,
     32, 40, 13, 29, 4,  21, 46, 15, 31, 41, 50, 3,  6,  28, 16, 49},
};

// In each order, Choice1 lists 56 key-bit positions, the first 28 for half c and the rest for d;
// Choice2 lists the 48 positions of the joined 56-bit register that make a subkey.
constexpr TCipherKeyOrder kStandardOrder = {
    {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18, 10, 2,  59, 51, 43,
     35, 27, 19, 11, 3,  60, 52, 44, 36, 63, 55, 47, 39, 31, 23, 15, 7,  62, 54,
     46, 38, 30, 22, 14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4},
    {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
     26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
     51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32},
};

// ---- Tables built once from the fixed ones --------------------------------------

// A 64-bit permutation as eight tables of 256 words, one per input byte, and
// the eight S-boxes merged with P.
struct TTables {
    // Initial[b][v] is what value v in byte b (0 = top byte) contributes to the permuted word, so
    // Apply needs only eight lookups.
    std::uint64_t Initial[8][256];
    std::uint64_t Final[8][256];
    // SP[box][v] is the box's nibble for 6-bit input v, placed at its slot (box 0 in bits 31..28)
    // and already moved through P, so a round ORs eight entries.
    std::uint32_t SP[8][64];

    TTables()
    {
        // If entry i is p, output bit i+1 came from input bit p, so the inverse maps p back to
        // i+1: entry 0 being 58 gives inverse[57] = 1.
        std::uint8_t inverse[64] = {};
        for (int i = 0; i < 64; ++i)
            inverse[kInitialPermutation[i] - 1] = static_cast<std::uint8_t>(i + 1);
        BuildPermutation(Initial, kInitialPermutation);
        BuildPermutation(Final, inverse);

        for (int box = 0; box < 8; ++box) {
            for (int v = 0; v < 64; ++v) {
                // The row is bits 5 and 0 of v and the column is bits 4..1: v = 33 (100001) gives
                // row 3, column 0.
                const int row = ((v >> 4) & 2) | (v & 1);
                const int column = (v >> 1) & 15;
                const std::uint32_t nibble = kSBoxes[box][row * 16 + column];
                const std::uint32_t placed = nibble << (28 - 4 * box);
                std::uint32_t out = 0;
                // Output bit j, top first, is set when bit kPermutationP[j] of placed is set.
                for (int j = 0; j < 32; ++j)
                    if (placed & (0x80000000u >> (kPermutationP[j] - 1)))
                        out |= 0x80000000u >> j;
                SP[box][v] = out;
            }
        }
    }

    // Output bit j (1 = top) takes input bit table[j-1].
    // The tables are made as the first document is read, at start-up: the
    // output bits of each input bit are gathered once, and a byte's entry
    // is the union of its set bits' outputs.
    static void BuildPermutation(std::uint64_t (&out)[8][256], const std::uint8_t* table)
    {
        std::uint64_t outputs[64] = {}; // by input bit, 0 = top bit of byte 0
        for (int j = 0; j < 64; ++j)
            outputs[table[j] - 1] |= std::uint64_t{1} << (63 - j);
        for (int byte = 0; byte < 8; ++byte) {
            for (int v = 0; v < 256; ++v) {
                std::uint64_t word = 0;
                for (int bit = 0; bit < 8; ++bit)
                    if (v & (0x80 >> bit))
                        word |= outputs[byte * 8 + bit];
                out[byte][v] = word;
            }
        }
    }

    // Each byte's entry holds only the output bits its own input bits reach, so ORing the eight
    // entries joins them without overlap.
    static std::uint64_t Apply(const std::uint64_t (&table)[8][256], std::uint64_t in)
    {
        std::uint64_t out = 0;
        for (int byte = 0; byte < 8; ++byte)
            out |= table[byte][(in >> (56 - 8 * byte)) & 0xFF];
        return out;
    }
};

const TTables& Tables()
{
    // A function-local static is initialised once, even when several threads make the first call
    // together.
    static const TTables tables;
    return tables;
}

inline std::uint32_t Rotate28(std::uint32_t v, int n)
{
    // A rotation within the low 28 bits, with n 1 or 2 here: 0x8000000 rotated by 1 gives 1.
    return ((v << n) | (v >> (28 - n))) & 0x0FFFFFFFu;
}

} // namespace

const TCipherKeyOrder& CipherKeyOrder()
{
    return kOwnOrder;
}

const TCipherKeyOrder& StandardDesKeyOrder()
{
    return kStandardOrder;
}

// Keys given without an order use kOwnOrder, the order stored files depend on.
TCipher::TCipher(const std::uint8_t* key) : TCipher(key, kOwnOrder) {}

TCipher::TCipher(const std::uint8_t* key, const TCipherKeyOrder& order)
{
    // Each byte is shifted left one bit, which drops its top bit and leaves its lowest bit zero,
    // so key positions 8, 16, … 64 always read 0.
    for (int i = 0; i < 8; ++i)
        FKey[i] = static_cast<std::uint8_t>(key[i] << 1);
    BuildSchedules(order);
}

void TCipher::BuildSchedules(const TCipherKeyOrder& order)
{
    std::uint64_t key = 0;
    // The key is packed big-endian, so keyBit(1) is the top bit of FKey[0].
    for (int i = 0; i < 8; ++i)
        key = (key << 8) | FKey[i];
    auto keyBit = [&](int position) { return (key >> (64 - position)) & 1; };

    // The two 28-bit halves of the schedule register, top bit first.
    std::uint32_t c = 0;
    std::uint32_t d = 0;
    for (int j = 0; j < 28; ++j) {
        c = (c << 1) | static_cast<std::uint32_t>(keyBit(order.Choice1[j]));
        d = (d << 1) | static_cast<std::uint32_t>(keyBit(order.Choice1[j + 28]));
    }
    for (int round = 0; round < 16; ++round) {
        c = Rotate28(c, kRotations[round]);
        d = Rotate28(d, kRotations[round]);
        // The 56-bit register with c above d; position p, counted from 1 at the top, is bit 56-p.
        const std::uint64_t cd = (std::uint64_t{c} << 28) | d;
        std::uint64_t subkey = 0;
        for (int j = 0; j < 48; ++j)
            subkey = (subkey << 1) | ((cd >> (56 - order.Choice2[j])) & 1);
        // Group 0 is taken from the subkey's top six bits, which matches SP[0] and the top group
        // of the expansion in Crypt.
        for (int group = 0; group < 8; ++group)
            FEncrypt[round][group] = static_cast<std::uint8_t>((subkey >> (42 - 6 * group)) & 0x3F);
    }
    // Decryption runs the same rounds with the subkeys in reverse order.
    for (int round = 0; round < 16; ++round)
        FDecrypt[round] = FEncrypt[15 - round];
}

void TCipher::Crypt(std::uint8_t* block, const TSchedule& schedule)
{
    const TTables& t = Tables();
    std::uint64_t in = 0;
    for (int i = 0; i < 8; ++i)
        in = (in << 8) | block[i];
    const std::uint64_t permuted = TTables::Apply(t.Initial, in);
    std::uint32_t left = static_cast<std::uint32_t>(permuted >> 32);
    std::uint32_t right = static_cast<std::uint32_t>(permuted);

    for (int round = 0; round < 16; ++round) {
        const std::uint8_t* k = schedule[round].data();
        // The expansion: group g takes bits 4g .. 4g+5 of R32 R1 ... R32 R1.
        const std::uint32_t x = (right >> 1) | (right << 31);
        std::uint32_t f = t.SP[0][((x >> 26) & 0x3F) ^ k[0]];
        f |= t.SP[1][((x >> 22) & 0x3F) ^ k[1]];
        f |= t.SP[2][((x >> 18) & 0x3F) ^ k[2]];
        f |= t.SP[3][((x >> 14) & 0x3F) ^ k[3]];
        f |= t.SP[4][((x >> 10) & 0x3F) ^ k[4]];
        f |= t.SP[5][((x >> 6) & 0x3F) ^ k[5]];
        f |= t.SP[6][((x >> 2) & 0x3F) ^ k[6]];
        f |= t.SP[7][(((x << 2) | (x >> 30)) & 0x3F) ^ k[7]];
        // The Feistel step: the new right half is the old left half XOR f, and the old right half
        // becomes the left.
        const std::uint32_t next = left ^ f;
        left = right;
        right = next;
    }
    // The halves are swapped once more before the final permutation.
    const std::uint64_t joined = (std::uint64_t{right} << 32) | left;
    const std::uint64_t out = TTables::Apply(t.Final, joined);
    // The result is written back big-endian, over the input bytes.
    for (int i = 0; i < 8; ++i)
        block[i] = static_cast<std::uint8_t>(out >> (56 - 8 * i));
}

void TCipher::EncryptBlock(std::uint8_t* block) const
{
    Crypt(block, FEncrypt);
}

void TCipher::DecryptBlock(std::uint8_t* block) const
{
    Crypt(block, FDecrypt);
}
