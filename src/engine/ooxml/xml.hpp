// The one XML reader of the Office engine: a streaming, namespace-resolving,
// strictly well-formed tokenizer over Expat.
//
// Guarantees:
// - Input is fed in chunks of any size and never held whole; the tokens are
//   the same whatever the chunk boundaries are.
// - Tokens: start element (namespace name, local name, the attributes with
//   their namespace and local names), end element, character data, comment,
//   processing instruction and directive. Contiguous text between markup is
//   one piece even across entity and character references; a comment,
//   processing instruction or CDATA boundary starts a new piece. Line breaks
//   (CR LF, lone CR) read as LF. Text outside the root element is not
//   reported.
// - A document type declaration is reported as one directive token (the text
//   between "<!" and ">", internal subset included, so it starts with
//   "DOCTYPE") and is never seen by the parser: no entity declared in a
//   document is ever expanded, nothing is ever loaded from outside, and a
//   reference to anything but the five predefined entities or a character
//   reference is an error ("undefined entity"). Entity bombs cost nothing.
// - The encoding is chosen before parsing from a byte-order mark and the XML
//   declaration: a UTF-8 mark is skipped; a UTF-16 mark, or a declared
//   encoding the mode does not read, fails with
//   `unsupported XML charset "<label as declared>"`.
// - Not well-formed input fails with "XML syntax error on line N: <reason>",
//   the reasons being fixed lower-case texts (for example "mismatched tag",
//   "undefined entity", "duplicate attribute", "unbound prefix",
//   "junk after document element", "unsupported XML version \"1.1\"").
// - Input that ends cleanly before any element (empty, or only a declaration,
//   comments and a DOCTYPE) is not an error: callers that need a root check
//   for a start element themselves.
//
// Example: the first Override element of a content-types part.
//
//   std::string found;
//   Status st = scanXML(bytes, [&](const XmlToken& t) {
//       if (t.kind != XmlTokenKind::StartElement || t.local != "Override") return XmlNext::Continue;
//       found = std::string(t.attribute("PartName"));
//       return XmlNext::Stop;
//   });
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>

#include "util/error.hpp"

namespace blandify {

enum class XmlTokenKind : std::uint8_t { StartElement, EndElement, Text, Comment, ProcInst, Directive };

struct XmlAttribute {
    std::string_view space;  // namespace name; empty for an unprefixed attribute
    std::string_view local;
    std::string_view value;
};

// Views into the reader's buffers: valid only during the handler call.
struct XmlToken {
    XmlTokenKind kind{};
    std::string_view space;  // element namespace name (start and end elements)
    std::string_view local;  // element local name, or the processing instruction's target
    std::string_view text;   // character data, comment, instruction data or directive text
    std::span<const XmlAttribute> attributes;  // start elements only, in document order

    // The value of the last attribute with this local name (any namespace),
    // or empty when there is none.
    std::string_view attribute(std::string_view localName) const;
};

// Continue: the next token, please. Stop: end here, successfully. Quiet: no
// more tokens, but the rest of the document is still read and must be
// well-formed (the cheap way to check a document after its first element).
enum class XmlNext : std::uint8_t { Continue, Stop, Quiet };

// Which declared encodings the reader accepts.
enum class XmlCharsets : std::uint8_t {
    // "utf-8" and "us-ascii" as UTF-8; "latin1", "latin-1", "iso-8859-1",
    // "iso-8859-15" and "windows-1252" with every byte read as the code point
    // of the same value (label trimmed, case ignored).
    Office,
    // Only "utf-8" (case ignored); any other declared encoding fails.
    Utf8Only,
};

// The longest single token (a start tag with its attributes, a comment, a
// processing instruction) the reader accepts by default; the parser holds a
// token whole until its end, so without a bound one unfinished attribute
// would take as much memory as the part is long.
inline constexpr std::size_t xmlTokenLimit = std::size_t{32} << 20;

// The deepest nesting of elements accepted by default. Real documents stay
// within a few hundred levels.
inline constexpr std::size_t xmlDepthLimit = 10000;

struct XmlOptions {
    XmlCharsets charsets = XmlCharsets::Office;
    // A longer token ends the document with "token too long". Text is not a
    // token: it is passed on in pieces, whatever its length.
    std::size_t tokenLimit = xmlTokenLimit;
    // An element deeper than this ends the document with "elements nested too deeply".
    std::size_t depthLimit = xmlDepthLimit;
    // Off: no character data tokens. Faster, and a long run of text is then
    // never gathered in memory (for streamed parts whose text is not read).
    bool text = true;
};

// A non-owning reference to the caller's token handler, which must be a
// named object (a temporary would not outlive the reference).
class XmlHandler {
public:
    template <typename F>
        requires(!std::is_same_v<std::remove_cv_t<F>, XmlHandler> && std::is_invocable_r_v<XmlNext, F&, const XmlToken&>)
    XmlHandler(F& f)  // NOLINT: implicit by design, like a function reference
        : object_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
          call_([](void* o, const XmlToken& t) -> XmlNext { return (*static_cast<F*>(o))(t); }) {}

    XmlNext operator()(const XmlToken& t) const { return call_(object_, t); }

private:
    void* object_;
    XmlNext (*call_)(void*, const XmlToken&);
};

// The push form of the reader: feed the document's bytes in order, then
// finish. The handler is called for every token as soon as it is complete.
// After an error or a stop, further calls do nothing and return the same
// result. The handler must outlive the reader.
class XmlReader {
public:
    explicit XmlReader(XmlHandler handler, XmlOptions options = {});
    ~XmlReader();
    XmlReader(const XmlReader&) = delete;
    XmlReader& operator=(const XmlReader&) = delete;

    // The error of a document found not well-formed so far; none otherwise.
    Status feed(std::string_view bytes);
    // Ends the document: the error of input that is unfinished, or none.
    Status finish();
    // True once the handler has asked to stop.
    bool stopped() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// Size of the slices in which in-memory documents and streams are fed.
inline constexpr std::size_t xmlChunkSize = 65536;

// Tokenizes a document held in memory. Returns the tokenizer's error, or none
// at the end of the document or when the handler stopped.
Status scanXML(std::string_view data, XmlHandler handler, XmlOptions options = {});

// Where a streamed document comes from: fills the buffer's front and returns
// the count, 0 at the end, or an error. A reference to a named object, like
// XmlHandler.
class XmlSource {
public:
    template <typename F>
        requires(!std::is_same_v<std::remove_cv_t<F>, XmlSource> &&
                 std::is_invocable_r_v<Result<std::size_t>, F&, std::span<char>>)
    XmlSource(F& f)  // NOLINT: implicit by design
        : object_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
          call_([](void* o, std::span<char> b) -> Result<std::size_t> { return (*static_cast<F*>(o))(b); }) {}

    Result<std::size_t> operator()(std::span<char> buffer) const { return call_(object_, buffer); }

private:
    void* object_;
    Result<std::size_t> (*call_)(void*, std::span<char>);
};

// Tokenizes a stream read in slices of xmlChunkSize bytes; stops reading at
// the first stop. A read error is returned unchanged.
Status scanXMLStream(XmlSource source, XmlHandler handler, XmlOptions options = {});

}  // namespace blandify
