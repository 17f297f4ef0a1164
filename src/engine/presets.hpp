// Presets: how a request's preset, personal name and manual overrides become
// the one EditSettings record that Office writers and previews work from.
//
//   request.preset = "personal"; request.personalName = "  Ana ";
//   effectiveSettings(report, request).author == "Ana"
//
// PDF cleaning never consults these: every PDF is cleaned the same way.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "engine/records.hpp"
#include "util/error.hpp"

namespace blandify {

// The preset keys, in the order they are offered to people.
inline constexpr std::array<std::string_view, 3> presetKeys = {"privacy", "morvantel", "personal"};

// Whether the trimmed key is one of presetKeys, without regard to case. A
// front end that has no manual settings to send refuses any other key: the
// engine would clean nothing with it and still report success.
bool isKnownPreset(const std::string& preset);

// Total: an unknown preset (or one with surrounding blanks) leaves the manual
// settings as they are.
EditSettings effectiveSettings(const FileReport& report, const BatchRequest& request);

// "personal preset requires a name; supply --name or set a default in Settings"
// when the trimmed preset is personal (any case) and the trimmed name empty.
Status validatePresetRequirements(const BatchRequest& request);

// The preset's label in the human report: "Privacy Clean", "Personal",
// "Morvantel Professional", or the key as given.
std::string presetLabel(const std::string& preset);

// The privacy removals test the trimmed key without regard to case.
bool isPrivacyPreset(const std::string& preset);

}  // namespace blandify
