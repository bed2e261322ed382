/*
 * Turns a token list into a checked byte container and back, and rejects any container that is
 * malformed. WriteStoredCode builds the payload first, then puts the magic, version, reserved
 * field, payload length and the payload's CRC-32 in front of it. ReadStoredCode checks the header
 * and the CRC before it decodes anything, then decodes each token through Reader. Reader's ok flag
 * turns false on any overrun or bad encoding and stays false, so callers check it after a group of
 * reads. Line numbers must not decrease from token to token, and the stream must end with its only
 * Eof token.
 */
#include "platform/script/StoredCode.h"

#include <array>
#include <cstring>

namespace cscript {

namespace {

// Layout: "CSIL", format version (u16), reserved (u16, 0), payload length
// (u32), CRC-32 of the payload (u32), payload. Integers little-endian.
// Payload: token count (varint), then per token: kind (u8), line and column
// (varints), and by kind: text (varint length + bytes) for identifiers,
// strings and punctuation, 8 bytes for integers and doubles.
constexpr std::uint8_t kMagic[4] = {'C', 'S', 'I', 'L'};
constexpr std::uint16_t kVersion = 1;
// Magic (4 bytes) + version (2) + reserved (2) + length (4) + CRC (4) = 16.
constexpr std::size_t kHeaderSize = 16;
// Upper bound on a text length the reader accepts, 16 MiB, applied before the length is compared
// with the bytes left.
constexpr std::uint32_t kMaxText = 1u << 24;

void PutU16(std::vector<std::uint8_t>& o, std::uint16_t v) {
  o.push_back(static_cast<std::uint8_t>(v));
  o.push_back(static_cast<std::uint8_t>(v >> 8));
}
void PutU32(std::vector<std::uint8_t>& o, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) o.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
}
void PutU64(std::vector<std::uint8_t>& o, std::uint64_t v) {
  for (int k = 0; k < 8; ++k) o.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
}
// Writes seven bits per byte, low group first, with the high bit set while more bytes follow: 300
// (0x12C) becomes 0xAC, 0x02.
void PutVar(std::vector<std::uint8_t>& o, std::uint32_t v) {
  while (v >= 0x80) {
    o.push_back(static_cast<std::uint8_t>(v | 0x80));
    v >>= 7;
  }
  o.push_back(static_cast<std::uint8_t>(v));
}

// Once ok is false it stays false, and U8 returns 0 without advancing p, so a failed read never
// leaves the buffer.
struct Reader {
  std::span<const std::uint8_t> d;
  std::size_t p = 0;
  bool ok = true;

  std::uint8_t U8() {
    if (p >= d.size()) {
      ok = false;
      return 0;
    }
    return d[p++];
  }
  std::uint32_t U32() {
    std::uint32_t v = 0;
    for (int k = 0; k < 4; ++k) v |= static_cast<std::uint32_t>(U8()) << (8 * k);
    return v;
  }
  std::uint64_t U64() {
    std::uint64_t v = 0;
    for (int k = 0; k < 8; ++k) v |= static_cast<std::uint64_t>(U8()) << (8 * k);
    return v;
  }
  std::uint32_t Var() {
    std::uint32_t v = 0;
    for (int shift = 0; shift < 35; shift += 7) {
      std::uint8_t b = U8();
      if (!ok) return 0;
      // At shift 28 only the low four bits still fit in 32 bits; any higher bit, the continuation
      // bit included, is rejected, so a varint has at most five bytes.
      if (shift == 28 && (b & 0xF0)) {
        ok = false;
        return 0;
      }
      v |= static_cast<std::uint32_t>(b & 0x7F) << shift;
      if (!(b & 0x80)) {
        // Only the shortest encoding is valid.
        if (shift > 0 && b == 0) ok = false;
        return v;
      }
    }
    ok = false;
    return 0;
  }
  std::string_view Text() {
    std::uint32_t n = Var();
    // Comparing n with d.size() - p avoids computing p + n, which could overflow; p never exceeds
    // d.size().
    if (!ok || n > kMaxText || n > d.size() - p) {
      ok = false;
      return {};
    }
    // The view points into d, so it is only valid while the input bytes are.
    std::string_view s(reinterpret_cast<const char*>(d.data() + p), n);
    p += n;
    return s;
  }
};

}  // namespace

// The reflected CRC-32 with polynomial 0xEDB88320; the lookup table is built once, on the first
// call.
std::uint32_t Crc32(std::span<const std::uint8_t> data) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::uint8_t b : data) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

std::vector<std::uint8_t> WriteStoredCode(const TokenList& tokens) {
  std::vector<std::uint8_t> payload;
  PutVar(payload, static_cast<std::uint32_t>(tokens.size()));
  for (const Token& t : tokens) {
    payload.push_back(static_cast<std::uint8_t>(t.kind));
    PutVar(payload, static_cast<std::uint32_t>(t.line));
    PutVar(payload, static_cast<std::uint32_t>(t.col));
    switch (t.kind) {
      case Tok::Ident:
      case Tok::String:
      case Tok::Punct: {
        const std::string_view text = t.text();
        PutVar(payload, static_cast<std::uint32_t>(text.size()));
        payload.insert(payload.end(), text.begin(), text.end());
        break;
      }
      case Tok::Int: PutU64(payload, static_cast<std::uint64_t>(t.i)); break;
      case Tok::Float: {
        std::uint64_t bits;
        std::memcpy(&bits, &t.d, sizeof bits);
        PutU64(payload, bits);
        break;
      }
      // Eof carries nothing beyond its kind, line and column.
      case Tok::Eof: break;
    }
  }
  std::vector<std::uint8_t> out(kMagic, kMagic + 4);
  PutU16(out, kVersion);
  PutU16(out, 0);
  PutU32(out, static_cast<std::uint32_t>(payload.size()));
  PutU32(out, Crc32(payload));
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

bool ReadStoredCode(std::span<const std::uint8_t> code, TokenList& tokens) {
  tokens.clear();
  if (code.size() < kHeaderSize || std::memcmp(code.data(), kMagic, 4) != 0) return false;
  Reader h{code, 4};
  // Little-endian: the first byte is the low one.
  std::uint16_t version = static_cast<std::uint16_t>(h.U8() | (h.U8() << 8));
  std::uint16_t reserved = static_cast<std::uint16_t>(h.U8() | (h.U8() << 8));
  std::uint32_t length = h.U32();
  std::uint32_t crc = h.U32();
  // The length must equal the bytes after the header exactly, so both truncated and padded input
  // fail here.
  if (version != kVersion || reserved != 0 || length != code.size() - kHeaderSize) return false;
  auto payload = code.subspan(kHeaderSize);
  if (Crc32(payload) != crc) return false;
  Reader r{payload, 0};
  std::uint32_t count = r.Var();
  // Every token takes at least three bytes.
  if (!r.ok || count == 0 || count > payload.size() / 3 + 1) return false;
  tokens.reserve(count);
  int lastLine = 1;
  for (std::uint32_t k = 0; k < count; ++k) {
    Token t;
    std::string_view text;
    std::uint8_t kind = r.U8();
    // Kinds numbered above Punct are rejected before the cast.
    if (kind > static_cast<std::uint8_t>(Tok::Punct)) return false;
    t.kind = static_cast<Tok>(kind);
    std::uint32_t line = r.Var(), col = r.Var();
    if (!r.ok || line < 1 || col < 1 || line > 10000000 || col > 10000000) return false;
    t.line = static_cast<int>(line);
    t.col = static_cast<int>(col);
    if (t.line < lastLine) return false;
    lastLine = t.line;
    switch (t.kind) {
      case Tok::Ident:
        text = r.Text();
        if (!r.ok || !IsIdentifier(text) || text.size() > 255) return false;
        break;
      case Tok::String:
        text = r.Text();
        if (!r.ok) return false;
        break;
      case Tok::Punct:
        text = r.Text();
        if (!r.ok || !IsPunctuation(text)) return false;
        break;
      case Tok::Int: t.i = static_cast<std::int64_t>(r.U64()); break;
      case Tok::Float: {
        std::uint64_t bits = r.U64();
        std::memcpy(&t.d, &bits, sizeof bits);
        // NaN is the only value unequal to itself, and an infinity minus itself is NaN, so both
        // fail here.
        if (t.d != t.d || t.d - t.d != 0) return false;  // no NaN or infinity comes from source
        break;
      }
      case Tok::Eof:
        if (k + 1 != count) return false;
        break;
    }
    if (!r.ok) return false;
    tokens.push_back(t, text);
  }
  // Every payload byte must have been consumed.
  if (r.p != payload.size() || tokens.empty() || tokens.back().kind != Tok::Eof) return false;
  return true;
}

}  // namespace cscript
