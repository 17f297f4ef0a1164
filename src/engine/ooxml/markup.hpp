// Reading markup as bytes, for the edits that must leave every byte they do
// not change exactly as it was (the privacy scrub, the content types and
// relationships of a cleaned package). The tokenizer in xml.hpp judges
// well-formedness and meaning; these helpers only find where things lie.
//
// Guarantees:
// - Nothing here fails: a tag that is cut off or not well-formed reads as
//   far as it goes, and the caller decides what that means.
// - Start tags have one grammar everywhere: the qualified name runs to white
//   space, "/" or ">"; then name="value" or name='value' pairs (white space
//   around "="), up to ">" or "/>". Quoted values may hold ">".
//
//   StartTag tag = readStartTag(R"(<Override PartName="/a.xml" ContentType="t"/>)", 0);
//   // tag.name == "Override", two attributes, tag.end == the text's size
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace re2 {
class RE2;
}

namespace blandify {

// XML's white space: space, tab, line feed, carriage return.
constexpr bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The qualified name of the element whose tag opens at data[lt] ('<'; for
// an end tag, the position of its '/'): the bytes up to white space, "/" or
// ">".
std::string_view elementNameAt(std::string_view data, std::size_t lt);

// qname without its prefix ("w:ext" -> "ext").
std::string_view localName(std::string_view qname);

// One past the ">" that ends the tag whose name ends at i, quoted text
// skipped; npos when the tag never ends.
std::size_t tagEnd(std::string_view data, std::size_t i);

// One attribute of a start tag: its name, and where its raw value (without
// the quotes) lies in the text the tag was read from.
struct TagAttribute {
    std::string_view name;
    std::size_t valueStart = 0;
    std::size_t valueEnd = 0;
};

struct StartTag {
    std::string_view name;
    // In order, up to the first thing that is not a quoted attribute.
    std::vector<TagAttribute> attributes;
    // One past its ">" or "/>"; npos when reading stopped before either.
    std::size_t end = std::string_view::npos;
};

// The start tag that opens at text[lt] ('<').
StartTag readStartTag(std::string_view text, std::size_t lt);

// The raw value of the first attribute named exactly name in the start tag
// at the front of tag, or none.
std::optional<std::string_view> attributeValue(std::string_view tag, std::string_view name);

// Attribute text with the predefined entities and character references
// replaced; anything else is kept as written.
std::string decodeReferences(std::string_view raw);

// A pattern over bytes: Latin-1 mode lets it step over any byte, where
// UTF-8 mode would silently skip invalid sequences. Compiling is the costly
// part: keep the result.
//   static const auto re = bytePattern("<Override\\b");
std::unique_ptr<re2::RE2> bytePattern(const std::string& pattern);

struct Match {
    std::size_t begin;
    std::size_t end;
};

// Every non-overlapping match of re in data, left to right.
std::vector<Match> findAll(const re2::RE2& re, std::string_view data);

// Walks a part from left to right and says where each position lies, so
// that a pattern's match is only trusted where it means what it looks like.
class MarkupCursor {
public:
    enum class Where { Text, StartTag, Other };

    explicit MarkupCursor(std::string_view data) : data_(data) {}

    // Where position p lies; p never decreases between calls.
    Where at(std::size_t p);
    // The start of the tag the last position lies in.
    std::size_t tagStart() const { return tagStart_; }

private:
    enum class State { Text, StartTag, EndTag, Quote, Comment, CData, Instruction, Declaration };

    void step(std::size_t limit);
    void openMarkup(std::size_t lt);
    void skipTo(std::string_view end, std::size_t limit);
    void enter(State s, std::size_t p);

    std::string_view data_;
    std::size_t pos_ = 0;
    std::size_t searchFrom_ = 0;
    std::size_t tagStart_ = 0;
    char quote_ = '"';
    State state_ = State::Text;
    Where where_ = Where::Text;
};

// One past the end tag that closes the element named qname whose start tag
// ends at pos, walking every tag in between (comments, CDATA sections,
// instructions and declarations skipped, nesting of the same name
// followed); npos when the element is never closed.
std::size_t matchingEnd(std::string_view data, std::string_view qname, std::size_t pos);

struct ElementSpan {
    std::size_t begin;
    std::size_t startTagEnd;
    std::size_t end;
};

// The elements that a match of opener opens in text (not inside a comment,
// section or tag), that hold nothing but white space (self-closing, or
// closed by their own end tag right after) and whose start tag keep
// accepts; in order, not overlapping.
std::vector<ElementSpan> emptyElements(const re2::RE2& opener, std::string_view data,
                                       const std::function<bool(std::string_view)>& keep);

// Copies data without the given elements (sorted, not overlapping).
std::string withoutSpans(std::string_view data, const std::vector<ElementSpan>& spans);

}  // namespace blandify
