/*
 * Reads and edits XML as raw bytes, without building a tree: it splits start tags, decodes
 * references, finds where elements end and cuts spans out. emptyElements ties the parts together:
 * findAll proposes openers by pattern, a MarkupCursor rejects those that do not begin in plain
 * text, and emptyElementAt measures the rest. The spans come out ascending and disjoint, as
 * withoutSpans needs them. Positions are byte offsets, and returned string views borrow from the
 * data passed in, which must outlive them.
 */
#include "engine/ooxml/markup.hpp"

#include <re2/re2.h>

#include <array>
#include <memory>
#include <utility>

#include "util/text.hpp"

namespace blandify {

namespace {

constexpr auto npos = std::string_view::npos;

std::size_t skipSpace(std::string_view text, std::size_t i) {
    while (i < text.size() && isXmlSpace(text[i])) ++i;
    return i;
}

// The element whose start tag begins at lt, when it holds nothing but white
// space: self-closing, or closed by its own end tag right after.
std::optional<ElementSpan> emptyElementAt(std::string_view data, std::size_t lt) {
    const auto qname = elementNameAt(data, lt);
    const auto startEnd = tagEnd(data, lt + 1 + qname.size());
    if (qname.empty() || startEnd == npos) return std::nullopt;
    // With a name present, startEnd - 2 is never before the name. A self-closing element has no
    // separate end tag, so startTagEnd and end coincide.
    if (data[startEnd - 2] == '/') return ElementSpan{lt, startEnd, startEnd};
    std::size_t i = skipSpace(data, startEnd);
    // This compares only a prefix: for the name a, the end tag </ab> passes here and fails below,
    // where b stands in place of the closing bracket.
    if (data.substr(i, 2) != "</" || data.substr(i + 2, qname.size()) != qname) return std::nullopt;
    i = skipSpace(data, i + 2 + qname.size());
    if (i >= data.size() || data[i] != '>') return std::nullopt;
    return ElementSpan{lt, startEnd, i + 1};
}

// The character a reference names ("amp", "#233", "#xE9") appended to out;
// false, with out unchanged, for any other reference.
bool appendReference(std::string& out, std::string_view ref) {
    static constexpr std::array<std::pair<std::string_view, char>, 5> named = {
        {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}}};
    for (auto [n, c] : named)
        if (ref == n) {
            out += c;
            return true;
        }
    if (ref.size() <= 1 || ref[0] != '#') return false;
    const bool hex = ref[1] == 'x';
    const auto digits = ref.substr(hex ? 2 : 1);
    char32_t cp = 0;
    // Eight digits at most, so the value fits 32 bits even in hex (0xFFFFFFFF). "#xE9" gives 14 *
    // 16 + 9 = 233; "#x" has no digits and fails.
    bool ok = !digits.empty() && digits.size() <= 8;
    for (char d : digits) {
        int v = d >= '0' && d <= '9' ? d - '0'
                : hex && d >= 'a' && d <= 'f' ? d - 'a' + 10
                : hex && d >= 'A' && d <= 'F' ? d - 'A' + 10
                                               : -1;
        if (v < 0) ok = false;
        cp = cp * (hex ? 16 : 10) + static_cast<char32_t>(v < 0 ? 0 : v);
    }
    if (!ok || cp > 0x10FFFF) return false;
    appendUTF8(out, cp);
    return true;
}

}  // namespace

std::string_view elementNameAt(std::string_view data, std::size_t lt) {
    // lt must index the opening bracket. At an end tag the result is empty, because the slash
    // stops the scan; matchingEnd passes the slash's own position to get the name.
    std::size_t i = lt + 1;
    while (i < data.size() && !isXmlSpace(data[i]) && data[i] != '/' && data[i] != '>') ++i;
    return data.substr(lt + 1, i - lt - 1);
}

std::string_view localName(std::string_view qname) {
    auto colon = qname.find(':');
    return colon == npos ? qname : qname.substr(colon + 1);
}

std::size_t tagEnd(std::string_view data, std::size_t i) {
    // Start outside a quoted value. Quoted stretches are jumped over, so a bracket in a value does
    // not end the tag: for a="x>y"> from 0, the quotes span 2 to 6, the bracket is at 7 and the
    // result is 8.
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

StartTag readStartTag(std::string_view text, std::size_t lt) {
    StartTag tag;
    tag.name = elementNameAt(text, lt);
    std::size_t i = lt + 1 + tag.name.size();
    for (;;) {
        i = skipSpace(text, i);
        // Whenever the text breaks off or is malformed, the attributes read so far are returned
        // and tag.end is left unset.
        if (i >= text.size()) return tag;
        if (text[i] == '>' || text.substr(i, 2) == "/>") {
            tag.end = i + (text[i] == '>' ? 1 : 2);
            return tag;
        }
        const std::size_t nameStart = i;
        while (i < text.size() && text[i] != '=' && !isXmlSpace(text[i]) && text[i] != '/' && text[i] != '>') ++i;
        const std::string_view name = text.substr(nameStart, i - nameStart);
        i = skipSpace(text, i);
        if (name.empty() || i >= text.size() || text[i] != '=') return tag;
        i = skipSpace(text, i + 1);
        if (i >= text.size() || (text[i] != '"' && text[i] != '\'')) return tag;
        const char quote = text[i++];
        const std::size_t close = text.find(quote, i);
        if (close == npos) return tag;
        // The offsets enclose the value without its quotes, and its references are still encoded.
        tag.attributes.push_back({name, i, close});
        i = close + 1;
    }
}

std::optional<std::string_view> attributeValue(std::string_view tag, std::string_view name) {
    // Names compare with their prefix, and the first match wins. The value is raw; pass it through
    // decodeReferences before using it as text.
    for (const TagAttribute& a : readStartTag(tag, 0).attributes)
        if (a.name == name) return tag.substr(a.valueStart, a.valueEnd - a.valueStart);
    return std::nullopt;
}

std::string decodeReferences(std::string_view raw) {
    std::string out;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '&') {
            out += raw[i];
            continue;
        }
        auto semi = raw.find(';', i);
        if (semi == npos) {
            out.append(raw.substr(i));
            break;
        }
        // One pass only: in "&amp;lt;" the first reference becomes an ampersand and "lt;" is
        // copied after it, giving "&lt;" and not a bracket. Unknown references stay as written.
        if (!appendReference(out, raw.substr(i + 1, semi - i - 1))) out.append(raw.substr(i, semi - i + 1));
        i = semi;
    }
    return out;
}

std::unique_ptr<re2::RE2> bytePattern(const std::string& pattern) {
    RE2::Options options;
    // Latin-1 makes each byte one character, so matches are byte offsets and data that is not
    // valid UTF-8 can still be searched. With logging off, a bad pattern shows only through ok().
    options.set_encoding(RE2::Options::EncodingLatin1);
    options.set_log_errors(false);
    return std::make_unique<RE2>(pattern, options);
}

std::vector<Match> findAll(const re2::RE2& re, std::string_view data) {
    std::vector<Match> out;
    re2::StringPiece text(data.data(), data.size());
    re2::StringPiece m;
    std::size_t pos = 0;
    while (pos <= data.size() && re.Match(text, pos, data.size(), RE2::UNANCHORED, &m, 1)) {
        auto begin = static_cast<std::size_t>(m.data() - data.data());
        out.push_back({begin, begin + m.size()});
        // An empty match moves on by one byte; otherwise the same position would match forever.
        pos = m.empty() ? begin + 1 : begin + m.size();
    }
    return out;
}

// The cursor only moves forward, so ask for positions in ascending order; an earlier one gets the
// answer for where the cursor already stands.
MarkupCursor::Where MarkupCursor::at(std::size_t p) {
    while (pos_ < p) step(p);
    return where_;
}

void MarkupCursor::step(std::size_t limit) {
    switch (state_) {
        case State::Text: {
            auto lt = data_.find('<', pos_);
            // Markup that begins exactly at limit is not opened yet, so at() reports Text for the
            // bracket of a tag. emptyElements depends on this.
            if (lt == npos || lt >= limit) {
                pos_ = limit;
                return;
            }
            openMarkup(lt);
            return;
        }
        case State::StartTag:
        case State::EndTag: {
            // Only start tags have quoted values. Inside one where_ is Other, so StartTag means
            // the tag outside its values.
            auto next = data_.find_first_of(state_ == State::StartTag ? "\"'>" : ">", pos_);
            if (next == npos || next >= limit) {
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
            if (close == npos || close >= limit) {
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

void MarkupCursor::openMarkup(std::size_t lt) {
    auto rest = data_.substr(lt);
    tagStart_ = lt;
    // The longer openers are tested first, since "<!" would also match comments and CDATA sections
    // and end them at the first bracket.
    if (rest.starts_with("<!--")) return enter(State::Comment, lt + 4);
    if (rest.starts_with("<![CDATA[")) return enter(State::CData, lt + 9);
    if (rest.starts_with("<?")) return enter(State::Instruction, lt + 2);
    if (rest.starts_with("<!")) return enter(State::Declaration, lt + 2);
    if (rest.starts_with("</")) return enter(State::EndTag, lt + 2);
    enter(State::StartTag, lt + 1);
}

void MarkupCursor::skipTo(std::string_view end, std::size_t limit) {
    auto found = data_.find(end, searchFrom_);
    if (found == npos || found + end.size() > limit) {
        // A terminator that straddles limit is searched for again from its start.
        if (found != npos) searchFrom_ = found;
        pos_ = limit;
        return;
    }
    enter(State::Text, found + end.size());
}

void MarkupCursor::enter(State s, std::size_t p) {
    state_ = s;
    pos_ = p;
    searchFrom_ = p;
    where_ = s == State::Text ? Where::Text : s == State::StartTag ? Where::StartTag : Where::Other;
}

std::vector<ElementSpan> emptyElements(const re2::RE2& opener, std::string_view data,
                                       const std::function<bool(std::string_view)>& keep) {
    std::vector<ElementSpan> out;
    MarkupCursor cursor(data);
    std::size_t resumeAt = 0;
    for (const Match& m : findAll(opener, data)) {
        // Matches inside an element already taken are skipped, which keeps the spans disjoint. The
        // cursor then rules out openers in comments, CDATA and attribute values.
        if (m.begin < resumeAt || cursor.at(m.begin) != MarkupCursor::Where::Text) continue;
        auto span = emptyElementAt(data, m.begin);
        if (!span || !keep(data.substr(span->begin, span->startTagEnd - span->begin))) continue;
        out.push_back(*span);
        resumeAt = span->end;
    }
    return out;
}

std::string withoutSpans(std::string_view data, const std::vector<ElementSpan>& spans) {
    if (spans.empty()) return std::string(data);
    std::string out;
    out.reserve(data.size());
    // Spans must be ascending and disjoint, or the length below wraps. Cutting 1 to 3 from
    // "abcdef" copies "a", then "def".
    std::size_t copied = 0;
    for (const ElementSpan& m : spans) {
        out.append(data.substr(copied, m.begin - copied));
        copied = m.end;
    }
    out.append(data.substr(copied));
    return out;
}

std::size_t matchingEnd(std::string_view data, std::string_view qname, std::size_t pos) {
    // Starts at 1 because pos lies just behind the start tag whose end is sought. The result is
    // the offset past its end tag, or npos when that is missing.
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
        const auto name = elementNameAt(data, closing ? lt + 1 : lt);
        const auto end = tagEnd(data, lt + (closing ? 2 : 1) + name.size());
        if (end == npos) return npos;
        if (name == qname) {
            // Only tags of the same qualified name count, and a self-closing one leaves the depth
            // alone. In <a><a/></a> from 3, the inner tag changes nothing and the end tag brings
            // depth to 0, returning 11.
            if (closing && --depth == 0) return end;
            if (!closing && data[end - 2] != '/') ++depth;
        }
        pos = end;
    }
}

}  // namespace blandify
