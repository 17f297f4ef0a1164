// Feeds arbitrary bytes to the XML reader and checks its promises: no crash,
// the same tokens and verdict whatever the chunk sizes (the reason given for
// bad input may differ: Expat judges an unfinished token by what it has
// seen so far), a stop that ends the
// scan exactly where asked, and the well-formedness check agreeing with the
// tokenizer. The first input byte seeds the chunk sizes and the stop point.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/ooxml/package_check.hpp"
#include "engine/ooxml/xml.hpp"

namespace {

using namespace blandify;

struct Run {
    std::string tokens;
    std::string outcome;
    std::size_t count = 0;
};

void append(std::string& out, const XmlToken& t) {
    out.push_back(static_cast<char>('0' + static_cast<int>(t.kind)));
    for (std::string_view part : {t.space, t.local, t.text}) {
        out.append(part);
        out.push_back('\x01');
    }
    for (const XmlAttribute& a : t.attributes) {
        for (std::string_view part : {a.space, a.local, a.value}) {
            out.append(part);
            out.push_back('\x02');
        }
    }
    out.push_back('\n');
}

// Chunk sizes from a small generator: mostly tiny, sometimes large.
struct Chunks {
    std::uint32_t state;
    std::size_t next() {
        state = state * 1103515245u + 12345u;
        std::uint32_t r = state >> 16;
        return (r & 7) == 0 ? 1 + r % 5000 : 1 + r % 17;
    }
};

Run tokenize(std::string_view doc, std::uint32_t seed, std::size_t stopAfter, XmlCharsets charsets) {
    Run run;
    auto handler = [&](const XmlToken& t) {
        append(run.tokens, t);
        return ++run.count == stopAfter ? XmlNext::Stop : XmlNext::Continue;
    };
    XmlReader reader(handler, {.charsets = charsets});
    Chunks chunks{seed};
    Status st;
    while (!doc.empty() && !st && !reader.stopped()) {
        std::size_t n = seed == 0 ? doc.size() : std::min(doc.size(), chunks.next());
        st = reader.feed(doc.substr(0, n));
        doc.remove_prefix(n);
    }
    if (!st && !reader.stopped()) st = reader.finish();
    run.outcome = st ? st->text() : reader.stopped() ? "stopped" : "ok";
    return run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::uint32_t seed = data[0] | 0x100u;
    std::string_view doc(reinterpret_cast<const char*>(data + 1), size - 1);
    XmlCharsets charsets = (data[0] & 1) ? XmlCharsets::Utf8Only : XmlCharsets::Office;

    Run whole = tokenize(doc, 0, 0, charsets);
    Run chunked = tokenize(doc, seed, 0, charsets);
    if (whole.tokens != chunked.tokens || (whole.outcome == "ok") != (chunked.outcome == "ok")) std::abort();

    // Stopping after k tokens sees exactly the first k tokens.
    if (whole.count > 0) {
        std::size_t k = 1 + data[0] % whole.count;
        Run stopped = tokenize(doc, seed, k, charsets);
        if (stopped.count != k || stopped.outcome != "stopped" || !whole.tokens.starts_with(stopped.tokens)) std::abort();
    }

    if (charsets == XmlCharsets::Office) {
        Status valid = validateXML(doc);
        bool tokenizerOk = whole.outcome == "ok";
        if (valid.has_value() == tokenizerOk) std::abort();
    }
    return 0;
}
