// The generator-fingerprint test, the field catalogue and the risk rules.
//
// suspiciousMatch is the one test for values that name a document generator
// (a library, converter, office suite or print engine): the first of a fixed,
// ordered list of terms found as a whole word in the lower-cased value.
//   suspiciousMatch("LibreOffice/7.6") == "libreoffice"
//   suspiciousMatch("mylibreoffice")   == ""
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "engine/records.hpp"

namespace blandify {

extern const std::array<std::string_view, 53> kFingerprintTerms;

// Letters, digits and underscore of lower-cased text: the bytes a whole-word
// match must not touch. Inline: the residual scan asks for every byte.
inline bool isWordByte(unsigned char b) {
    return static_cast<unsigned char>(b - 'a') < 26u || static_cast<unsigned char>(b - '0') < 10u || b == '_';
}
bool containsWholeWord(std::string_view s, std::string_view term);
// The first fingerprint term (list order) found as a whole word in text,
// lower-cased content, or empty. For a window of longer content, afterWord
// tells whether the byte before the window is a word byte, and an occurrence
// touching the window's end counts only at the content's end (atEnd): the
// byte after it is not known yet, and the next window judges it.
std::string_view firstWholeWordTerm(std::string_view text, bool afterWord, bool atEnd);
std::string suspiciousMatch(std::string_view value);

bool isSuspicious(const MetadataField& field);
int riskRank(const MetadataField& field);
std::string riskImpact(int rank);

// Labels are the keys as stored, but a PDF Info key beyond the eight
// standard ones is shown as readableKeyName(key).
std::string friendlyFieldLabel(const MetadataField& field);
std::string fieldExplanation(const MetadataField& field);
// A key name split into words: "SourceModified" -> "Source Modified",
// "PTEX.Fullbanner" -> "PTEX Fullbanner", "my_key" -> "my key"; an empty
// result reads "Unnamed entry". Bytes other than ASCII letters stay.
std::string readableKeyName(std::string_view key);
// The catalogue's text for a key, or empty (exact, case-sensitive lookup).
std::string_view catalogueExplanation(std::string_view key);

// Fills label, explanation, fingerprint and per-field risk of each field.
std::vector<MetadataField>& markSuspicious(std::vector<MetadataField>& fields);
std::vector<std::string> uniqueSuspicious(const std::vector<MetadataField>& fields);
RiskAssessment assessRisk(const std::vector<MetadataField>& fields);

}  // namespace blandify
