// The report and request records: the engine's whole data model.
//
// Plain value types with public fields. Each field's JSON key, order and
// omission rule are fixed (see records_json.hpp): both front ends and the
// page depend on them. A list that may be "unset" (JSON null) is an OptList;
// an empty but set list is written as [].
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace blandify {

template <typename T>
using OptList = std::optional<std::vector<T>>;

// What inspection made of a file. Unset only in a record nobody filled,
// which is written as an empty text.
enum class FileStatus { Unset, Ready, Error, Unsupported };

// What processing did with a file.
enum class ResultStatus { Unset, Blandified, Skipped, Error };

// The one text of each status, as JSON and the page know it.
constexpr std::string_view statusText(FileStatus s) {
    switch (s) {
        case FileStatus::Ready: return "Ready";
        case FileStatus::Error: return "Error";
        case FileStatus::Unsupported: return "Unsupported";
        case FileStatus::Unset: break;
    }
    return "";
}

constexpr std::string_view statusText(ResultStatus s) {
    switch (s) {
        case ResultStatus::Blandified: return "Blandified";
        case ResultStatus::Skipped: return "Skipped";
        case ResultStatus::Error: return "Error";
        case ResultStatus::Unset: break;
    }
    return "";
}

// Whether inspection could not read the file or does not take it.
constexpr bool notInspected(FileStatus s) { return s == FileStatus::Error || s == FileStatus::Unsupported; }

struct RiskAssessment {
    std::string level;    // "High", "Medium", "Low", "Clean"; empty when not inspected
    std::string summary;  // empty when not inspected
};

struct MetadataField {
    std::string section;  // "Core", "Application", "Custom", "Office Package", "PDF Info", "XMP"
    std::string key;
    std::string label;
    std::string explanation;
    std::string value;
    bool suspicious = false;
    std::string suspiciousMatch;  // omit-when-empty
    std::string riskImpact;       // omit-when-empty
};

struct MetadataChange {
    std::string section;
    std::string key;
    std::string label;
    std::string explanation;
    std::string before;
    std::string after;
    std::string action;  // "add", "change", "remove"
};

struct FileReport {
    std::string id;
    std::string path;
    std::string name;
    std::string extension;
    std::string type;
    std::int64_t size = 0;
    std::int64_t modTimeUnix = 0;  // nanoseconds
    std::string sha256;            // omit-when-empty
    FileStatus status = FileStatus::Unset;
    std::string displayStatus;
    std::string summary;
    OptList<MetadataField> fields;
    OptList<std::string> suspicious;
    RiskAssessment risk;
    std::string error;       // omit-when-empty
    std::string nextAction;  // omit-when-empty
};

struct PreviewReport {
    FileReport file;
    OptList<MetadataField> foundMetadata;
    OptList<MetadataChange> changes;
    OptList<MetadataChange> willChange;
    OptList<MetadataChange> willRemove;
    std::vector<std::string> warnings;  // omit-when-empty
    std::string error;                  // omit-when-empty
    std::string nextAction;             // omit-when-empty
};

struct ValidationResult {
    bool passed = false;
    std::string message;
    std::vector<std::string> warnings;  // omit-when-empty
    std::vector<std::string> details;   // omit-when-empty
};

struct HumanReport {
    std::string inputFile;
    std::string outputFile;
    std::string preset;
    OptList<MetadataChange> fieldsChanged;
    OptList<MetadataChange> fieldsRemoved;
    std::vector<std::string> warnings;  // omit-when-empty
    std::string validationResult;
    std::string timestamp;
};

struct ProcessReport {
    FileReport file;
    std::string outputPath;
    std::string backupPath;  // omit-when-empty
    ResultStatus status = ResultStatus::Unset;
    std::string message;
    OptList<MetadataChange> changes;
    OptList<MetadataChange> removed;
    std::vector<std::string> warnings;  // omit-when-empty
    ValidationResult validation;
    HumanReport report;
    std::string error;       // omit-when-empty
    std::string nextAction;  // omit-when-empty
    std::string details;     // omit-when-empty
};

struct FileExpectation {
    std::string path;
    std::int64_t size = 0;
    std::int64_t modTimeUnix = 0;
    std::string sha256;
};

struct EditSettings {
    std::string title;
    std::string author;
    std::string subject;
    std::string keywords;
    std::string company;
    std::string manager;
    std::string creator;
    std::string producer;
    std::string application;
    std::string lastModifiedBy;
    std::string created;
    std::string modified;
    bool clearCustom = false;
    bool clearNonEssential = false;
    bool removeSuspicious = false;
};

struct BatchRequest {
    OptList<std::string> paths;
    std::string preset;
    std::string personalName;
    EditSettings settings;
    bool overwrite = false;
    bool confirmedOverwrite = false;  // omit-when-empty
    std::string outputDir;
    std::string outputPath;
    std::vector<FileExpectation> expectedFiles;  // omit-when-empty
};

}  // namespace blandify
