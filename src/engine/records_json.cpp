/*
 * Writes the engine's records as JSON and reads a batch request back. Each toJson builds one
 * object and calls the others for nested records, with putOmit leaving out empty values and
 * optList keeping an unset list apart from an empty one. Reading starts in batchRequestFromJson,
 * whose helpers keep a field's default when its member is missing or null and fail when the type
 * is wrong. The first failure ends the read, so a caller gets a whole request or an error.
 */
#include "engine/records_json.hpp"

namespace blandify {
namespace {

// An empty text leaves no member at all, so a reader has to take an absent key as empty.
void putOmit(Json& o, const char* key, const std::string& v) {
    if (!v.empty()) o[key] = v;
}

// For plain lists, where empty and absent mean the same; a list that may be unset goes through
// optList instead.
void putOmit(Json& o, const char* key, const std::vector<std::string>& v) {
    if (!v.empty()) o[key] = v;
}

// Unset gives null, set but empty gives [], and a filled list gives its elements. Only the chosen
// branch is compiled for a given T, so texts need no toJson of their own.
template <typename T>
Json optList(const OptList<T>& list) {
    if (!list) return nullptr;
    if constexpr (std::is_same_v<T, std::string>) {
        return Json(*list);
    } else {
        return toJson(*list);
    }
}

}  // namespace

// Both members are written even when empty, as they are for a file that was not inspected.
Json toJson(const RiskAssessment& r) {
    Json o = Json::object();
    o["level"] = r.level;
    o["summary"] = r.summary;
    return o;
}

// The suspicious flag is always present; the match and the impact appear only when filled.
Json toJson(const MetadataField& f) {
    Json o = Json::object();
    o["section"] = f.section;
    o["key"] = f.key;
    o["label"] = f.label;
    o["explanation"] = f.explanation;
    o["value"] = f.value;
    o["suspicious"] = f.suspicious;
    putOmit(o, "suspiciousMatch", f.suspiciousMatch);
    putOmit(o, "riskImpact", f.riskImpact);
    return o;
}

// before and after are both written even when empty: a removed value has an after of "".
Json toJson(const MetadataChange& c) {
    Json o = Json::object();
    o["section"] = c.section;
    o["key"] = c.key;
    o["label"] = c.label;
    o["explanation"] = c.explanation;
    o["before"] = c.before;
    o["after"] = c.after;
    o["action"] = c.action;
    return o;
}

Json toJson(const FileReport& r) {
    Json o = Json::object();
    o["id"] = r.id;
    o["path"] = r.path;
    o["name"] = r.name;
    o["extension"] = r.extension;
    o["type"] = r.type;
    o["size"] = r.size;
    // In nanoseconds. validateExpectedFiles compares this number exactly, so it must not be
    // rounded or turned into seconds.
    o["modTimeUnix"] = r.modTimeUnix;
    putOmit(o, "sha256", r.sha256);
    // An unset status is written as an empty text, not left out.
    o["status"] = statusText(r.status);
    o["displayStatus"] = r.displayStatus;
    o["summary"] = r.summary;
    o["fields"] = optList(r.fields);
    o["suspicious"] = optList(r.suspicious);
    o["risk"] = toJson(r.risk);
    putOmit(o, "error", r.error);
    putOmit(o, "nextAction", r.nextAction);
    return o;
}

// The four lists can each be null, which tells a preview that never filled them from one that
// found nothing.
Json toJson(const PreviewReport& p) {
    Json o = Json::object();
    o["file"] = toJson(p.file);
    o["foundMetadata"] = optList(p.foundMetadata);
    o["changes"] = optList(p.changes);
    o["willChange"] = optList(p.willChange);
    o["willRemove"] = optList(p.willRemove);
    putOmit(o, "warnings", p.warnings);
    putOmit(o, "error", p.error);
    putOmit(o, "nextAction", p.nextAction);
    return o;
}

// A result that never reached validation is written with passed false and an empty message.
Json toJson(const ValidationResult& v) {
    Json o = Json::object();
    o["passed"] = v.passed;
    o["message"] = v.message;
    putOmit(o, "warnings", v.warnings);
    putOmit(o, "details", v.details);
    return o;
}

Json toJson(const HumanReport& h) {
    Json o = Json::object();
    o["inputFile"] = h.inputFile;
    o["outputFile"] = h.outputFile;
    o["preset"] = h.preset;
    o["fieldsChanged"] = optList(h.fieldsChanged);
    o["fieldsRemoved"] = optList(h.fieldsRemoved);
    putOmit(o, "warnings", h.warnings);
    o["validationResult"] = h.validationResult;
    o["timestamp"] = h.timestamp;
    return o;
}

// validation and report are present even for a skipped or failed file, then with whatever defaults
// they still hold, so a reader need not test for them.
Json toJson(const ProcessReport& p) {
    Json o = Json::object();
    o["file"] = toJson(p.file);
    o["outputPath"] = p.outputPath;
    putOmit(o, "backupPath", p.backupPath);
    o["status"] = statusText(p.status);
    o["message"] = p.message;
    o["changes"] = optList(p.changes);
    o["removed"] = optList(p.removed);
    putOmit(o, "warnings", p.warnings);
    o["validation"] = toJson(p.validation);
    o["report"] = toJson(p.report);
    putOmit(o, "error", p.error);
    putOmit(o, "nextAction", p.nextAction);
    putOmit(o, "details", p.details);
    return o;
}

// Uses the keys expectationFromJson reads, so a written expectation reads back with the same
// values.
Json toJson(const FileExpectation& e) {
    Json o = Json::object();
    o["path"] = e.path;
    o["size"] = e.size;
    o["modTimeUnix"] = e.modTimeUnix;
    o["sha256"] = e.sha256;
    return o;
}

// Empty texts and false flags are written too. A new setting needs its key both here and in
// settingsFromJson, or it is lost on the way back.
Json toJson(const EditSettings& s) {
    Json o = Json::object();
    o["title"] = s.title;
    o["author"] = s.author;
    o["subject"] = s.subject;
    o["keywords"] = s.keywords;
    o["company"] = s.company;
    o["manager"] = s.manager;
    o["creator"] = s.creator;
    o["producer"] = s.producer;
    o["application"] = s.application;
    o["lastModifiedBy"] = s.lastModifiedBy;
    o["created"] = s.created;
    o["modified"] = s.modified;
    o["clearCustom"] = s.clearCustom;
    o["clearNonEssential"] = s.clearNonEssential;
    o["removeSuspicious"] = s.removeSuspicious;
    return o;
}

Json toJson(const BatchRequest& b) {
    Json o = Json::object();
    o["paths"] = optList(b.paths);
    o["preset"] = b.preset;
    o["personalName"] = b.personalName;
    o["settings"] = toJson(b.settings);
    o["overwrite"] = b.overwrite;
    // Left out when false, which reads back as false because a missing member keeps the default.
    if (b.confirmedOverwrite) o["confirmedOverwrite"] = true;
    o["outputDir"] = b.outputDir;
    o["outputPath"] = b.outputPath;
    if (!b.expectedFiles.empty()) o["expectedFiles"] = toJson(b.expectedFiles);
    return o;
}

// ---- reading ----

namespace {

// For example "json: cannot read size: want an integer".
Error typeError(std::string_view key, std::string_view want) {
    return Error("json: cannot read " + std::string(key) + ": want " + std::string(want));
}

// A missing or null member succeeds and leaves out as it was, so the caller's initial value is the
// default. A wrong type also leaves it unchanged.
Status readString(const Json& obj, const char* key, std::string& out) {
    const Json* v = findMember(obj, key);
    if (!v || v->is_null()) return std::nullopt;
    if (!v->is_string()) return typeError(key, "a string");
    out = v->get<std::string>();
    return std::nullopt;
}

// Strict about the type: 1 and "true" are refused, not converted.
Status readBool(const Json& obj, const char* key, bool& out) {
    const Json* v = findMember(obj, key);
    if (!v || v->is_null()) return std::nullopt;
    if (!v->is_boolean()) return typeError(key, "a boolean");
    out = v->get<bool>();
    return std::nullopt;
}

Status readInt(const Json& obj, const char* key, std::int64_t& out) {
    const Json* v = findMember(obj, key);
    if (!v || v->is_null()) return std::nullopt;
    // Refuses 3.0 as well, since a number with a fraction part is held as floating point.
    if (!v->is_number_integer()) return typeError(key, "an integer");
    // A larger unsigned value would not fit the signed result and could come out negative:
    // 9223372036854775807 is accepted, 9223372036854775808 is refused.
    if (v->is_number_unsigned() && v->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
        return typeError(key, "a 64-bit integer");
    out = v->get<std::int64_t>();
    return std::nullopt;
}

Result<EditSettings> settingsFromJson(const Json& v) {
    EditSettings s;
    if (!v.is_object()) return fail(typeError("settings", "an object"));
    // Pairs each key with a pointer to its member of s, so the read fills s directly. The first
    // entry spells out std::pair to fix the type of the braced ones after it.
    for (auto [key, field] : {std::pair{"title", &s.title}, {"author", &s.author}, {"subject", &s.subject},
                              {"keywords", &s.keywords}, {"company", &s.company}, {"manager", &s.manager},
                              {"creator", &s.creator}, {"producer", &s.producer}, {"application", &s.application},
                              {"lastModifiedBy", &s.lastModifiedBy}, {"created", &s.created},
                              {"modified", &s.modified}})
        if (auto err = readString(v, key, *field)) return fail(*err);
    // A table of its own, because the entries of one list must share a type and these point to
    // bool.
    for (auto [key, field] : {std::pair{"clearCustom", &s.clearCustom}, {"clearNonEssential", &s.clearNonEssential},
                              {"removeSuspicious", &s.removeSuspicious}})
        if (auto err = readBool(v, key, *field)) return fail(*err);
    return s;
}

// Members may be missing: {} reads as empty texts and zeros without an error. Whether the values
// fit a file is decided later, by validateExpectedFiles.
Result<FileExpectation> expectationFromJson(const Json& v) {
    FileExpectation e;
    if (!v.is_object()) return fail(typeError("expectedFiles", "objects"));
    if (auto err = readString(v, "path", e.path)) return fail(*err);
    if (auto err = readInt(v, "size", e.size)) return fail(*err);
    if (auto err = readInt(v, "modTimeUnix", e.modTimeUnix)) return fail(*err);
    if (auto err = readString(v, "sha256", e.sha256)) return fail(*err);
    return e;
}

}  // namespace

// Only the known keys are looked up, so other members of the request are ignored.
Result<BatchRequest> batchRequestFromJson(const Json& value) {
    BatchRequest b;
    if (!value.is_object()) return fail(typeError("request", "an object"));
    // Missing or null leaves paths unset, while [] sets an empty list; optList writes the two
    // differently again.
    if (const Json* paths = findMember(value, "paths"); paths && !paths->is_null()) {
        if (!paths->is_array()) return fail(typeError("paths", "a list of strings"));
        std::vector<std::string> list;
        for (const auto& p : *paths) {
            // Null is accepted for the whole list but not for an element: one entry that is not a
            // string refuses the request.
            if (!p.is_string()) return fail(typeError("paths", "a list of strings"));
            list.push_back(p.get<std::string>());
        }
        b.paths = std::move(list);
    }
    for (auto [key, field] : {std::pair{"preset", &b.preset}, {"personalName", &b.personalName},
                              {"outputDir", &b.outputDir}, {"outputPath", &b.outputPath}})
        if (auto err = readString(value, key, *field)) return fail(*err);
    if (auto err = readBool(value, "overwrite", b.overwrite)) return fail(*err);
    if (auto err = readBool(value, "confirmedOverwrite", b.confirmedOverwrite)) return fail(*err);
    // Without settings the defaults stand: empty texts and all three flags false.
    if (const Json* s = findMember(value, "settings"); s && !s->is_null()) {
        auto settings = settingsFromJson(*s);
        if (!settings) return fail(settings.error());
        b.settings = *settings;
    }
    if (const Json* e = findMember(value, "expectedFiles"); e && !e->is_null()) {
        if (!e->is_array()) return fail(typeError("expectedFiles", "a list"));
        // One bad entry refuses the request instead of being dropped, which would lose a check the
        // caller asked for. Order and repeats are kept as given.
        for (const auto& item : *e) {
            auto exp = expectationFromJson(item);
            if (!exp) return fail(exp.error());
            b.expectedFiles.push_back(*exp);
        }
    }
    return b;
}

}  // namespace blandify
