#include "engine/ooxml/privacy_scrub.hpp"

#include <re2/re2.h>

#include <array>
#include <set>
#include <utility>

#include "engine/ooxml/entries.hpp"
#include "engine/ooxml/package_check.hpp"
#include "engine/ooxml/residual.hpp"
#include "engine/presets.hpp"
#include "util/paths.hpp"
#include "util/text.hpp"

namespace blandify {

namespace {

// Prefixes of a name value, lower case, that editing services give shapes and
// objects ("Google Shape;55;p13").
constexpr std::array<std::string_view, 5> shapeNameFingerprints = {
    "google shape;", "google ", "canva ", "canva.com", "designed in canva",
};

// Markers, lower case, looked for anywhere in an extension element.
constexpr std::array<std::string_view, 5> extensionURIFingerprints = {
    "uri=\"google",
    "uri=\"http://customooxmlschemas.google.com",
    "uri=\"https://customooxmlschemas.google.com",
    "uri=\"canva",
    "uri=\"https://www.canva.com",
};

// Parts are bytes: Latin-1 mode lets a pattern step over any byte, where
// UTF-8 mode would silently skip invalid sequences.
RE2::Options byteOptions() {
    RE2::Options options;
    options.set_encoding(RE2::Options::EncodingLatin1);
    options.set_log_errors(false);
    return options;
}

const RE2& nameAttributePattern() {
    static const RE2 re("name=\"[^\"<>]*\"", byteOptions());
    return re;
}

const RE2& extStartPattern() {
    static const RE2 re("<(?:[A-Za-z0-9_]+:)?ext\\b", byteOptions());
    return re;
}

const RE2& uriAttributePattern() {
    static const RE2 re("uri=\"[^\"]*\"", byteOptions());
    return re;
}

const RE2& commentAnchorPattern() {
    static const RE2 re("<(?:[A-Za-z0-9_]+:)?(?:commentRangeStart|commentRangeEnd|commentReference)\\b",
                        byteOptions());
    return re;
}

const RE2& overridePattern() {
    static const RE2 re("<Override\\b", byteOptions());
    return re;
}

const RE2& relationshipPattern() {
    static const RE2 re("<Relationship\\b", byteOptions());
    return re;
}

struct Match {
    std::size_t begin;
    std::size_t end;
};

// Every non-overlapping match of re in data, left to right.
std::vector<Match> findAll(const RE2& re, std::string_view data) {
    std::vector<Match> out;
    re2::StringPiece text(data.data(), data.size());
    re2::StringPiece m;
    std::size_t pos = 0;
    while (pos <= data.size() && re.Match(text, pos, data.size(), RE2::UNANCHORED, &m, 1)) {
        auto begin = static_cast<std::size_t>(m.data() - data.data());
        out.push_back({begin, begin + m.size()});
        pos = m.empty() ? begin + 1 : begin + m.size();
    }
    return out;
}

bool isXMLSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Walks a part from left to right and says where each position lies, so that
// a pattern's match is only trusted where it means what it looks like.
class MarkupCursor {
public:
    enum class Where { Text, StartTag, Other };

    explicit MarkupCursor(std::string_view data) : data_(data) {}

    // Where position p lies; p never decreases between calls.
    Where at(std::size_t p) {
        while (pos_ < p) step(p);
        return where_;
    }
    // The start of the tag the last position lies in.
    std::size_t tagStart() const { return tagStart_; }

private:
    enum class State { Text, StartTag, EndTag, Quote, Comment, CData, Instruction, Declaration };

    void step(std::size_t limit) {
        switch (state_) {
            case State::Text: {
                auto lt = data_.find('<', pos_);
                if (lt == std::string_view::npos || lt >= limit) {
                    pos_ = limit;
                    return;
                }
                openMarkup(lt);
                return;
            }
            case State::StartTag:
            case State::EndTag: {
                auto next = data_.find_first_of(state_ == State::StartTag ? "\"'>" : ">", pos_);
                if (next == std::string_view::npos || next >= limit) {
                    pos_ = limit;
                    return;
                }
                if (data_[next] == '>') {
                    enter(State::Text, next + 1);
                } else {
                    quote_ = data_[next];
                    enter(State::Quote, next + 1);
                }
                return;
            }
            case State::Quote: {
                auto close = data_.find(quote_, pos_);
                if (close == std::string_view::npos || close >= limit) {
                    pos_ = limit;
                    return;
                }
                enter(State::StartTag, close + 1);
                return;
            }
            case State::Comment: skipTo("-->", limit); return;
            case State::CData: skipTo("]]>", limit); return;
            case State::Instruction: skipTo("?>", limit); return;
            case State::Declaration: skipTo(">", limit); return;
        }
    }

    void openMarkup(std::size_t lt) {
        auto rest = data_.substr(lt);
        tagStart_ = lt;
        if (rest.starts_with("<!--")) return enter(State::Comment, lt + 4);
        if (rest.starts_with("<![CDATA[")) return enter(State::CData, lt + 9);
        if (rest.starts_with("<?")) return enter(State::Instruction, lt + 2);
        if (rest.starts_with("<!")) return enter(State::Declaration, lt + 2);
        if (rest.starts_with("</")) return enter(State::EndTag, lt + 2);
        enter(State::StartTag, lt + 1);
    }

    void skipTo(std::string_view end, std::size_t limit) {
        auto found = data_.find(end, searchFrom_);
        if (found == std::string_view::npos || found + end.size() > limit) {
            // A terminator that straddles limit is searched for again from its start.
            if (found != std::string_view::npos) searchFrom_ = found;
            pos_ = limit;
            return;
        }
        enter(State::Text, found + end.size());
    }

    void enter(State s, std::size_t p) {
        state_ = s;
        pos_ = p;
        searchFrom_ = p;
        where_ = s == State::Text ? Where::Text : s == State::StartTag ? Where::StartTag : Where::Other;
    }

    std::string_view data_;
    std::size_t pos_ = 0;
    std::size_t searchFrom_ = 0;
    std::size_t tagStart_ = 0;
    char quote_ = '"';
    State state_ = State::Text;
    Where where_ = Where::Text;
};

// The qualified name of the element whose start tag begins at lt.
std::string_view elementName(std::string_view data, std::size_t lt) {
    std::size_t i = lt + 1;
    while (i < data.size() && !isXMLSpace(data[i]) && data[i] != '/' && data[i] != '>') ++i;
    return data.substr(lt + 1, i - lt - 1);
}

std::string_view localName(std::string_view qname) {
    auto colon = qname.find(':');
    return colon == std::string_view::npos ? qname : qname.substr(colon + 1);
}

constexpr auto npos = std::string_view::npos;

// One past the ">" that ends the tag whose name starts at i, quoted
// attribute values skipped (they may hold ">"); npos when it never ends.
std::size_t tagEnd(std::string_view data, std::size_t i) {
    while (i < data.size()) {
        auto next = data.find_first_of("\"'>", i);
        if (next == npos) return npos;
        if (data[next] == '>') return next + 1;
        auto close = data.find(data[next], next + 1);
        if (close == npos) return npos;
        i = close + 1;
    }
    return npos;
}

struct ElementSpan {
    std::size_t begin;
    std::size_t startTagEnd;
    std::size_t end;
};

// The element whose start tag begins at lt, when it holds nothing but white
// space: self-closing, or closed by its own end tag right after.
std::optional<ElementSpan> emptyElementAt(std::string_view data, std::size_t lt) {
    const auto qname = elementName(data, lt);
    const auto startEnd = tagEnd(data, lt + 1 + qname.size());
    if (qname.empty() || startEnd == npos) return std::nullopt;
    if (data[startEnd - 2] == '/') return ElementSpan{lt, startEnd, startEnd};
    std::size_t i = startEnd;
    while (i < data.size() && isXMLSpace(data[i])) ++i;
    if (data.substr(i, 2) != "</" || data.substr(i + 2, qname.size()) != qname) return std::nullopt;
    i += 2 + qname.size();
    while (i < data.size() && isXMLSpace(data[i])) ++i;
    if (i >= data.size() || data[i] != '>') return std::nullopt;
    return ElementSpan{lt, startEnd, i + 1};
}

// The elements that a pattern's match opens in text (not inside a comment,
// section or tag) and that hold nothing but white space.
template <typename Keep>
std::vector<ElementSpan> emptyElements(const RE2& opener, std::string_view data, Keep keep) {
    std::vector<ElementSpan> out;
    MarkupCursor cursor(data);
    std::size_t resumeAt = 0;
    for (const Match& m : findAll(opener, data)) {
        if (m.begin < resumeAt || cursor.at(m.begin) != MarkupCursor::Where::Text) continue;
        auto span = emptyElementAt(data, m.begin);
        if (!span || !keep(data.substr(span->begin, span->startTagEnd - span->begin))) continue;
        out.push_back(*span);
        resumeAt = span->end;
    }
    return out;
}

bool hasShapeNameFingerprint(std::string_view value) {
    const std::string lower = toLower(value);
    for (auto prefix : shapeNameFingerprints)
        if (lower.starts_with(prefix)) return true;
    return false;
}

// Names in a workbook that formulas refer to ('Google Forecast'!A1,
// Table1[Revenue], a defined name): renaming one breaks every formula that
// uses it, so a fingerprint in them is warned about, never scrubbed.
struct FormulaNamedElement {
    std::string_view local;
    std::string_view label;
};
constexpr std::array<FormulaNamedElement, 4> formulaNamedElements = {{
    {"sheet", "Sheet name"},
    {"definedName", "Defined name"},
    {"table", "Table name"},
    {"tableColumn", "Table column name"},
}};

std::optional<std::string_view> formulaNameLabel(std::string_view element) {
    for (const auto& named : formulaNamedElements)
        if (localName(element) == named.local) return named.label;
    return std::nullopt;
}

bool isWorkbookPart(std::string_view partName) { return toLower(partName).starts_with("xl/"); }

std::string decodeReferences(std::string_view raw);

std::string keptNameWarning(std::string_view label, std::string_view rawValue, std::string_view partName) {
    return std::string(label) + " " + quoteText(decodeReferences(rawValue)) + " still contains a generator term (" +
           std::string(partName) + "). Blandify leaves it as it is because formulas refer to it by name.";
}

std::string scrubShapeNames(std::string_view data, std::string_view partName, std::vector<std::string>& warnings) {
    const bool workbook = isWorkbookPart(partName);
    MarkupCursor cursor(data);
    std::string out;
    std::size_t copied = 0;
    for (const Match& m : findAll(nameAttributePattern(), data)) {
        if (cursor.at(m.begin) != MarkupCursor::Where::StartTag) continue;
        auto value = data.substr(m.begin + 6, m.end - m.begin - 7);
        if (!hasShapeNameFingerprint(value)) continue;
        if (auto label = workbook ? formulaNameLabel(elementName(data, cursor.tagStart())) : std::nullopt) {
            warnings.push_back(keptNameWarning(*label, value, partName));
            continue;
        }
        if (out.empty()) out.reserve(data.size());
        out.append(data.substr(copied, m.begin + 6 - copied));
        out += "Shape";
        copied = m.end - 1;
    }
    if (copied == 0) return std::string(data);
    out.append(data.substr(copied));
    return out;
}

// One past the end tag that closes the element named qname whose start tag
// ends at pos, walking every tag in between (comments, sections and
// instructions skipped, nesting of the same name followed); npos when the
// element is never closed.
std::size_t matchingEnd(std::string_view data, std::string_view qname, std::size_t pos) {
    std::size_t depth = 1;
    while (true) {
        auto lt = data.find('<', pos);
        if (lt == npos) return npos;
        auto rest = data.substr(lt);
        std::string_view terminator;
        if (rest.starts_with("<!--")) terminator = "-->";
        else if (rest.starts_with("<![CDATA[")) terminator = "]]>";
        else if (rest.starts_with("<?")) terminator = "?>";
        else if (rest.starts_with("<!")) terminator = ">";
        if (!terminator.empty()) {
            auto end = data.find(terminator, lt + 2);
            if (end == npos) return npos;
            pos = end + terminator.size();
            continue;
        }
        const bool closing = rest.starts_with("</");
        const auto name = elementName(data, closing ? lt + 1 : lt);
        const auto end = tagEnd(data, lt + (closing ? 2 : 1) + name.size());
        if (end == npos) return npos;
        if (name == qname) {
            if (closing && --depth == 0) return end;
            if (!closing && data[end - 2] != '/') ++depth;
        }
        pos = end;
    }
}

bool hasExtensionFingerprint(std::string_view element) {
    const std::string lower = asciiLower(element);
    for (auto marker : extensionURIFingerprints)
        if (lower.find(marker) != std::string::npos) return true;
    return false;
}

std::string removeFingerprintExtensions(std::string_view data) {
    std::string out;
    std::size_t copied = 0;
    std::size_t resumeAt = 0;  // matches before this lie inside an element already judged
    std::set<std::string, std::less<>> unclosed;
    MarkupCursor cursor(data);
    for (const Match& m : findAll(extStartPattern(), data)) {
        if (m.begin < resumeAt || cursor.at(m.begin) != MarkupCursor::Where::Text) continue;
        const auto qname = elementName(data, m.begin);
        const auto startEnd = tagEnd(data, m.begin + 1 + qname.size());
        if (startEnd == npos) break;
        auto tag = data.substr(m.begin, startEnd - m.begin);
        if (!RE2::PartialMatch(re2::StringPiece(tag.data(), tag.size()), uriAttributePattern())) continue;
        std::size_t end = startEnd;
        if (tag[tag.size() - 2] != '/') {
            if (unclosed.contains(qname)) continue;
            end = matchingEnd(data, qname, startEnd);
            if (end == npos) {
                // No end tag follows, so none will for a later one either.
                unclosed.emplace(qname);
                continue;
            }
        }
        resumeAt = end;
        if (!hasExtensionFingerprint(data.substr(m.begin, end - m.begin))) continue;
        if (out.empty()) out.reserve(data.size());
        out.append(data.substr(copied, m.begin - copied));
        copied = end;
    }
    if (copied == 0) return std::string(data);
    out.append(data.substr(copied));
    return out;
}

// Copies data without the given elements (sorted, not overlapping).
std::string withoutSpans(std::string_view data, const std::vector<ElementSpan>& spans) {
    if (spans.empty()) return std::string(data);
    std::string out;
    out.reserve(data.size());
    std::size_t copied = 0;
    for (const ElementSpan& m : spans) {
        out.append(data.substr(copied, m.begin - copied));
        copied = m.end;
    }
    out.append(data.substr(copied));
    return out;
}

// Word's anchors of comments (range marks and reference marks), which point
// into the comments part that the privacy preset leaves out. A reader that
// meets one without that part may refuse the whole document.
std::string removeCommentAnchors(std::string_view data) {
    return withoutSpans(data, emptyElements(commentAnchorPattern(), data, [](std::string_view) { return true; }));
}

// The raw value of the attribute named exactly name in one tag, or none.
std::optional<std::string_view> tagAttribute(std::string_view tag, std::string_view name) {
    std::size_t i = 1;
    while (i < tag.size() && !isXMLSpace(tag[i]) && tag[i] != '/' && tag[i] != '>') ++i;
    while (i < tag.size()) {
        while (i < tag.size() && isXMLSpace(tag[i])) ++i;
        std::size_t nameStart = i;
        while (i < tag.size() && tag[i] != '=' && !isXMLSpace(tag[i]) && tag[i] != '/' && tag[i] != '>') ++i;
        auto attr = tag.substr(nameStart, i - nameStart);
        while (i < tag.size() && isXMLSpace(tag[i])) ++i;
        if (attr.empty() || i >= tag.size() || tag[i] != '=') return std::nullopt;
        ++i;
        while (i < tag.size() && isXMLSpace(tag[i])) ++i;
        if (i >= tag.size() || (tag[i] != '"' && tag[i] != '\'')) return std::nullopt;
        char q = tag[i++];
        auto close = tag.find(q, i);
        if (close == std::string_view::npos) return std::nullopt;
        if (attr == name) return tag.substr(i, close - i);
        i = close + 1;
    }
    return std::nullopt;
}

// Attribute text with the predefined entities and character references
// replaced; anything else is kept as written.
std::string decodeReferences(std::string_view raw) {
    std::string out;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '&') {
            out += raw[i];
            continue;
        }
        auto semi = raw.find(';', i);
        if (semi == std::string_view::npos) {
            out.append(raw.substr(i));
            break;
        }
        auto ref = raw.substr(i + 1, semi - i - 1);
        static constexpr std::array<std::pair<std::string_view, char>, 5> named = {
            {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}}};
        bool done = false;
        for (auto [n, c] : named)
            if (ref == n) {
                out += c;
                done = true;
            }
        if (!done && ref.size() > 1 && ref[0] == '#') {
            bool hex = ref[1] == 'x';
            auto digits = ref.substr(hex ? 2 : 1);
            char32_t cp = 0;
            bool ok = !digits.empty() && digits.size() <= 8;
            for (char d : digits) {
                int v = d >= '0' && d <= '9' ? d - '0'
                        : hex && d >= 'a' && d <= 'f' ? d - 'a' + 10
                        : hex && d >= 'A' && d <= 'F' ? d - 'A' + 10
                                                       : -1;
                if (v < 0) ok = false;
                cp = cp * (hex ? 16 : 10) + static_cast<char32_t>(v < 0 ? 0 : v);
            }
            if (ok && cp <= 0x10FFFF) {
                appendUTF8(out, cp);
                done = true;
            }
        }
        if (!done) {
            out.append(raw.substr(i, semi - i + 1));
        }
        i = semi;
    }
    return out;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string percentDecode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

bool hasScheme(std::string_view s) {
    if (s.empty() || !((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'))) return false;
    for (char c : s.substr(1)) {
        if (c == ':') return true;
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                  c == '-' || c == '.';
        if (!ok) return false;
    }
    return false;
}

// base + "/" + target with dot segments resolved, or none above the root.
std::optional<std::string> joinSegments(std::string_view base, std::string_view path) {
    std::vector<std::string_view> segments;
    auto push = [&](std::string_view text) {
        std::size_t start = 0;
        while (start <= text.size()) {
            auto slash = text.find('/', start);
            auto seg = text.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
            if (seg == "..") {
                if (segments.empty()) return false;
                segments.pop_back();
            } else if (!seg.empty() && seg != ".") {
                segments.push_back(seg);
            }
            if (slash == std::string_view::npos) break;
            start = slash + 1;
        }
        return true;
    };
    if (!push(base) || !push(path) || segments.empty()) return std::nullopt;
    std::string out;
    for (auto seg : segments) {
        if (!out.empty()) out += '/';
        out += seg;
    }
    return out;
}

// An internal target joined to base with dot segments resolved and any
// fragment dropped, escapes kept; none for external or escaping targets.
std::optional<std::string> joinTarget(std::string_view base, std::string_view target) {
    auto hash = target.find('#');
    if (hash != std::string_view::npos) target = target.substr(0, hash);
    if (target.empty() || hasScheme(target) || target.starts_with("//")) return std::nullopt;
    return target.starts_with('/') ? joinSegments("", target) : joinSegments(base, target);
}

std::set<std::string> lowerNames(const DroppedParts& dropped) {
    std::set<std::string> out;
    for (const auto& [name, label] : dropped) out.insert(asciiLower(name));
    return out;
}

}  // namespace

std::optional<std::string> dropForPrivacy(std::string_view name, const BatchRequest& request) {
    if (!isPrivacyPreset(request.preset)) return std::nullopt;
    if (auto label = unhandledOOXMLMetadataPart(name)) return std::string(*label);
    const std::string lower = toLower(name);
    if (lower.starts_with("docprops/thumbnail")) return "Package thumbnail";
    if (lower == "ppt/metadata" || lower == "xl/metadata" || lower == "word/metadata")
        return "Generator roundtrip metadata";
    return std::nullopt;
}

std::optional<std::string> dropWithDescribedPart(std::string_view name, const DroppedParts& dropped) {
    if (dropped.empty() || !name.ends_with(".rels")) return std::nullopt;
    auto slash = name.rfind('/');
    if (slash == std::string_view::npos) return std::nullopt;
    auto folder = name.substr(0, slash);
    auto file = name.substr(slash + 1, name.size() - slash - 1 - 5);
    std::string described;
    if (folder == "_rels") {
        described = std::string(file);
    } else if (folder.ends_with("/_rels")) {
        described = std::string(folder.substr(0, folder.size() - 6)) + "/" + std::string(file);
    } else {
        return std::nullopt;
    }
    auto it = dropped.find(described);
    if (it == dropped.end()) return std::nullopt;
    return it->second;
}

bool shouldScrubBodyForPrivacy(std::string_view name, const BatchRequest& request) {
    if (!isPrivacyPreset(request.preset)) return false;
    const std::string lower = toLower(name);
    return lower.ends_with(".xml") &&
           (lower.starts_with("ppt/") || lower.starts_with("word/") || lower.starts_with("xl/"));
}

ScrubResult scrubGeneratorFingerprints(std::string_view data, std::string_view partName) {
    ScrubResult result;
    if (data.empty()) return result;
    std::string named = scrubShapeNames(data, partName, result.warnings);
    result.text = removeFingerprintExtensions(named);
    return result;
}

Result<ScrubResult> scrubPartForPrivacy(std::string_view name, std::string_view data) {
    ScrubResult result = scrubGeneratorFingerprints(data, name);
    if (toLower(name).starts_with("word/")) result.text = removeCommentAnchors(result.text);
    if (result.text != data)
        if (auto err = validateXML(result.text))
            return fail(wrap("validate Office package: " + std::string(name) + " is not valid XML after scrubbing",
                             *err));
    return result;
}

std::string removeContentTypesOverridesFor(std::string_view data, const DroppedParts& dropped) {
    if (dropped.empty()) return std::string(data);
    const auto names = lowerNames(dropped);
    return withoutSpans(data, emptyElements(overridePattern(), data, [&](std::string_view tag) {
        auto partName = tagAttribute(tag, "PartName");
        return partName && partName->starts_with('/') &&
               names.contains(asciiLower(decodeReferences(partName->substr(1))));
    }));
}

std::string relsBaseDir(std::string_view name) {
    std::string path(name);
    for (char& c : path)
        if (c == '\\') c = '/';
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return "";
    std::string folder = path.substr(0, slash);
    if (folder == "_rels") return "";
    if (!folder.ends_with("/_rels")) return "";
    return folder.substr(0, folder.size() - 6);
}

std::optional<std::string> resolveRelationshipTarget(std::string_view base, std::string_view target) {
    auto joined = joinTarget(base, target);
    if (!joined) return std::nullopt;
    return percentDecode(*joined);
}

std::string removeRelationshipsForTargets(std::string_view data, std::string_view relsName,
                                          const DroppedParts& dropped) {
    if (dropped.empty()) return std::string(data);
    const auto names = lowerNames(dropped);
    const std::string base = relsBaseDir(relsName);
    return withoutSpans(data, emptyElements(relationshipPattern(), data, [&](std::string_view tag) {
        auto mode = tagAttribute(tag, "TargetMode");
        if (mode && asciiLower(trimSpace(decodeReferences(*mode))) == "external") return false;
        auto target = tagAttribute(tag, "Target");
        if (!target) return false;
        auto joined = joinTarget(base, decodeReferences(*target));
        // An entry may store its name with the escapes or without them.
        return joined && (names.contains(asciiLower(percentDecode(*joined))) || names.contains(asciiLower(*joined)));
    }));
}

}  // namespace blandify
