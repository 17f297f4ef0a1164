// The XML reader on a generated 8 MiB body part, against Expat alone with
// the same namespace processing, so that the reader's own cost shows as a
// ratio.
#include <benchmark/benchmark.h>
#include <expat.h>

#include <string>

#include "engine/ooxml/xml.hpp"

namespace {

const std::string& body() {
    // The lambda runs once, on the first call, and both benchmarks make that call before their
    // timed loops. Every paragraph is identical, and the last one may carry the text slightly past
    // 8 MiB.
    static const std::string doc = [] {
        std::string d = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
                        "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>";
        while (d.size() < (8u << 20)) {
            d += "<w:p w:rsidR=\"00AB12CD\"><w:r><w:rPr><w:b/><w:sz w:val=\"24\"/></w:rPr>"
                 "<w:t xml:space=\"preserve\">Quarterly figures &amp; notes, line of text</w:t></w:r></w:p>\r\n";
        }
        return d + "</w:body></w:document>";
    }();
    return doc;
}

// Shared by the two reader benchmarks, which differ only in the text flag handed to scanXML. The
// callback returns Continue for every token, so it never ends the scan early.
void readerBench(benchmark::State& state, bool text) {
    const std::string& doc = body();
    for (auto _ : state) {
        std::size_t tokens = 0;
        auto count = [&](const blandify::XmlToken&) {
            ++tokens;
            return blandify::XmlNext::Continue;
        };
        auto st = blandify::scanXML(doc, count, {.text = text});
        if (st) state.SkipWithError(st->text().c_str());
        benchmark::DoNotOptimize(tokens);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}

void BM_XmlReaderWithText(benchmark::State& state) { readerBench(state, true); }
void BM_XmlReaderMarkupOnly(benchmark::State& state) { readerBench(state, false); }

// Registers element handlers only, so Expat delivers no character data here and the count is one
// per start tag plus one per end tag.
void BM_ExpatAlone(benchmark::State& state) {
    const std::string& doc = body();
    for (auto _ : state) {
        std::size_t tokens = 0;
        // Expat joins namespace URI and local name with this separator. The byte 0xFF never occurs
        // in UTF-8, so it cannot be mistaken for part of either. The parser is created and freed
        // inside the loop, so its setup is part of the measured time.
        XML_Parser p = XML_ParserCreateNS("UTF-8", '\xFF');
        XML_SetUserData(p, &tokens);
        // Expat takes plain function pointers, so the lambdas cannot capture; the counter reaches
        // them through the user data pointer.
        XML_SetElementHandler(
            p, [](void* u, const XML_Char*, const XML_Char**) { ++*static_cast<std::size_t*>(u); },
            [](void* u, const XML_Char*) { ++*static_cast<std::size_t*>(u); });
        // The last piece is whatever remains. None is marked final, even the one that ends the
        // document.
        for (std::size_t i = 0; i < doc.size(); i += blandify::xmlChunkSize) {
            std::size_t n = std::min(blandify::xmlChunkSize, doc.size() - i);
            XML_Parse(p, doc.data() + i, static_cast<int>(n), XML_FALSE);
        }
        // This empty final call tells Expat that the input is over, which completes the parse.
        XML_Parse(p, nullptr, 0, XML_TRUE);
        XML_ParserFree(p);
        benchmark::DoNotOptimize(tokens);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}

BENCHMARK(BM_XmlReaderWithText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XmlReaderMarkupOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpatAlone)->Unit(benchmark::kMillisecond);

}  // namespace
