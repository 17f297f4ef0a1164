/*
 * Turns a request's preset into the settings to apply, and answers questions about preset keys.
 * effectiveSettings starts from the manual settings and lets the preset replace, clear or fill
 * fields. It and presetLabel lower the key's case but do not trim it, while the other checks also
 * trim.
 */
#include "engine/presets.hpp"

#include "util/text.hpp"

namespace blandify {
namespace {

bool blank(const std::string& s) { return trimSpace(s).empty(); }

std::string officeApplication(const std::string& extension) {
    if (extension == ".docx") return "Microsoft Word";
    if (extension == ".pptx") return "Microsoft PowerPoint";
    if (extension == ".xlsx") return "Microsoft Excel";
    return "Microsoft Office";
}

}  // namespace

EditSettings effectiveSettings(const FileReport& report, const BatchRequest& request) {
    EditSettings s = request.settings;
    const auto key = toLower(request.preset);
    if (key == "privacy") {
        // Starts from a fresh record, so a manual author or company is dropped; only title,
        // subject and keywords carry over.
        EditSettings p;
        p.clearCustom = p.clearNonEssential = p.removeSuspicious = true;
        p.title = s.title;
        p.subject = s.subject;
        p.keywords = s.keywords;
        return p;
    }
    if (key == "personal") {
        // The name goes into both author fields, over manual values. A blank one would empty them,
        // a case validatePresetRequirements reports as an error.
        auto name = std::string(trimSpace(request.personalName));
        s.author = name;
        s.lastModifiedBy = name;
        s.company.clear();
        s.manager.clear();
        s.removeSuspicious = true;
        return s;
    }
    if (key == "morvantel") {
        // Only blank fields are filled: a manual author "Ana" stays while an empty company gets
        // the preset's value.
        for (auto* field : {&s.author, &s.lastModifiedBy, &s.company, &s.manager})
            if (blank(*field)) *field = "Morvantel";
        if (blank(s.creator)) s.creator = "Microsoft Office";
        if (blank(s.application)) s.application = officeApplication(report.extension);
        s.removeSuspicious = true;
        return s;
    }
    return s;
}

Status validatePresetRequirements(const BatchRequest& request) {
    if (toLower(trimSpace(request.preset)) == "personal" && trimSpace(request.personalName).empty())
        return Error("personal preset requires a name; supply --name or set a default in Settings");
    return std::nullopt;
}

std::string presetLabel(const std::string& preset) {
    const auto key = toLower(preset);
    if (key == "privacy") return "Privacy Clean";
    if (key == "personal") return "Personal";
    if (key == "morvantel") return "Morvantel Professional";
    return preset;
}

bool isKnownPreset(const std::string& preset) {
    const std::string key = toLower(trimSpace(preset));
    for (std::string_view known : presetKeys)
        if (key == known) return true;
    return false;
}

bool isPrivacyPreset(const std::string& preset) { return toLower(trimSpace(preset)) == "privacy"; }

}  // namespace blandify
