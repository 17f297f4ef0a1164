#include "engine/ooxml/xml.hpp"

#include <expat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "engine/ooxml/markup.hpp"
#include "util/files.hpp"
#include "util/text.hpp"

// Newer Expat releases defer re-parsing of an incomplete token until enough
// new input arrives. Our directive tokens are reported from outside the
// parser and must come after every token fed before them, so deferral is
// turned off wherever the running library has it.
extern "C" XML_Bool XML_SetReparseDeferralEnabled(XML_Parser, XML_Bool) __attribute__((weak));

namespace blandify {

std::string_view XmlToken::attribute(std::string_view localName) const {
    std::string_view value;
    for (const XmlAttribute& a : attributes) {
        if (a.local == localName) value = a.value;
    }
    return value;
}

namespace {

// Expat joins a namespace name and a local name with this byte, which never
// occurs in the UTF-8 that Expat hands out.
constexpr char nsSeparator = '\xFF';

// The most handed to Expat in one call, whose lengths are ints.
constexpr std::size_t maxParseCall = std::size_t{1} << 30;

// An XML declaration longer than this is refused rather than buffered.
constexpr std::size_t declarationLimit = 4096;

// Directive text kept beyond this is dropped (the declaration is still
// scanned to its end); callers only look at its first word.
constexpr std::size_t directiveTextLimit = 65536;

// Fixed texts for Expat's error codes, so that a library update never
// changes our messages.
std::string_view expatReason(XML_Error code) {
    switch (code) {
        case XML_ERROR_NO_MEMORY: return "out of memory";
        case XML_ERROR_SYNTAX: return "syntax error";
        case XML_ERROR_NO_ELEMENTS: return "no element found";
        case XML_ERROR_INVALID_TOKEN: return "not well-formed (invalid token)";
        case XML_ERROR_UNCLOSED_TOKEN: return "unclosed token";
        case XML_ERROR_PARTIAL_CHAR: return "partial character";
        case XML_ERROR_TAG_MISMATCH: return "mismatched tag";
        case XML_ERROR_DUPLICATE_ATTRIBUTE: return "duplicate attribute";
        case XML_ERROR_JUNK_AFTER_DOC_ELEMENT: return "junk after document element";
        case XML_ERROR_PARAM_ENTITY_REF: return "illegal parameter entity reference";
        case XML_ERROR_UNDEFINED_ENTITY: return "undefined entity";
        case XML_ERROR_RECURSIVE_ENTITY_REF: return "recursive entity reference";
        case XML_ERROR_ASYNC_ENTITY: return "asynchronous entity";
        case XML_ERROR_BAD_CHAR_REF: return "reference to invalid character number";
        case XML_ERROR_BINARY_ENTITY_REF: return "reference to binary entity";
        case XML_ERROR_ATTRIBUTE_EXTERNAL_ENTITY_REF: return "reference to external entity in attribute";
        case XML_ERROR_MISPLACED_XML_PI: return "xml or text declaration not at start of entity";
        case XML_ERROR_UNKNOWN_ENCODING: return "unknown encoding";
        case XML_ERROR_INCORRECT_ENCODING: return "encoding specified in xml declaration is incorrect";
        case XML_ERROR_UNCLOSED_CDATA_SECTION: return "unclosed cdata section";
        case XML_ERROR_EXTERNAL_ENTITY_HANDLING: return "error in processing external entity reference";
        case XML_ERROR_NOT_STANDALONE: return "document is not standalone";
        case XML_ERROR_UNEXPECTED_STATE: return "unexpected parser state";
        case XML_ERROR_ENTITY_DECLARED_IN_PE: return "entity declared in parameter entity";
        case XML_ERROR_FEATURE_REQUIRES_XML_DTD: return "requested feature requires xml_dtd support";
        case XML_ERROR_CANT_CHANGE_FEATURE_ONCE_PARSING: return "cannot change setting once parsing has begun";
        case XML_ERROR_UNBOUND_PREFIX: return "unbound prefix";
        case XML_ERROR_UNDECLARING_PREFIX: return "must not undeclare prefix";
        case XML_ERROR_INCOMPLETE_PE: return "incomplete markup in parameter entity";
        case XML_ERROR_XML_DECL: return "xml declaration not well-formed";
        case XML_ERROR_TEXT_DECL: return "text declaration not well-formed";
        case XML_ERROR_PUBLICID: return "illegal character(s) in public id";
        case XML_ERROR_RESERVED_PREFIX_XML: return "reserved prefix (xml) must not be undeclared or bound to another namespace name";
        case XML_ERROR_RESERVED_PREFIX_XMLNS: return "reserved prefix (xmlns) must not be declared or undeclared";
        case XML_ERROR_RESERVED_NAMESPACE_URI: return "prefix must not be bound to one of the reserved namespace names";
        case XML_ERROR_AMPLIFICATION_LIMIT_BREACH: return "limit on input amplification factor (from dtd and entities) breached";
        default: return {};
    }
}

Error syntaxError(unsigned long line, std::string_view reason) {
    return Error(fmt::format("XML syntax error on line {}: {}", line, reason));
}

Error expatError(unsigned long line, XML_Error code) {
    std::string_view reason = expatReason(code);
    if (reason.empty()) return syntaxError(line, fmt::format("error {}", static_cast<int>(code)));
    return syntaxError(line, reason);
}

// The encoding pseudo-attribute of an XML declaration's body (the text
// between "<?xml" and "?>"), or nothing. Malformed bodies are left to the
// parser, which refuses them.
std::optional<std::string_view> declaredEncoding(std::string_view body) {
    std::size_t i = 0;
    auto skipSpace = [&] {
        while (i < body.size() && isXmlSpace(body[i])) ++i;
    };
    for (;;) {
        skipSpace();
        std::size_t nameStart = i;
        while (i < body.size() && !isXmlSpace(body[i]) && body[i] != '=') ++i;
        std::string_view name = body.substr(nameStart, i - nameStart);
        if (name.empty()) return std::nullopt;
        skipSpace();
        if (i >= body.size() || body[i] != '=') return std::nullopt;
        ++i;
        skipSpace();
        if (i >= body.size() || (body[i] != '"' && body[i] != '\'')) return std::nullopt;
        char quote = body[i++];
        std::size_t end = body.find(quote, i);
        if (end == std::string_view::npos) return std::nullopt;
        std::string_view value = body.substr(i, end - i);
        i = end + 1;
        if (name == "encoding") return value;
    }
}

enum class Encoding : std::uint8_t { Utf8, Latin1 };

Result<Encoding> chooseEncoding(std::string_view label, XmlCharsets charsets) {
    std::string_view trimmed = charsets == XmlCharsets::Office ? std::string_view(trimSpace(label)) : label;
    std::string lower = asciiLower(trimmed);
    if (lower == "utf-8") return Encoding::Utf8;
    if (charsets == XmlCharsets::Office) {
        if (lower == "us-ascii") return Encoding::Utf8;
        for (std::string_view latin : {"latin1", "latin-1", "iso-8859-1", "iso-8859-15", "windows-1252"}) {
            if (lower == latin) return Encoding::Latin1;
        }
    }
    return fail(fmt::format("unsupported XML charset {}", quoteText(label)));
}

constexpr std::string_view doctypeOpen = "<!DOCTYPE";

// Expat salts its hash tables against flooding with fresh random bytes for
// every parser, a system call each; one secret salt per process protects as
// well and costs one call in all. Zero, should the call fail, leaves each
// parser to salt itself.
unsigned long processHashSalt() {
    static const unsigned long salt = [] {
        unsigned char bytes[sizeof(unsigned long)];
        if (!randomBytes(bytes)) return 0ul;
        unsigned long s = 0;
        std::memcpy(&s, bytes, sizeof s);
        return s;
    }();
    return salt;
}

}  // namespace

// The reader runs in three phases. Head: the first bytes are gathered until
// the byte-order mark and the XML declaration decide the encoding. Prolog:
// bytes pass through a small scanner that forwards everything to Expat except
// a document type declaration, which it reports as a directive and replaces
// by its line breaks (so Expat's line numbers stay right). Body: from the
// first markup that cannot be part of a prolog on, bytes go straight to Expat.
struct XmlReader::Impl {
    enum class Phase : std::uint8_t { Head, Prolog, Body, Done };
    // Prolog scanner states. Open: after "<", gathering enough bytes to tell a
    // comment, an instruction and a DOCTYPE apart.
    enum class Scan : std::uint8_t { Misc, Open, Instruction, Comment, Doctype };
    // Inside a DOCTYPE: after "<", "<!", "<!-"; inside a comment or an
    // instruction of the internal subset.
    enum class Sub : std::uint8_t { None, Lt, LtBang, LtBangDash, Comment, Instruction };

    XmlHandler handler;
    XmlOptions options;
    XML_Parser parser = nullptr;
    Phase phase = Phase::Head;
    Status result;         // the outcome once the reader has halted
    bool halted = false;   // error or stop: no more tokens
    bool stoppedByHandler = false;
    bool quiet = false;    // the handler wants no more tokens
    bool sawElement = false;
    bool inParse = false;  // inside XML_Parse, where the parser can be stopped
    bool latin1 = false;   // bytes are code points

    std::string head;       // bytes gathered in the head phase
    std::string forward;    // prolog bytes waiting to be passed to Expat
    std::string text;       // character data gathered for the current piece
    std::string held;       // body bytes held back while Expat waits for a token's end
    std::size_t pending = 0;  // bytes of the unfinished token Expat holds
    std::size_t elementDepth = 0;
    std::vector<XmlAttribute> attributes;

    // Prolog scanner.
    Scan scan = Scan::Misc;
    std::string open;        // bytes after "<" not yet classified
    unsigned long line = 1;  // line of the scanner's position
    unsigned long openLine = 1;
    bool lastCR = false;
    int dashes = 0;          // consecutive '-' seen (comment end)
    bool question = false;   // last byte was '?' (instruction end)
    bool sawDoctype = false;
    std::string directive;   // text of the DOCTYPE being scanned
    std::string breaks;      // its line breaks, passed to Expat in its place
    char quote = 0;
    int depth = 0;
    Sub sub = Sub::None;

    Impl(XmlHandler h, XmlOptions o) : handler(h), options(o) {}
    ~Impl() {
        if (parser) XML_ParserFree(parser);
    }

    void halt(Status outcome) {
        halted = true;
        result = std::move(outcome);
    }

    // Errors found inside an Expat callback.
    void abort(Error e) {
        if (halted) return;
        halt(std::move(e));
        if (inParse) XML_StopParser(parser, XML_FALSE);
    }

    void deliver(const XmlToken& t) {
        if (quiet) return;
        const XmlNext next = handler(t);
        if (next == XmlNext::Quiet) {
            // Expat still checks every tag, attribute, namespace binding and
            // reference without handlers; it just has no one to tell.
            quiet = true;
            text.clear();
            if (parser) {
                XML_SetCharacterDataHandler(parser, nullptr);
                XML_SetCdataSectionHandler(parser, nullptr, nullptr);
                XML_SetCommentHandler(parser, nullptr);
                XML_SetProcessingInstructionHandler(parser, nullptr);
            }
            return;
        }
        if (next == XmlNext::Stop) {
            stoppedByHandler = true;
            halt(std::nullopt);
            if (inParse) XML_StopParser(parser, XML_FALSE);
        }
    }

    void flushText() {
        if (text.empty() || halted) return;
        XmlToken t;
        t.kind = XmlTokenKind::Text;
        t.text = text;
        deliver(t);
        text.clear();
    }

    static std::pair<std::string_view, std::string_view> splitName(const XML_Char* name) {
        std::string_view s(name);
        std::size_t sep = s.find(nsSeparator);
        if (sep == std::string_view::npos) return {{}, s};
        return {s.substr(0, sep), s.substr(sep + 1)};
    }

    // ---- Expat callbacks ----

    // Element handlers stay set in quiet mode, only to count the depth: the
    // parser allocates for every open element, so a part of a few megabytes
    // that opens millions of them would take gigabytes.
    static void onStart(void* user, const XML_Char* name, const XML_Char** atts) {
        auto* r = static_cast<Impl*>(user);
        if (r->halted) return;
        if (++r->elementDepth > r->options.depthLimit) {
            r->abort(syntaxError(XML_GetCurrentLineNumber(r->parser), "elements nested too deeply"));
            return;
        }
        if (r->quiet) return;
        r->flushText();
        if (r->halted) return;
        r->sawElement = true;
        r->attributes.clear();
        for (const XML_Char** a = atts; *a; a += 2) {
            auto [space, local] = splitName(a[0]);
            r->attributes.push_back({space, local, std::string_view(a[1])});
        }
        XmlToken t;
        t.kind = XmlTokenKind::StartElement;
        std::tie(t.space, t.local) = splitName(name);
        t.attributes = r->attributes;
        r->deliver(t);
    }

    static void onEnd(void* user, const XML_Char* name) {
        auto* r = static_cast<Impl*>(user);
        if (r->halted) return;
        --r->elementDepth;
        if (r->quiet) return;
        r->flushText();
        if (r->halted) return;
        XmlToken t;
        t.kind = XmlTokenKind::EndElement;
        std::tie(t.space, t.local) = splitName(name);
        r->deliver(t);
    }

    static void onText(void* user, const XML_Char* s, int len) {
        auto* r = static_cast<Impl*>(user);
        if (r->halted) return;
        r->text.append(s, static_cast<std::size_t>(len));
    }

    static void onCdataBoundary(void* user) {
        auto* r = static_cast<Impl*>(user);
        r->flushText();
    }

    static void onComment(void* user, const XML_Char* data) {
        auto* r = static_cast<Impl*>(user);
        if (r->halted) return;
        r->flushText();
        if (r->halted) return;
        XmlToken t;
        t.kind = XmlTokenKind::Comment;
        t.text = data;
        r->deliver(t);
    }

    static void onInstruction(void* user, const XML_Char* target, const XML_Char* data) {
        auto* r = static_cast<Impl*>(user);
        if (r->halted) return;
        r->flushText();
        if (r->halted) return;
        XmlToken t;
        t.kind = XmlTokenKind::ProcInst;
        t.local = target;
        t.text = data;
        r->deliver(t);
    }

    static void onDeclaration(void* user, const XML_Char* version, const XML_Char* /*encoding*/, int /*standalone*/) {
        auto* r = static_cast<Impl*>(user);
        if (version && std::string_view(version) != "1.0") {
            r->abort(syntaxError(XML_GetCurrentLineNumber(r->parser),
                                 fmt::format("unsupported XML version {}", quoteText(version))));
        }
    }

    // The prolog scanner never lets a DOCTYPE through; should one reach the
    // parser anyway, refuse the document rather than let its entities in.
    static void onDoctype(void* user, const XML_Char*, const XML_Char*, const XML_Char*, int) {
        auto* r = static_cast<Impl*>(user);
        r->abort(syntaxError(XML_GetCurrentLineNumber(r->parser), "syntax error"));
    }

    // ---- parser ----

    Status createParser(Encoding encoding) {
        latin1 = encoding == Encoding::Latin1;
        parser = XML_ParserCreateNS(encoding == Encoding::Utf8 ? "UTF-8" : "ISO-8859-1", nsSeparator);
        if (!parser) return Error("XML syntax error on line 1: out of memory");
        if (XML_SetReparseDeferralEnabled) XML_SetReparseDeferralEnabled(parser, XML_FALSE);
        XML_SetHashSalt(parser, processHashSalt());
        XML_SetUserData(parser, this);
        XML_SetElementHandler(parser, onStart, onEnd);
        if (options.text) {
            XML_SetCharacterDataHandler(parser, onText);
            XML_SetCdataSectionHandler(parser, onCdataBoundary, onCdataBoundary);
        }
        XML_SetCommentHandler(parser, onComment);
        XML_SetProcessingInstructionHandler(parser, onInstruction);
        XML_SetXmlDeclHandler(parser, onDeclaration);
        XML_SetStartDoctypeDeclHandler(parser, onDoctype);
        return std::nullopt;
    }

    // Expat re-scans an unfinished token from its first byte on every call, so
    // one long attribute value or comment fed in small slices costs time
    // quadratic in its length. While such a token is pending, input is held
    // back until Expat can be handed at least as much again as it holds; the
    // total re-scanning is then linear.
    void parse(std::string_view bytes, bool final) {
        if (halted) return;
        if (held.empty() && pending <= xmlChunkSize) {
            parseNow(bytes, final);
            return;
        }
        held.append(bytes);
        if (!final && held.size() < pending && pending + held.size() <= options.tokenLimit) return;
        std::string batch = std::move(held);
        held.clear();
        parseNow(batch, false);  // the token's length is checked before the end is declared
        if (final) parseNow({}, true);
    }

    void parseNow(std::string_view bytes, bool final) {
        while (bytes.size() > maxParseCall) {  // Expat takes an int length
            parseNow(bytes.substr(0, maxParseCall), false);
            if (halted) return;
            bytes.remove_prefix(maxParseCall);
        }
        inParse = true;
        XML_Status status = XML_Parse(parser, bytes.data(), static_cast<int>(bytes.size()), final ? XML_TRUE : XML_FALSE);
        inParse = false;
        if (status == XML_STATUS_OK) {
            if (final) {
                flushText();
                if (!halted) halt(std::nullopt);
                return;
            }
            notePendingToken();
            return;
        }
        if (halted) return;  // stopped by the handler, or our own error
        XML_Error code = XML_GetErrorCode(parser);
        if (final && code == XML_ERROR_NO_ELEMENTS && !sawElement) {
            halt(std::nullopt);  // a clean end before any element
            return;
        }
        halt(expatError(XML_GetCurrentLineNumber(parser), code));
    }

    // Expat keeps the unfinished token at the end of its buffer, from the
    // position of the current event on. A token beyond the limit is refused:
    // Expat would otherwise hold all of it, however long the part.
    void notePendingToken() {
        int offset = 0;
        int size = 0;
        if (!XML_GetInputContext(parser, &offset, &size) || size < offset) {
            pending = 0;
            return;
        }
        pending = static_cast<std::size_t>(size - offset);
        if (pending > options.tokenLimit) halt(syntaxError(XML_GetCurrentLineNumber(parser), "token too long"));
    }

    void flushForward() {
        if (forward.empty()) return;
        parse(forward, false);
        forward.clear();
    }

    // ---- head ----

    // Decides the encoding once enough bytes are there (or the input ended),
    // then passes the head on to the prolog scanner.
    void decideHead(bool final) {
        std::string_view h = head;
        auto isPrefixOf = [](std::string_view s, std::string_view of) { return s.size() < of.size() && of.starts_with(s); };
        if (h.starts_with("\xFE\xFF") || h.starts_with("\xFF\xFE")) {
            halt(Error(fmt::format("unsupported XML charset {}", quoteText("utf-16"))));
            return;
        }
        if (!final && (h.empty() || isPrefixOf(h, "\xEF\xBB\xBF") || h == "\xFE" || h == "\xFF")) return;
        std::size_t bom = h.starts_with("\xEF\xBB\xBF") ? 3 : 0;
        std::string_view rest = h.substr(bom);
        Encoding encoding = Encoding::Utf8;
        if (!final && isPrefixOf(rest, "<?xml ")) return;
        if (rest.size() > 5 && rest.starts_with("<?xml") && isXmlSpace(rest[5])) {
            std::size_t end = rest.find("?>", 5);
            if ((end == std::string_view::npos ? rest.size() : end) > declarationLimit) {
                halt(syntaxError(1, "xml declaration not well-formed"));
                return;
            }
            if (end == std::string_view::npos) {
                if (!final) return;
            } else if (auto label = declaredEncoding(rest.substr(5, end - 5))) {
                Result<Encoding> chosen = chooseEncoding(*label, options.charsets);
                if (!chosen) {
                    halt(chosen.error());
                    return;
                }
                encoding = *chosen;
            }
        }
        if (Status st = createParser(encoding)) {
            halt(std::move(st));
            return;
        }
        phase = Phase::Prolog;
        std::string bytes = head.substr(bom);
        head.clear();
        head.shrink_to_fit();
        prolog(bytes);
        return;
    }

    // ---- prolog scanner ----

    void countLine(char c) {
        if (c == '\n') {
            if (!lastCR) ++line;
            lastCR = false;
        } else if (c == '\r') {
            ++line;
            lastCR = true;
        } else {
            lastCR = false;
        }
    }

    void enterBody(std::string_view rest) {
        phase = Phase::Body;
        flushForward();
        parse(rest, false);
    }

    void prolog(std::string_view in) {
        std::size_t i = 0;
        while (i < in.size() && !halted) {
            char c = in[i];
            switch (scan) {
                case Scan::Misc:
                    if (c == '<') {
                        open.assign(1, c);
                        openLine = line;
                        scan = Scan::Open;
                    } else if (isXmlSpace(c)) {
                        forward.push_back(c);
                    } else {
                        enterBody(in.substr(i));  // not a prolog byte: the parser says why
                        return;
                    }
                    break;
                case Scan::Open:
                    open.push_back(c);
                    if (!classifyOpen()) {
                        forward += open;
                        open.clear();
                        enterBody(in.substr(i + 1));
                        return;
                    }
                    break;
                case Scan::Instruction:
                    forward.push_back(c);
                    if (question && c == '>') scan = Scan::Misc;
                    question = c == '?';
                    break;
                case Scan::Comment:
                    forward.push_back(c);
                    if (dashes >= 2 && c == '>') scan = Scan::Misc;
                    dashes = c == '-' ? dashes + 1 : 0;
                    break;
                case Scan::Doctype:
                    doctypeByte(c);
                    break;
            }
            countLine(c);
            ++i;
        }
        if (!halted) flushForward();
    }

    // After "<" and more bytes: true while the bytes may still open a
    // comment, an instruction or a DOCTYPE, false when they open anything
    // else (the root element, or markup the parser will refuse).
    bool classifyOpen() {
        if (open == "<?") {
            forward += open;
            open.clear();
            question = false;
            scan = Scan::Instruction;
            return true;
        }
        if (open == "<!--") {
            forward += open;
            open.clear();
            dashes = 0;
            scan = Scan::Comment;
            return true;
        }
        if (open.size() == doctypeOpen.size() + 1 && open.starts_with(doctypeOpen) && isXmlSpace(open.back())) {
            if (sawDoctype) {
                flushForward();  // what came before is reported first
                if (!halted) halt(syntaxError(openLine, "syntax error"));
                return true;
            }
            sawDoctype = true;
            directive.assign(open, 2);
            breaks.clear();
            if (open.back() == '\n' || open.back() == '\r') breaks.push_back(open.back());
            open.clear();
            quote = 0;
            depth = 0;
            sub = Sub::None;
            scan = Scan::Doctype;
            return true;
        }
        auto isPrefixOf = [&](std::string_view of) { return open.size() <= of.size() && of.starts_with(open); };
        return isPrefixOf("<!--") || isPrefixOf(doctypeOpen);
    }

    // One byte of a DOCTYPE: quoted text, comments and instructions of the
    // internal subset are passed over; angle brackets of declarations nest.
    void doctypeByte(char c) {
        if (c == '\n' || c == '\r') breaks.push_back(c);
        switch (sub) {
            case Sub::Comment:
                if (dashes >= 2 && c == '>') sub = Sub::None;
                dashes = c == '-' ? dashes + 1 : 0;
                appendDirective(c);
                return;
            case Sub::Instruction:
                if (question && c == '>') sub = Sub::None;
                question = c == '?';
                appendDirective(c);
                return;
            case Sub::Lt:
                if (c == '?') {
                    --depth;  // the "<" opened an instruction, not a declaration
                    sub = Sub::Instruction;
                    question = false;
                    appendDirective(c);
                    return;
                }
                sub = c == '!' ? Sub::LtBang : Sub::None;
                if (sub == Sub::LtBang) {
                    appendDirective(c);
                    return;
                }
                break;
            case Sub::LtBang:
            case Sub::LtBangDash:
                if (c == '-') {
                    if (sub == Sub::LtBangDash) {
                        --depth;  // "<!--" opened a comment
                        sub = Sub::Comment;
                        dashes = 0;
                    } else {
                        sub = Sub::LtBangDash;
                    }
                    appendDirective(c);
                    return;
                }
                sub = Sub::None;
                break;
            case Sub::None:
                break;
        }
        if (quote != 0) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '<') {
            ++depth;
            sub = Sub::Lt;
        } else if (c == '>') {
            if (depth == 0) {
                endDoctype();
                return;
            }
            --depth;
        }
        appendDirective(c);
    }

    // Directive text is UTF-8 like every other token's.
    void appendDirective(char c) {
        if (directive.size() >= directiveTextLimit) return;
        if (latin1 && static_cast<unsigned char>(c) >= 0x80) {
            appendUTF8(directive, static_cast<unsigned char>(c));
        } else {
            directive.push_back(c);
        }
    }

    void endDoctype() {
        scan = Scan::Misc;
        flushForward();
        if (halted) return;
        XmlToken t;
        t.kind = XmlTokenKind::Directive;
        t.text = directive;
        deliver(t);
        // Expat sees the declaration's line breaks in its place, or one space
        // so that a later XML declaration is still out of place.
        forward += breaks.empty() ? std::string(" ") : breaks;
        directive.clear();
        directive.shrink_to_fit();
    }

    // ---- feeding ----

    Status feed(std::string_view bytes) {
        if (halted) return result;
        switch (phase) {
            case Phase::Head:
                head.append(bytes);
                decideHead(false);
                break;
            case Phase::Prolog:
                prolog(bytes);
                break;
            case Phase::Body:
                parse(bytes, false);
                break;
            case Phase::Done:
                break;
        }
        return halted ? result : std::nullopt;
    }

    Status finish() {
        if (halted) return result;
        if (phase == Phase::Head) decideHead(true);
        if (halted) return result;
        if (phase == Phase::Prolog) {
            if (scan == Scan::Doctype) {
                halt(syntaxError(openLine, "unclosed token"));
                return result;
            }
            forward += open;  // an unfinished "<...": the parser reports it
            open.clear();
            flushForward();
        }
        phase = Phase::Done;
        parse({}, true);
        return result;
    }
};

XmlReader::XmlReader(XmlHandler handler, XmlOptions options) : impl_(std::make_unique<Impl>(handler, options)) {}
XmlReader::~XmlReader() = default;

Status XmlReader::feed(std::string_view bytes) { return impl_->feed(bytes); }
Status XmlReader::finish() { return impl_->finish(); }
bool XmlReader::stopped() const { return impl_->stoppedByHandler; }

Status scanXML(std::string_view data, XmlHandler handler, XmlOptions options) {
    XmlReader reader(handler, options);
    while (!data.empty()) {
        std::size_t n = std::min(data.size(), xmlChunkSize);
        if (Status st = reader.feed(data.substr(0, n))) return st;
        if (reader.stopped()) return std::nullopt;
        data.remove_prefix(n);
    }
    return reader.finish();
}

Status scanXMLStream(XmlSource source, XmlHandler handler, XmlOptions options) {
    XmlReader reader(handler, options);
    // Left uninitialised: it is only ever read up to what the source filled.
    auto buffer = std::make_unique_for_overwrite<char[]>(xmlChunkSize);
    for (;;) {
        Result<std::size_t> n = source(std::span<char>(buffer.get(), xmlChunkSize));
        if (!n) return n.error();
        if (*n == 0) return reader.finish();
        if (Status st = reader.feed(std::string_view(buffer.get(), *n))) return st;
        if (reader.stopped()) return std::nullopt;
    }
}

}  // namespace blandify
