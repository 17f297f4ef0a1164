/*
 * Runs documents through the XML reader and compares the tokens it hands out, written as short
 * strings, with expected lists. Most tests go through tokenize, which feeds a document in slices
 * and puts any error text last, so tokens and failure are checked together. Others use scanXML and
 * scanXMLStream directly to test what a handler's answer does: Continue goes on, Quiet silences
 * the tokens but keeps checking, Stop ends the scan. The remaining tests hold the reader to its
 * bounds on declaration length, token length and nesting depth, and to its refusal to expand
 * declared entities.
 */
#include "engine/ooxml/xml.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace blandify {
namespace {

// Tokens as short lines: "<{ns}local a={ns}x=v>", "</local>", "T:text",
// "C:comment", "P:target:data", "D:directive"; the error text, if any, last.
std::string render(const XmlToken& t) {
    // Puts the resolved namespace in braces and leaves it out when there is none. The expected
    // strings thus check the address a prefix stands for; the prefix itself does not show.
    auto name = [](std::string_view space, std::string_view local) {
        return space.empty() ? std::string(local) : "{" + std::string(space) + "}" + std::string(local);
    };
    switch (t.kind) {
        case XmlTokenKind::StartElement: {
            std::string s = "<" + name(t.space, t.local);
            for (const XmlAttribute& a : t.attributes) s += " " + name(a.space, a.local) + "=" + std::string(a.value);
            return s + ">";
        }
        case XmlTokenKind::EndElement: return "</" + name(t.space, t.local) + ">";
        case XmlTokenKind::Text: return "T:" + std::string(t.text);
        case XmlTokenKind::Comment: return "C:" + std::string(t.text);
        case XmlTokenKind::ProcInst: return "P:" + std::string(t.local) + ":" + std::string(t.text);
        case XmlTokenKind::Directive: return "D:" + std::string(t.text);
    }
    // Reached only if kind holds a value outside the cases above. The question mark then makes the
    // comparison fail visibly.
    return "?";
}

// Feeds the document in pieces of chunk bytes and returns the rendered tokens. With a chunk of 3,
// "<r/>" arrives as "<r/" and ">". chunk must not be zero, or the loop would not advance.
std::vector<std::string> tokenize(std::string_view doc, std::size_t chunk = xmlChunkSize, XmlOptions options = {}) {
    std::vector<std::string> out;
    auto handler = [&](const XmlToken& t) {
        out.push_back(render(t));
        return XmlNext::Continue;
    };
    XmlReader reader(handler, options);
    Status st;
    // An empty Status means no error so far. The loop ends at the first error, and finish is
    // called only when every slice went through; it is what reports input that stops too early. An
    // empty document skips the loop and goes straight to finish.
    for (std::size_t i = 0; i < doc.size() && !st; i += chunk) st = reader.feed(doc.substr(i, chunk));
    if (!st) st = reader.finish();
    if (st) out.push_back("error: " + st->text());
    return out;
}

using Tokens = std::vector<std::string>;

struct Case {
    const char* name;
    std::string doc;
    Tokens want;
};

const std::vector<Case>& tokenCases() {
    // Built once and shared by the two tests that follow, so a new row is checked both whole and
    // in slices. The rows also fix what counts as one text token: character references merge into
    // the surrounding text, whereas a CDATA section, a comment or a processing instruction splits
    // it. The XML declaration gives no token of its own.
    static const std::vector<Case> cases = {
        {"text merged across references", "<a>x &amp; y&#x41;&lt;z&#10;</a>", {"<a>", "T:x & yA<z\n", "</a>"}},
        {"cdata and comment split text", "<a>one<![CDATA[<two>]]>three<!--c-->four<?p d?>five</a>",
         {"<a>", "T:one", "T:<two>", "T:three", "C:c", "T:four", "P:p:d", "T:five", "</a>"}},
        {"line breaks normalised", "<a>1\r\n2\r3\n</a>", {"<a>", "T:1\n2\n3\n", "</a>"}},
        {"namespaces resolved",
         "<w:doc xmlns:w='urn:w' xmlns='urn:d' w:x='1' y='2'><b/><w:c xmlns:w='urn:z'/></w:doc>",
         {"<{urn:w}doc {urn:w}x=1 y=2>", "<{urn:d}b>", "</{urn:d}b>", "<{urn:z}c>", "</{urn:z}c>", "</{urn:w}doc>"}},
        {"prolog tokens", "<?xml version='1.0'?>\n<!-- first -->\n<?pi data?>\n<r/>\n<!--after-->",
         {"C: first ", "P:pi:data", "<r>", "</r>", "C:after"}},
        {"doctype with internal subset is one directive",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE r [\n  <!ENTITY e \"x>y\">\n  <!-- a ' in a comment -->\n"
         "  <?pi '?>\n]>\n<r>t</r>",
         {"D:DOCTYPE r [\n  <!ENTITY e \"x>y\">\n  <!-- a ' in a comment -->\n  <?pi '?>\n]", "<r>", "T:t", "</r>"}},
        {"doctype with external id", "<!-- c --><!DOCTYPE r PUBLIC \"-//x//y\" 'r.dtd'><r/>",
         {"C: c ", "D:DOCTYPE r PUBLIC \"-//x//y\" 'r.dtd'", "<r>", "</r>"}},
        {"only a prolog ends cleanly", "<?xml version='1.0'?><!--c--><!DOCTYPE r>", {"C:c", "D:DOCTYPE r"}},
        {"empty input ends cleanly", "", {}},
        {"whitespace outside the root is not text", " \n<r> </r>\n", {"<r>", "T: ", "</r>"}},
        {"utf-8 bom skipped", "\xEF\xBB\xBF<?xml version='1.0' encoding='UTF-8'?><r>\xC3\xA9</r>",
         {"<r>", "T:\xC3\xA9", "</r>"}},
        {"windows-1252 bytes are code points", "<?xml version='1.0' encoding='windows-1252'?><r a='\xE9'>\x80\x9F\xFF</r>",
         {"<r a=\xC3\xA9>", "T:\xC2\x80\xC2\x9F\xC3\xBF", "</r>"}},
        {"latin labels case-folded", "<?xml version='1.0' encoding='ISO-8859-1'?><r>\xE9</r>",
         {"<r>", "T:\xC3\xA9", "</r>"}},
        {"latin directive text as utf-8", "<?xml version='1.0' encoding='latin1'?><!DOCTYPE r [<!-- \xE9 -->]><r/>",
         {"D:DOCTYPE r [<!-- \xC3\xA9 -->]", "<r>", "</r>"}},
        {"us-ascii read as utf-8", "<?xml version='1.0' encoding='US-ASCII'?><r>\xC3\xA9</r>", {"<r>", "T:\xC3\xA9", "</r>"}},
    };
    return cases;
}

TEST(XmlTokens, Table) {
    for (const Case& c : tokenCases()) EXPECT_EQ(tokenize(c.doc), c.want) << c.name;
}

TEST(XmlTokens, SameTokensForEveryChunkSize) {
    for (const Case& c : tokenCases()) {
        // One byte at a time cuts every tag, reference, line break pair and multi-byte character,
        // while 4096 takes each of these documents in one piece. The tokens must not show where
        // the cuts fell.
        for (std::size_t chunk : {1, 2, 3, 7, 4096}) EXPECT_EQ(tokenize(c.doc, chunk), c.want) << c.name << ", chunk " << chunk;
    }
}

TEST(XmlTokens, Errors) {
    const std::pair<std::string, std::string> cases[] = {
        {"<a>&foo;</a>", "XML syntax error on line 1: undefined entity"},
        {"<a b='&foo;'/>", "XML syntax error on line 1: undefined entity"},
        {"<a>\n\n<b></a>", "XML syntax error on line 3: mismatched tag"},
        {"<a x='1' x='2'/>", "XML syntax error on line 1: duplicate attribute"},
        {"<a/><b/>", "XML syntax error on line 1: junk after document element"},
        {"<p:a/>", "XML syntax error on line 1: unbound prefix"},
        {"<a>\x01</a>", "XML syntax error on line 1: not well-formed (invalid token)"},
        {"<a>&#0;</a>", "XML syntax error on line 1: reference to invalid character number"},
        {"<a>\xEF\xBF\xBE</a>", "XML syntax error on line 1: not well-formed (invalid token)"},
        {"<a>\xC3</a>", "XML syntax error on line 1: not well-formed (invalid token)"},
        {"<a>", "XML syntax error on line 1: no element found"},
        {"<!-- open", "XML syntax error on line 1: unclosed token"},
        {"\n<!DOCTYPE r [ <!ENTITY e 'x'>", "XML syntax error on line 2: unclosed token"},
        {"<!DOCTYPE a>\n<!DOCTYPE a><a/>", "XML syntax error on line 2: syntax error"},
        {"<!DOCTYPE a><!--c--><?p?>\n<!DOCTYPE a><a/>", "XML syntax error on line 2: syntax error"},
        {"<a/><!DOCTYPE a>", "XML syntax error on line 1: junk after document element"},
        {"<!DOCTYPE a>\n<?xml version='1.0'?><a/>", "XML syntax error on line 2: xml or text declaration not at start of entity"},
        {"text", "XML syntax error on line 1: syntax error"},
        {"<?xml version='1.1'?><a/>", "XML syntax error on line 1: unsupported XML version \"1.1\""},
        {"<?xml version='1.0' encoding='utf-16'?><a/>", "unsupported XML charset \"utf-16\""},
        {"<?xml version='1.0' encoding=' Shift_JIS\t'?><a/>", "unsupported XML charset \" Shift_JIS\\t\""},
        {"<?xml version='1.0' encoding=' latin1 '?><a/>", "XML syntax error on line 1: xml declaration not well-formed"},
        {"\xFF\xFE<\0a\0/\0>\0", "unsupported XML charset \"utf-16\""},
        {"\xFE\xFF\0<\0a\0/\0>", "unsupported XML charset \"utf-16\""},
        {"<?xml version='1.0' encoding='latin1'?><a>\xE9</a>" + std::string("<b/>"),
         "XML syntax error on line 1: junk after document element"},
    };
    for (const auto& [doc, want] : cases) {
        // The run with the default slice size serves as the reference for the smaller ones, so a
        // token given out too early or too late before the error shows up as well.
        Tokens whole = tokenize(doc);
        ASSERT_FALSE(whole.empty()) << doc;
        EXPECT_EQ(whole.back(), "error: " + want) << doc;
        // The tokens before the error too are the same for every chunk size.
        for (std::size_t chunk : {1, 5}) EXPECT_EQ(tokenize(doc, chunk), whole) << doc << ", chunk " << chunk;
    }
}

TEST(XmlTokens, DeclarationTooLongIsRefused) {
    // Spaces are allowed at this place, so length is the only thing wrong with the declaration.
    // The reader has to give up on it instead of collecting it without limit.
    std::string doc = "<?xml version='1.0'" + std::string(5000, ' ') + "?><a/>";
    EXPECT_EQ(tokenize(doc).back(), "error: XML syntax error on line 1: xml declaration not well-formed");
}

TEST(XmlTokens, Utf8OnlyModeRefusesEveryOtherDeclaredEncoding) {
    // The stricter mode still takes UTF-8 in any letter case, and also a document that declares
    // nothing. It refuses us-ascii, which the default mode reads as UTF-8: here the label decides,
    // not the bytes.
    XmlOptions utf8Only{.charsets = XmlCharsets::Utf8Only};
    EXPECT_EQ(tokenize("<?xml version='1.0' encoding='Utf-8'?><a/>", 4096, utf8Only), (Tokens{"<a>", "</a>"}));
    EXPECT_EQ(tokenize("<a>\xC3\xA9</a>", 4096, utf8Only), (Tokens{"<a>", "T:\xC3\xA9", "</a>"}));
    for (const char* label : {"windows-1252", "us-ascii", "latin1"}) {
        std::string doc = std::string("<?xml version='1.0' encoding='") + label + "'?><a/>";
        EXPECT_EQ(tokenize(doc, 4096, utf8Only).back(), std::string("error: unsupported XML charset \"") + label + "\"");
    }
}

TEST(XmlTokens, TextCanBeLeftOut) {
    // Ordinary text and CDATA both disappear, while comments and elements keep their order. The
    // slice size of 3 cuts the CDATA markers as well.
    XmlOptions noText{.text = false};
    EXPECT_EQ(tokenize("<a>x<![CDATA[y]]><b>z</b><!--c--></a>", 3, noText),
              (Tokens{"<a>", "<b>", "</b>", "C:c", "</a>"}));
}

// Entities declared in a document are never expanded: a reference to one is
// an undefined entity, so an entity bomb is refused at its first use.
TEST(XmlTokens, DeclaredEntitiesAreNeverExpanded) {
    // Each level refers ten times to the one before, so lol9 would stand for 10^9 copies of "lol",
    // about 3 GB of text.
    std::string bomb = "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n <!ENTITY lol \"lol\">\n";
    bomb += " <!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">\n";
    for (int i = 2; i <= 9; ++i) {
        std::string prev = "&lol" + std::to_string(i - 1) + ";";
        std::string refs;
        for (int k = 0; k < 10; ++k) refs += prev;
        bomb += " <!ENTITY lol" + std::to_string(i) + " \"" + refs + "\">\n";
    }
    bomb += " <!ATTLIST r a CDATA \"&lol9;\">\n]>\n";
    EXPECT_EQ(tokenize(bomb + "<r>&lol9;</r>").back(), "error: XML syntax error on line 15: undefined entity");
    EXPECT_EQ(tokenize(bomb + "<r b='&lol9;'/>").back(), "error: XML syntax error on line 15: undefined entity");
    // Unused declarations are harmless, and no default attribute appears.
    Tokens quiet = tokenize(bomb + "<r/>");
    // The three tokens are the directive, the start tag and the end tag. The start tag shows no
    // attribute although the ATTLIST declares a default for it.
    ASSERT_EQ(quiet.size(), 3u);
    EXPECT_EQ(quiet[1], "<r>");
}

TEST(XmlTokens, ExternalEntitiesAreNeverLoaded) {
    // Three ways to point outside the document: an entity, the whole external subset, and a
    // parameter entity used inside the subset. In each, the reference must fail as undefined;
    // passing over it quietly would hide that something was left unread.
    const char* docs[] = {
        "<!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><r>&x;</r>",
        "<!DOCTYPE r SYSTEM \"file:///etc/passwd\"><r>&x;</r>",
        "<!DOCTYPE r [<!ENTITY % p SYSTEM \"file:///etc/passwd\"> %p;]><r>&x;</r>",
    };
    for (const char* doc : docs) EXPECT_EQ(tokenize(doc).back(), "error: XML syntax error on line 1: undefined entity") << doc;
}

TEST(XmlTokens, StopEndsTheScanAtOnce) {
    std::string doc = "<r>";
    for (int i = 0; i < 1000; ++i) doc += "<a/>";
    doc += "<hit/><after/>";  // not closed: only reading to the end would fail
    std::vector<std::string> seen;
    // Records each token before answering, so the token that triggers the stop is itself in the
    // list.
    auto handler = [&](const XmlToken& t) {
        seen.push_back(render(t));
        return t.local == "hit" ? XmlNext::Stop : XmlNext::Continue;
    };
    EXPECT_EQ(scanXML(doc, handler), std::nullopt);
    EXPECT_EQ(seen.back(), "<hit>");
    // One start tag for r, a start and an end for each of the 1000 a elements, and the start tag
    // of hit: 1 + 2000 + 1 = 2002. The end tag of hit must not follow, even though it comes from
    // the same piece of markup.
    EXPECT_EQ(seen.size(), 2002u);

    // A stop at a directive reported by the prolog scanner.
    XmlReader reader(handler, {});
    int directives = 0;
    auto atDirective = [&](const XmlToken& t) {
        directives += t.kind == XmlTokenKind::Directive;
        return t.kind == XmlTokenKind::Directive ? XmlNext::Stop : XmlNext::Continue;
    };
    // The undefined reference would be an error if anything after the directive were parsed, so a
    // clean result shows that the stop took effect in the prolog.
    EXPECT_EQ(scanXML("<!DOCTYPE r><r>&undefined;</r>", atDirective), std::nullopt);
    EXPECT_EQ(directives, 1);
}

// Quiet hands out no more tokens but still reads to the end, so every fault
// after the first element is still found, with the same text as when
// tokens flow.
TEST(XmlTokens, QuietStillChecksTheRest) {
    int tokens = 0;
    // Counts its calls and asks for silence at the first one. A count of exactly 1 below means
    // that not even the end tag of the root was handed out.
    auto quietAfterRoot = [&](const XmlToken&) {
        ++tokens;
        return XmlNext::Quiet;
    };
    auto everything = [](const XmlToken&) { return XmlNext::Continue; };
    struct QuietCase {
        const char* doc;
        const char* error;  // empty: well-formed
    };
    // Every fault lies behind the root's start tag, where the quiet handler has already gone
    // silent. The first row is well-formed and has one token of each kind that may follow, to show
    // that silence alone causes no error.
    const QuietCase cases[] = {
        {"<r><a x='1'>text<!--c--><?pi d?><![CDATA[x]]></a></r>", ""},
        {"<r><a></b></r>", "XML syntax error on line 1: mismatched tag"},
        {"<r><p:a/></r>", "XML syntax error on line 1: unbound prefix"},
        {"<r><a x='1' x='2'/></r>", "XML syntax error on line 1: duplicate attribute"},
        {"<r>\n&nope;</r>", "XML syntax error on line 2: undefined entity"},
        {"<r></r><r/>", "XML syntax error on line 1: junk after document element"},
        {"<r><a>", "XML syntax error on line 1: no element found"},
    };
    for (const QuietCase& c : cases) {
        tokens = 0;
        Status quiet = scanXML(c.doc, quietAfterRoot);
        // The same document is read a second time with tokens flowing, so both modes are held to
        // one expected text.
        Status loud = scanXML(c.doc, everything);
        EXPECT_EQ(tokens, 1) << c.doc;
        EXPECT_EQ(quiet ? quiet->text() : "", c.error) << c.doc;
        EXPECT_EQ(loud ? loud->text() : "", c.error) << c.doc;
    }
}

TEST(XmlTokens, StreamSourceAndItsErrors) {
    std::string doc = "<r>" + std::string(200000, 'x') + "</r>";
    std::size_t pos = 0;
    std::size_t textBytes = 0;
    // Hands out the document piece by piece and returns the number of bytes written; zero marks
    // the end. It refers to doc and pos outside, so both can be set anew for a second run.
    auto source = [&](std::span<char> buf) -> Result<std::size_t> {
        std::size_t n = std::min(buf.size(), doc.size() - pos);
        std::copy_n(doc.data() + pos, n, buf.data());
        pos += n;
        return n;
    };
    auto handler = [&](const XmlToken& t) {
        // Adds up the sizes because a long run of text may arrive as several tokens; their number
        // is not part of what is promised.
        if (t.kind == XmlTokenKind::Text) textBytes += t.text.size();
        return XmlNext::Continue;
    };
    EXPECT_EQ(scanXMLStream(source, handler), std::nullopt);
    EXPECT_EQ(textBytes, 200000u);

    // A stop ends the reading too: the rest of a long part is never read.
    doc = "<r><hit/>" + std::string(10 * xmlChunkSize, ' ') + "</r>";
    // Must go back to zero together with the new document, or the source would start beyond its
    // end.
    pos = 0;
    int reads = 0;
    auto counted = [&](std::span<char> buf) {
        ++reads;
        return source(buf);
    };
    auto stopAtHit = [](const XmlToken& t) { return t.local == "hit" ? XmlNext::Stop : XmlNext::Continue; };
    EXPECT_EQ(scanXMLStream(counted, stopAtHit), std::nullopt);
    // The hit lies in the first buffer and ten more slices of spaces follow. A second read would
    // mean that the stop ended the tokens but not the reading.
    EXPECT_EQ(reads, 1);

    // Fails at the first read. Its text must come through unchanged, without the words of an XML
    // error, so that the caller can tell a damaged archive from damaged XML.
    auto broken = [](std::span<char>) -> Result<std::size_t> { return fail("zip: checksum error"); };
    Status st = scanXMLStream(broken, handler);
    ASSERT_TRUE(st);
    EXPECT_EQ(st->text(), "zip: checksum error");
}

// Long tokens fed in small slices are held back until their end arrives; the
// tokens around them must come out whole and in order, and a token beyond
// the limit must end the document instead of growing without bound.
TEST(XmlTokens, LongTokensFedInSlices) {
    const std::string big(3 << 20, 'v');  // well past the slice size, within the default limit
    // One long token of each kind that has to be held whole: an attribute value, a comment and a
    // processing instruction, with short tokens between them. The nine tokens expected below are
    // r, a and its end, the comment, b, its text and its end, the instruction, and the end of r.
    const std::string doc = "<r><a x='" + big + "'/><!--" + big + "--><b>t</b><?p " + big + "?></r>";
    for (std::size_t chunk : {std::size_t{1000}, xmlChunkSize}) {
        Tokens got = tokenize(doc, chunk);
        ASSERT_EQ(got.size(), 9u) << chunk;
        EXPECT_EQ(got[1], "<a x=" + big + ">");
        EXPECT_EQ(got[3], "C:" + big);
        EXPECT_EQ((Tokens{got[4], got[5], got[6]}), (Tokens{"<b>", "T:t", "</b>"}));
        EXPECT_EQ(got[7], "P:p:" + big) << chunk;
    }


    // Fed as the readers feed a part: one slice after another past the limit.
    const std::size_t limit = 1 << 20;
    // Feeds an opening and then slices of the letter v until an error appears or more than the
    // limit has gone in, and returns the error text or an empty string. The text bytes are added
    // to the caller's counter.
    auto feedEndless = [&](std::string_view open, std::size_t& textBytes) {
        auto countText = [&](const XmlToken& t) {
            if (t.kind == XmlTokenKind::Text) textBytes += t.text.size();
            return XmlNext::Continue;
        };
        XmlReader reader(countText, {.tokenLimit = limit});
        Status st = reader.feed(open);
        const std::string slice(xmlChunkSize, 'v');
        // The comparison includes equality, so the slices together exceed the limit when the loop
        // runs to its end. With a strict comparison the total could come out exactly at the limit
        // and prove nothing.
        for (std::size_t fed = 0; !st && fed <= limit; fed += slice.size()) st = reader.feed(slice);
        if (!st) st = reader.feed("</r>");
        if (!st) st = reader.finish();
        return st ? st->text() : std::string();
    };
    std::size_t textBytes = 0;
    for (const char* open : {"\n<r><a x='", "\n<r><!--", "\n<r><?p ", "\n<r><"}) {
        EXPECT_EQ(feedEndless(open, textBytes), "XML syntax error on line 2: token too long") << open;
    }
    // Text is passed on in pieces, never held whole: any length is fine.
    EXPECT_EQ(feedEndless("<r>", textBytes), "");
    // Shows that the text was really handed out. A reader that dropped it would also end without
    // an error.
    EXPECT_GT(textBytes, limit);
}

// The parser allocates for every open element, so nesting is bounded, in
// quiet mode too; siblings and closed subtrees do not count.
TEST(XmlTokens, NestingDepthIsBounded) {
    auto nested = [](std::size_t depth) {
        std::string doc;
        for (std::size_t i = 0; i < depth; ++i) doc += "<a>";
        for (std::size_t i = 0; i < depth; ++i) doc += "</a>";
        return doc;
    };
    auto continueAll = [](const XmlToken&) { return XmlNext::Continue; };
    auto quietAfterRoot = [](const XmlToken&) { return XmlNext::Quiet; };
    const std::string tooDeep = "<r>\n" + nested(9) + "</r>";
    // Has 28 elements in all but is no deeper than 10, so it passes with a limit of 10. A counter
    // that did not go down at each end tag would refuse it.
    const std::string wide = "<r>" + nested(9) + nested(9) + nested(9) + "</r>";
    for (XmlHandler handler : {XmlHandler(continueAll), XmlHandler(quietAfterRoot)}) {
        Status st = scanXML(tooDeep, handler, {.depthLimit = 9});
        ASSERT_TRUE(st);
        EXPECT_EQ(st->text(), "XML syntax error on line 2: elements nested too deeply");
        EXPECT_EQ(scanXML(wide, handler, {.depthLimit = 10}), std::nullopt);
    }
    // Checks the default limit on both sides: exactly that many open elements pass, one more is
    // refused.
    EXPECT_EQ(scanXML(nested(xmlDepthLimit), continueAll), std::nullopt);
    EXPECT_TRUE(scanXML(nested(xmlDepthLimit + 1), continueAll));
}

TEST(XmlTokens, AttributeLookupTakesTheLastOfALocalName) {
    std::string got;
    auto handler = [&](const XmlToken& t) {
        if (t.kind == XmlTokenKind::StartElement) got = std::string(t.attribute("Target")) + "|" + std::string(t.attribute("Id"));
        return XmlNext::Continue;
    };
    // The two attributes share a local name but lie in different namespaces, so they are not
    // duplicates. The lookup ignores the namespace and gives the later one, "b"; Id is absent and
    // gives an empty value, hence "b|".
    EXPECT_EQ(scanXML("<r xmlns:p='u' Target='a' p:Target='b'/>", handler), std::nullopt);
    EXPECT_EQ(got, "b|");
}

}  // namespace
}  // namespace blandify
