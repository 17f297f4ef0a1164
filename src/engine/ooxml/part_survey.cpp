#include "engine/ooxml/part_survey.hpp"

#include <algorithm>
#include <span>

#include "engine/ooxml/entries.hpp"
#include "engine/ooxml/identities.hpp"
#include "engine/ooxml/package_check.hpp"
#include "engine/ooxml/part_memo.hpp"
#include "engine/ooxml/residual.hpp"
#include "engine/ooxml/zip_memo.hpp"

namespace blandify {

std::vector<std::unique_ptr<MarkupQuestion>> markupQuestionsFor(const PackagePart& part) {
    std::vector<std::unique_ptr<MarkupQuestion>> questions;
    questions.push_back(rootElementQuestion());
    if (auto q = inlineMarkupQuestion(part.name())) questions.push_back(std::move(q));
    if (auto q = identityQuestion(part.name())) questions.push_back(std::move(q));
    return questions;
}

namespace {

// Enough of a part's start for the reader to decide its encoding.
constexpr std::size_t headSize = 8192;

// Marks a part whose shared read was tried, so that a part it failed on is
// not read twice for each later question.
constexpr std::string_view surveyedMark = "markup surveyed";

struct Read {
    Status fault;
    bool scanned = false;  // the fault is the scan's (a read or parse error), not the open's or the size's
    std::string head;  // the first headSize bytes
    bool whole = false;  // head is the whole part
};

// Reads part once for questions, each seeing start elements until settled.
// Alone (one question), the read ends as that question's own read ends.
Read readMarkup(const PackagePart& part, std::span<MarkupQuestion* const> questions, XmlCharsets charsets) {
    Read read;
    auto reader = part.open();
    if (!reader) {
        read.fault = reader.error();
        return read;
    }
    std::uint64_t total = 0;
    std::uint64_t left = partStreamLimit + 1;
    auto source = [&](std::span<char> buffer) -> Result<std::size_t> {
        if (left == 0) return 0;
        auto n = (*reader)(buffer.first(static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), left))));
        if (!n) return n;
        left -= *n;
        total += *n;
        if (read.head.size() < headSize) read.head.append(buffer.data(), std::min(*n, headSize - read.head.size()));
        return n;
    };
    std::vector<bool> settled(questions.size(), false);
    std::size_t unsettled = questions.size();
    const bool alone = questions.size() == 1;
    auto handler = [&](const XmlToken& t) {
        if (t.kind != XmlTokenKind::StartElement) return XmlNext::Continue;
        for (std::size_t i = 0; i < questions.size(); ++i)
            if (!settled[i] && questions[i]->take(t)) {
                settled[i] = true;
                --unsettled;
            }
        if (unsettled > 0) return XmlNext::Continue;
        return alone && !questions.front()->readsToEnd() ? XmlNext::Stop : XmlNext::Quiet;
    };
    if (Status st = scanXMLStream(source, handler, {.charsets = charsets, .text = false})) {
        read.fault = std::move(st);
        read.scanned = true;
        return read;
    }
    if (left == 0) read.fault = partTooLarge(part.name());
    read.whole = total == read.head.size();
    return read;
}

Result<std::string> readAlone(const PackagePart& part, MarkupQuestion& asked) {
    MarkupQuestion* one[] = {&asked};
    Read read = readMarkup(part, one, asked.charsets());
    if (!read.fault) return asked.answer();
    // The open error and the size limit are the part's own, whoever asks.
    if (!read.scanned) return fail(std::move(*read.fault));
    return fail(asked.failure(part, std::move(*read.fault)));
}

// Whether a reader of these charsets accepts the part whose start is head, as
// the shared read (which accepts every charset) did.
bool acceptsStart(const Read& read, XmlCharsets charsets) {
    if (charsets == XmlCharsets::Office) return true;
    auto ignore = [](const XmlToken&) { return XmlNext::Quiet; };
    XmlReader probe(ignore, {.charsets = charsets, .text = false});
    if (probe.feed(read.head)) return false;
    return !read.whole || !probe.finish();
}

}  // namespace

Result<std::string> answerMarkupQuestion(const PackagePart& part, MarkupQuestion& asked) {
    const ZipArchive* archive = part.archive();
    ZipMemo* memo = archive ? archive->memo() : nullptr;
    if (!memo || part.size() < partMemoMinimum) return readAlone(part, asked);
    Result<ZipContentKey> key = archive->contentKey(*part.stored());
    if (!key) return readAlone(part, asked);  // the read meets the same fault and words it its own way
    const std::string question = asked.question();
    if (auto kept = memo->answer(*key, question)) return std::move(*kept);

    if (!memo->answer(*key, surveyedMark)) {
        memo->keepAnswer(*key, surveyedMark, "");
        auto questions = markupQuestionsFor(part);
        std::vector<MarkupQuestion*> all;
        for (auto& q : questions) all.push_back(q.get());
        Read read = readMarkup(part, all, XmlCharsets::Office);
        if (!read.fault)
            for (MarkupQuestion* q : all)
                if (acceptsStart(read, q->charsets())) memo->keepAnswer(*key, q->question(), q->answer());
        if (auto kept = memo->answer(*key, question)) return std::move(*kept);
    }
    Result<std::string> answer = readAlone(part, asked);
    if (answer) memo->keepAnswer(*key, question, *answer);
    return answer;
}

}  // namespace blandify
