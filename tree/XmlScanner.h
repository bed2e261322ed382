// A small, lenient XML scanner for the tree's text form.
//
// It cuts a text into parts (start tag, empty-element tag, end tag, content,
// other) and never stops on malformed input: whatever cannot be read as a tag
// is content, and an unfinished part at the end of the text ends the scan.
// Unlike a conforming XML reader it takes names that begin with a digit or
// "-", an empty name ("<>" and "</>"), and character references to control
// bytes such as &#1; - all of which the tree writer produces.
//
// Content arrives with its references replaced: &#N; and &#xN; by the byte N
// (a value above 255 by "?"), and &lt; &gt; &amp; &quot; &apos; by their
// character; anything else after "&" stays as written. Text is bytes
// (Windows-1252); nothing is converted.
//
// Comments, processing instructions, CDATA sections and declarations are
// "other" parts, as is layout between tags: content made only of blanks, tabs
// and line breaks that holds at least one tab or line break. (The writer puts
// tabs and line breaks into content only as references, so such text can
// only be indentation of a hand-edited file; a value of plain blanks is kept.)
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

enum class TXmlPart {
    StartTag, // <NAME ...>
    EmptyTag, // <NAME .../>
    EndTag,   // </NAME>
    Content,  // text between tags
    Other,    // comment, processing instruction, CDATA, declaration, layout
};

class TXmlScanner {
public:
    // Scans `text`, which must stay alive and unchanged while scanning.
    explicit TXmlScanner(std::string_view text);

    // Back to the start of the text.
    void StartScan();
    // Moves to the next part; false at the end of the text.
    bool Scan();
    // Reads the element that starts here when it has the form the tree
    // writes for a variable's attribute: "<name>text</end>" with a start and
    // an end tag without attributes and a text that begins with neither a
    // blank nor a "<" (the end tag's name is not compared; no reader of the
    // tree's form does). Then Name() is the start tag's name, the content
    // that of the text, Part() is Content and the scanner stands past the
    // end tag: what three Scans would have told. Anything else returns false
    // with the scanner where it was, for Scan to read part by part.
    bool ScanTextElement();
    // The same for a text and the end tag after it, "text</end>" (a
    // variable's data and its end): Name() is the end tag's name, the
    // content that of the text and Part() is EndTag.
    bool ScanTextAndEndTag();

    TXmlPart Part() const { return FPart; }
    // The tag name of a start, empty-element or end tag.
    std::string_view Name() const { return FName; }
    // The text of a content part, references replaced.
    const std::string& Content() const;
    // The same text, valid until the next Scan (text without references is
    // not copied at all).
    std::string_view ContentView() const { return FContentView; }
    // The same text for the caller to keep: a text that was made (its
    // references replaced) is handed over, not copied again. Content and
    // ContentView are empty afterwards.
    std::string TakeContent();
    // Where the current part starts in the text.
    std::size_t Offset() const { return FStart; }

private:
    std::string_view FText;
    std::size_t FPos = 0;
    std::size_t FStart = 0;
    TXmlPart FPart = TXmlPart::Other;
    std::string_view FName;
    std::string_view FContentView;
    // Made from FContentView when it is asked for.
    mutable std::string FContent;
    mutable bool FContentMade = false;

    bool ScanMarkup();
    // Comments, CDATA sections, processing instructions and declarations.
    bool ScanSpecial();
    void ScanContent();
    bool SkipPast(std::string_view terminator);
    // The content of a text element, references replaced when it has any.
    void SetContent(std::string_view raw, bool references);
};

// Replaces the references of `raw` (see the top of this file) and appends the
// result to `out`.
void XmlDecodeText(std::string_view raw, std::string& out);

// The scanner's two searches, each in a vector form (16 bytes at a time, on
// processors that have it) and a plain form that every processor runs; tests
// hold the one against the other. Both look at text[from, size) only.
namespace XmlSearch {

// Where a tag name that starts at `from` ends: the first blank, tab, CR, LF,
// "/" or ">"; `size` when there is none.
std::size_t NameEnd(const char* text, std::size_t from, std::size_t size);
std::size_t NameEndPlain(const char* text, std::size_t from, std::size_t size);

// The first "<" from `from` on (`size` when there is none), and whether an
// "&" stands before it.
struct TLessSign {
    std::size_t Pos;
    bool Amp;
};
TLessSign LessSign(const char* text, std::size_t from, std::size_t size);
TLessSign LessSignPlain(const char* text, std::size_t from, std::size_t size);

} // namespace XmlSearch
