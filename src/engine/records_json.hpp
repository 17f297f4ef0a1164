// JSON forms of the records: keys in field order, omit-when-empty fields left
// out when empty, unset lists as null. BatchRequest (with EditSettings and
// FileExpectation) is the only record read back; its keys match without
// regard to case, unknown keys are ignored and null keeps the default.
#pragma once

#include <vector>

#include "engine/records.hpp"
#include "util/error.hpp"
#include "util/json.hpp"

namespace blandify {

Json toJson(const RiskAssessment& r);
Json toJson(const MetadataField& f);
Json toJson(const MetadataChange& c);
Json toJson(const FileReport& r);
Json toJson(const PreviewReport& p);
Json toJson(const ValidationResult& v);
Json toJson(const HumanReport& h);
Json toJson(const ProcessReport& p);
Json toJson(const FileExpectation& e);
Json toJson(const EditSettings& s);
Json toJson(const BatchRequest& b);

template <typename T>
Json toJson(const std::vector<T>& list) {
    Json out = Json::array();
    for (const auto& item : list) out.push_back(toJson(item));
    return out;
}

// Errors name the member that had the wrong type.
Result<BatchRequest> batchRequestFromJson(const Json& value);

}  // namespace blandify
