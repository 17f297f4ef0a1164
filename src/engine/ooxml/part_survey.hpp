// Questions about a part's markup, answered together in one read.
//
// Three questions read the elements of an XML part: which element is its
// root (the package check), where its first revision or comment anchor is
// (inline metadata of a Word body), and which names of people and local
// paths it holds (identities). Each alone reads, inflates and parses the
// whole part, and a clean asks all three of a large Word body. Asked of a
// stored part in an archive opened with a memo, the first of them has every
// question that applies to the part answered in a single read, and the
// answers kept in the memo (part_memo) by the part's content key: the other
// questions then find theirs there, in the source and in a copy that stores
// the same bytes.
//
// A question is answered together with the others only when the one read
// gives exactly what its own read would: the read must succeed to the end
// of a well-formed part, and a question that accepts fewer encodings than
// the shared read must accept the part's. Otherwise nothing is kept and the
// question is judged alone, meeting any fault in its own words.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/ooxml/package_part.hpp"
#include "engine/ooxml/xml.hpp"
#include "util/error.hpp"

namespace blandify {

// One question about a part's elements, read token by token (start
// elements only; character data is never read).
class MarkupQuestion {
public:
    virtual ~MarkupQuestion() = default;
    // The memo's name for the question, with anything besides the content
    // that the answer depends on.
    virtual std::string question() const = 0;
    // The encodings the question's own read accepts.
    virtual XmlCharsets charsets() const { return XmlCharsets::Office; }
    // Sees a start element; true once the answer can no longer change.
    virtual bool take(const XmlToken& token) = 0;
    // Whether the question's own read still checks the rest of the part once
    // its answer is settled (the package check does; a search for the first
    // revision ends there).
    virtual bool readsToEnd() const { return true; }
    // What a question that has seen every start element answers.
    virtual std::string answer() const = 0;
    // The fault of a read that failed, in the question's words.
    virtual Error failure(const PackagePart& part, Error cause) const = 0;
};

// The questions that apply to a part, by its name. Each module that asks one
// adds its own here.
std::vector<std::unique_ptr<MarkupQuestion>> markupQuestionsFor(const PackagePart& part);

// asked's answer for part: kept in the memo, answered together with the
// other questions of the part in one read, or read for alone. A part above
// partStreamLimit bytes is never read past it: the read ends with
// "Office package part <name> is too large".
Result<std::string> answerMarkupQuestion(const PackagePart& part, MarkupQuestion& asked);

}  // namespace blandify
