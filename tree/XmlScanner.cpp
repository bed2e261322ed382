#include "tree/XmlScanner.h"
#include "tree/BulkMemory.h"
#include "tree/TextUtils.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// A character that ends a tag name: blanks, "/" and ">" (one look-up per
// byte of every tag name).
bool EndsName(char c)
{
    static constexpr auto kEnds = [] {
        std::array<bool, 256> ends{};
        for (const unsigned char e : {' ', '\t', '\r', '\n', '/', '>'})
            ends[e] = true;
        return ends;
    }();
    return kEnds[static_cast<unsigned char>(c)];
}

// Reads the reference at raw[pos] ("&..."). On success sets its byte,
// moves pos past the ";" and returns true.
bool DecodeReference(std::string_view raw, std::size_t& pos, char& out)
{
    // "&#N;", what the writer makes of every special byte, in one pass: its
    // digits end at the first byte that is none, which must be the ";" (the
    // first one, since digits are none), and no farther than the search
    // below would look.
    if (pos + 2 < raw.size() && raw[pos + 1] == '#' && raw[pos + 2] != 'x' && raw[pos + 2] != 'X') {
        std::size_t i = pos + 2;
        unsigned long value = 0;
        while (i < raw.size() && raw[i] >= '0' && raw[i] <= '9') {
            value = value * 10 + static_cast<unsigned long>(raw[i] - '0');
            if (value > 0xFFFFFF)
                value = 0xFFFFFF; // stays "above 255" without overflowing
            ++i;
        }
        if (i == pos + 2 || i >= raw.size() || raw[i] != ';' || i - pos > 32)
            return false;
        out = value > 255 ? '?' : static_cast<char>(static_cast<unsigned char>(value));
        pos = i + 1;
        return true;
    }
    const std::size_t semi = raw.find(';', pos + 1);
    // References are short; a ";" far away belongs to something else.
    if (semi == std::string_view::npos || semi - pos > 32)
        return false;
    const std::string_view body = raw.substr(pos + 1, semi - pos - 1);
    if (body.size() >= 2 && body[0] == '#') {
        const bool hex = body[1] == 'x' || body[1] == 'X';
        const std::string_view digits = body.substr(hex ? 2 : 1);
        if (digits.empty())
            return false;
        unsigned long value = 0;
        for (const char c : digits) {
            const int d = hex ? HexDigitValue(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
            if (d < 0)
                return false;
            value = value * (hex ? 16 : 10) + static_cast<unsigned long>(d);
            if (value > 0xFFFFFF)
                value = 0xFFFFFF; // stays "above 255" without overflowing
        }
        out = value > 255 ? '?' : static_cast<char>(static_cast<unsigned char>(value));
    } else if (body == "lt") {
        out = '<';
    } else if (body == "gt") {
        out = '>';
    } else if (body == "amp") {
        out = '&';
    } else if (body == "quot") {
        out = '"';
    } else if (body == "apos") {
        out = '\'';
    } else {
        return false;
    }
    pos = semi + 1;
    return true;
}

// Words of eight bytes are read with the first byte lowest.
static_assert(std::endian::native == std::endian::little);

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

// The high bit of each of the eight bytes of `word` (little-endian: the first
// byte lowest) that is `byte`: the classic test for a zero byte, applied to
// the word with that byte cleared. Non-zero when one is; its lowest set bit
// is exact, bits above it may be false.
std::uint64_t ByteMask(std::uint64_t word, char byte)
{
    const std::uint64_t x = word ^ (kOnes * static_cast<unsigned char>(byte));
    return (x - kOnes) & ~x & kHighs;
}

} // namespace

// ---- Searches ---------------------------------------------------------------------
//
// The vector forms read whole blocks of 16 bytes and leave the rest of the
// text to the plain forms, so they never read past its end. A loop that stops
// on a byte costs a mispredicted jump at every tag name and every content;
// the masks tell where the byte stands without one.

std::size_t XmlSearch::NameEndPlain(const char* text, std::size_t from, std::size_t size)
{
    while (from < size && !EndsName(text[from]))
        ++from;
    return from;
}

XmlSearch::TLessSign XmlSearch::LessSignPlain(const char* text, std::size_t from, std::size_t size)
{
    bool amp = false;
    // Eight bytes at a time, up to the word that holds a "<": where it stands
    // and whether an "&" comes before it is read off the masks.
    while (from + 8 <= size) {
        std::uint64_t word = 0;
        std::memcpy(&word, text + from, 8);
        const std::uint64_t less = ByteMask(word, '<');
        const std::uint64_t amps = ByteMask(word, '&');
        if (less != 0) {
            // A mask's lowest bit is sure, its higher ones not: an "&" in
            // the content is one below the first "<".
            const std::uint64_t before = (less & (0 - less)) - 1;
            return {from + static_cast<std::size_t>(std::countr_zero(less)) / 8, amp || (amps & before) != 0};
        }
        amp |= amps != 0;
        from += 8;
    }
    while (from < size && text[from] != '<') {
        amp |= text[from] == '&';
        ++from;
    }
    return {from, amp};
}

namespace {

#if defined(__SSE2__)

// The vector searches, inlined into the scanner's loops.
inline std::size_t FindNameEnd(const char* text, std::size_t from, std::size_t size)
{
    const __m128i blank = _mm_set1_epi8(' ');
    const __m128i tab = _mm_set1_epi8('\t');
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i slash = _mm_set1_epi8('/');
    const __m128i close = _mm_set1_epi8('>');
    while (from + 16 <= size) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + from));
        const __m128i ends = _mm_or_si128(
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, blank), _mm_cmpeq_epi8(v, tab)),
                         _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf))),
            _mm_or_si128(_mm_cmpeq_epi8(v, slash), _mm_cmpeq_epi8(v, close)));
        if (const auto mask = static_cast<unsigned>(_mm_movemask_epi8(ends)))
            return from + static_cast<std::size_t>(std::countr_zero(mask));
        from += 16;
    }
    return XmlSearch::NameEndPlain(text, from, size);
}

// Inlined even where the compiler would call it: the call and the saving of
// registers around it cost as much as the search of a short content.
[[gnu::always_inline]] inline XmlSearch::TLessSign FindLessSign(const char* text, std::size_t from, std::size_t size)
{
    const __m128i lessSign = _mm_set1_epi8('<');
    const __m128i ampersand = _mm_set1_epi8('&');
    bool amp = false;
    while (from + 16 <= size) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + from));
        const auto less = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lessSign)));
        const auto amps = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, ampersand)));
        if (less != 0) {
            // Exact masks: the "&"s below the first "<" are those before it.
            const unsigned before = (less & (0 - less)) - 1;
            return {from + static_cast<std::size_t>(std::countr_zero(less)), amp || (amps & before) != 0};
        }
        amp |= amps != 0;
        from += 16;
    }
    XmlSearch::TLessSign rest = XmlSearch::LessSignPlain(text, from, size);
    rest.Amp |= amp;
    return rest;
}

// Whether the `count` bytes at a and at b are the same (count at most 16;
// both blocks of 16 bytes lie inside the text).
inline bool SameBlockStart(const char* a, const char* b, std::size_t count)
{
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
    const auto differ = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y)));
    return (differ & ((1u << count) - 1)) == 0;
}

constexpr bool kBlocks = true;

#else

inline std::size_t FindNameEnd(const char* text, std::size_t from, std::size_t size)
{
    return XmlSearch::NameEndPlain(text, from, size);
}

[[gnu::always_inline]] inline XmlSearch::TLessSign FindLessSign(const char* text, std::size_t from, std::size_t size)
{
    return XmlSearch::LessSignPlain(text, from, size);
}

inline bool SameBlockStart(const char*, const char*, std::size_t)
{
    return false;
}

constexpr bool kBlocks = false;

#endif

} // namespace

std::size_t XmlSearch::NameEnd(const char* text, std::size_t from, std::size_t size)
{
    return FindNameEnd(text, from, size);
}

XmlSearch::TLessSign XmlSearch::LessSign(const char* text, std::size_t from, std::size_t size)
{
    return FindLessSign(text, from, size);
}

namespace {

// Texts longer than this are measured before they are decoded.
constexpr std::size_t kMeasuredFrom = std::size_t(1) << 16;

// The length of the text with its references replaced.
std::size_t DecodedSize(std::string_view raw)
{
    std::size_t size = 0;
    std::size_t pos = 0;
    char byte = 0;
    while (pos < raw.size()) {
        const std::size_t amp = raw.find('&', pos);
        if (amp == std::string_view::npos)
            return size + raw.size() - pos;
        size += amp - pos + 1;
        pos = amp;
        if (!DecodeReference(raw, pos, byte))
            ++pos;
    }
    return size;
}

} // namespace

void XmlDecodeText(std::string_view raw, std::string& out)
{
    // A reference is never shorter than its byte: the text is decoded into
    // room of its own length, cut to what it made. A long text is measured
    // first: the room is written over (zeroed) whole when it is made, and
    // whoever takes the text over would keep it all (a value of 40 MB,
    // written as 200 MB of references, held 200 MB).
    const std::size_t start = out.size();
    const std::size_t room = start + (raw.size() > kMeasuredFrom ? DecodedSize(raw) : raw.size());
    if (room > out.capacity()) {
        out.reserve(room);
        AdviseBulk(out.data(), out.capacity());
    }
    out.resize(room);
    char* const first = out.data() + start;
    char* to = first;
    std::size_t pos = 0;
    while (pos < raw.size()) {
        const std::size_t amp = raw.find('&', pos);
        const std::size_t run = (amp == std::string_view::npos ? raw.size() : amp) - pos;
        std::memcpy(to, raw.data() + pos, run);
        to += run;
        pos += run;
        if (amp == std::string_view::npos)
            break;
        if (!DecodeReference(raw, pos, *to)) {
            *to = '&';
            ++pos;
        }
        ++to;
    }
    out.resize(start + static_cast<std::size_t>(to - first));
}

TXmlScanner::TXmlScanner(std::string_view text) : FText(text) {}

void TXmlScanner::StartScan()
{
    FPos = 0;
    FStart = 0;
    FPart = TXmlPart::Other;
    FName = {};
    FContentView = {};
    FContentMade = false;
}

namespace {

// A copy of a text that may be hundreds of megabytes: its room is taken and
// advised for large pages before it is filled.
std::string CopyOfText(std::string_view text)
{
    std::string copy;
    copy.reserve(text.size());
    AdviseBulk(copy.data(), copy.capacity());
    copy.assign(text);
    return copy;
}

} // namespace

const std::string& TXmlScanner::Content() const
{
    if (!FContentMade) {
        if (FContentView.size() > FContent.capacity())
            FContent = CopyOfText(FContentView);
        else
            FContent.assign(FContentView);
        FContentMade = true;
    }
    return FContent;
}

std::string TXmlScanner::TakeContent()
{
    std::string text = FContentMade ? std::move(FContent) : CopyOfText(FContentView);
    FContent = std::string();
    FContentMade = false;
    FContentView = {};
    return text;
}

bool TXmlScanner::Scan()
{
    FName = {};
    FContentView = {};
    FContentMade = false;
    if (FPos >= FText.size())
        return false;
    FStart = FPos;
    if (FText[FPos] == '<' && FPos + 1 < FText.size()) {
        const char next = FText[FPos + 1];
        // "<" before a blank or another "<" is no tag: it is text.
        if (!IsSpace(next) && next != '<')
            return ScanMarkup();
    }
    ScanContent();
    return true;
}

bool TXmlScanner::ScanTextElement()
{
    const char* const text = FText.data();
    const std::size_t size = FText.size();
    const std::size_t start = FPos;
    // "<" and a byte that starts a name: not a blank, "<", "/", "!", "?" or
    // ">" (no empty name).
    if (start + 1 >= size || text[start] != '<')
        return false;
    const char first = text[start + 1];
    if (EndsName(first) || first == '<' || first == '!' || first == '?')
        return false;
    const std::size_t nameEnd = FindNameEnd(text, start + 2, size);
    if (nameEnd + 1 >= size || text[nameEnd] != '>')
        return false;
    // A text of blanks and breaks may be layout, which Scan tells apart.
    const std::size_t contentStart = nameEnd + 1;
    if (IsSpace(text[contentStart]) || text[contentStart] == '<')
        return false;
    const XmlSearch::TLessSign less = FindLessSign(text, contentStart, size);
    if (less.Pos + 2 >= size || text[less.Pos + 1] != '/')
        return false;
    // The end tag nearly always repeats the start tag's name: its name and
    // ">" are then known to end where the start tag's did.
    const std::size_t endStart = less.Pos + 2;
    const std::size_t nameAndClose = nameEnd - start;
    std::size_t endName = 0;
    if (kBlocks && nameAndClose <= 16 && endStart + 16 <= size &&
        SameBlockStart(text + start + 1, text + endStart, nameAndClose)) {
        endName = endStart + nameAndClose - 1;
    } else {
        endName = FindNameEnd(text, endStart, size);
        if (endName >= size || text[endName] != '>')
            return false;
    }

    FStart = start;
    FPos = endName + 1;
    FPart = TXmlPart::Content;
    FName = std::string_view(text + start + 1, nameEnd - start - 1);
    SetContent(std::string_view(text + contentStart, less.Pos - contentStart), less.Amp);
    return true;
}

bool TXmlScanner::ScanTextAndEndTag()
{
    const char* const text = FText.data();
    const std::size_t size = FText.size();
    const std::size_t start = FPos;
    // A text of blanks and breaks may be layout, which Scan tells apart.
    if (start >= size || IsSpace(text[start]) || text[start] == '<')
        return false;
    const XmlSearch::TLessSign less = FindLessSign(text, start, size);
    if (less.Pos + 2 >= size || text[less.Pos + 1] != '/')
        return false;
    const std::size_t endName = FindNameEnd(text, less.Pos + 2, size);
    if (endName >= size || text[endName] != '>')
        return false;

    FStart = start;
    FPos = endName + 1;
    FPart = TXmlPart::EndTag;
    FName = std::string_view(text + less.Pos + 2, endName - less.Pos - 2);
    SetContent(std::string_view(text + start, less.Pos - start), less.Amp);
    return true;
}

void TXmlScanner::SetContent(std::string_view raw, bool references)
{
    if (!references) {
        FContentView = raw;
        FContentMade = false;
        return;
    }
    FContent.clear();
    XmlDecodeText(raw, FContent);
    FContentView = FContent;
    FContentMade = true;
}

bool TXmlScanner::SkipPast(std::string_view terminator)
{
    const std::size_t end = FText.find(terminator, FPos);
    if (end == std::string_view::npos) {
        FPos = FText.size();
        return false;
    }
    FPos = end + terminator.size();
    return true;
}

bool TXmlScanner::ScanMarkup()
{
    FPart = TXmlPart::Other;
    const char second = FText[FPos + 1];
    if (second == '!' || second == '?')
        return ScanSpecial();

    const bool endTag = second == '/';
    std::size_t p = FPos + (endTag ? 2 : 1);
    const std::size_t nameStart = p;
    p = FindNameEnd(FText.data(), p, FText.size());
    FName = std::string_view(FText.data() + nameStart, p - nameStart);
    if (p < FText.size() && FText[p] == '>') {
        // No attributes, the tree's own form.
        FPos = p + 1;
        FPart = endTag ? TXmlPart::EndTag : TXmlPart::StartTag;
        return true;
    }
    // Attributes (never written by the tree) are passed over, quotes honoured.
    char quote = 0;
    char last = 0;
    for (; p < FText.size(); ++p) {
        const char c = FText[p];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            break;
        } else if (!IsSpace(c)) {
            last = c;
        }
    }
    if (p >= FText.size()) {
        // The text ends inside the tag.
        FPos = FText.size();
        FName = {};
        return false;
    }
    FPos = p + 1;
    if (endTag)
        FPart = TXmlPart::EndTag;
    else if (last == '/')
        FPart = TXmlPart::EmptyTag;
    else
        FPart = TXmlPart::StartTag;
    return true;
}

bool TXmlScanner::ScanSpecial()
{
    const std::string_view rest = FText.substr(FPos);
    if (rest.starts_with("<!--")) {
        FPos += 4;
        return SkipPast("-->");
    }
    if (rest.starts_with("<![CDATA[")) {
        FPos += 9;
        return SkipPast("]]>");
    }
    if (rest.starts_with("<?")) {
        FPos += 2;
        return SkipPast("?>");
    }
    // "<!" otherwise: a declaration, possibly with an internal subset in
    // brackets.
    int brackets = 0;
    for (FPos += 2; FPos < FText.size(); ++FPos) {
        const char c = FText[FPos];
        if (c == '[')
            ++brackets;
        else if (c == ']' && brackets > 0)
            --brackets;
        else if (c == '>' && brackets == 0) {
            ++FPos;
            return true;
        }
    }
    return false;
}

void TXmlScanner::ScanContent()
{
    // Up to the next "<" that can open a tag (the first byte is text even
    // when it is a "<": Scan found no tag there). Contents are mostly a few
    // bytes: one pass over them, noting any "&" on the way, costs less than
    // two searches.
    const char* const text = FText.data();
    const std::size_t size = FText.size();
    bool references = text[FPos] == '&';
    std::size_t end = FPos + 1;
    for (;;) {
        const XmlSearch::TLessSign less = FindLessSign(text, end, size);
        references |= less.Amp;
        end = less.Pos;
        if (end == size)
            break;
        if (end + 1 < size && !IsSpace(text[end + 1]) && text[end + 1] != '<')
            break;
        ++end; // a "<" that opens no tag (also a last one) is text
    }
    const std::string_view raw = FText.substr(FPos, end - FPos);
    FPos = end;

    bool layout = true;
    bool breaks = false;
    for (const char c : raw) {
        if (c == '\t' || c == '\r' || c == '\n')
            breaks = true;
        else if (c != ' ') {
            layout = false;
            break;
        }
    }
    if (layout && breaks) {
        FPart = TXmlPart::Other;
        return;
    }
    FPart = TXmlPart::Content;
    SetContent(raw, references);
}
