// The block cipher of the enciphered stream: DES's block function with a key
// schedule of our own. Every key byte is shifted left by one bit before the
// schedule is built, and the two choice permutations select DES's positions in
// fixed orderings of our own (CipherKeyOrder). Every program and library that
// reads or writes our files compiles the same tables from Cipher.cpp.
//
// This keys files with constants that ship with the program: it hides bytes
// from casual view, it does not protect them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The orderings of the two choice permutations: Choice1 lists, for each of
// the 56 schedule bits, the key bit it takes (1 = top bit of key byte 0);
// Choice2 lists, for each of the 48 subkey bits, the schedule bit it takes.
struct TCipherKeyOrder {
    std::array<std::uint8_t, 56> Choice1;
    std::array<std::uint8_t, 48> Choice2;
};

// The orderings of every file we write.
const TCipherKeyOrder& CipherKeyOrder();
// The published DES orderings; with them the block function can be checked
// against published DES values (tests only).
const TCipherKeyOrder& StandardDesKeyOrder();

class TCipher {
public:
    // key: 8 bytes.
    explicit TCipher(const std::uint8_t* key);
    TCipher(const std::uint8_t* key, const TCipherKeyOrder& order);

    // One 8-byte block, in place.
    void EncryptBlock(std::uint8_t* block) const;
    void DecryptBlock(std::uint8_t* block) const;
    // `count` blocks of 8 bytes in place, each on its own (no chaining):
    // several at once run faster than one after the other.
    void DecryptBlocks(std::uint8_t* blocks, std::size_t count) const;
    // Two chains of `count` blocks enciphered in place in CBC mode, each from
    // its own 8-byte vector: side by side they take little longer than one.
    void EncryptChains(std::uint8_t* first, const std::uint8_t* firstVector, std::uint8_t* second,
                       const std::uint8_t* secondVector, std::size_t count) const;

private:
    // 16 subkeys, each as two words of four 6-bit groups: the even groups
    // (0, 2, 4, 6) and the odd ones, each group in its own byte, placed where
    // the round takes it from the right half; decryption uses the subkeys in
    // reverse order.
    using TSchedule = std::array<std::array<std::uint32_t, 2>, 16>;

    std::array<std::uint8_t, 8> FKey{};
    TSchedule FEncrypt{};
    TSchedule FDecrypt{};

    void BuildSchedules(const TCipherKeyOrder& order);
    static void Crypt(std::uint8_t* blocks, std::size_t count, const TSchedule& schedule);
};
