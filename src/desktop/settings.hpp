// The desktop's user settings: one small JSON file per user.
//
// The file is "settings.json" in $BLANDIFY_CONFIG_DIR when that is set and
// not empty, else in "Blandify" inside the per-user configuration folder.
// It is written whole to a temporary file in the same folder, flushed, made
// 0600 and renamed over the old one; its folder is made 0700. A load never
// returns partial settings: any failure gives the defaults (and the error),
// and a file that does not decode is moved aside to
// "settings.json.corrupt-<UTC time>" so the next save cannot destroy it.
// The command line never reads this file.
#pragma once

#include <string>
#include <utility>

#include "util/error.hpp"
#include "util/json.hpp"

namespace blandify::desktop {

struct UserSettings {
    std::string defaultAuthor;
    std::string defaultCompany = "Morvantel";
    std::string defaultPreset = "privacy";
    std::string theme = "system";
    bool showWelcomeOnStartup = true;
    std::string outputFolderBehavior = "same";
    std::string customOutputFolder;
    bool advancedOverwrite = false;

    bool operator==(const UserSettings&) const = default;
};

// Every key, in field order.
Json toJson(const UserSettings& settings);
// Decodes over the defaults: keys match without regard to case, unknown keys
// are ignored, null keeps the default; a wrong type is an error naming the
// key. Not normalised.
Result<UserSettings> userSettingsFromJson(const Json& value);

// Values outside their allowed sets become the defaults; an unusable custom
// output folder (relative, containing "..", or an existing non-folder)
// becomes empty.
UserSettings withDefaults(UserSettings settings);

Result<std::string> settingsPath();

// The settings and, when they are the defaults because something failed,
// the reason. A missing file is no failure.
std::pair<UserSettings, Status> LoadSettings();

// Writes withDefaults(settings). On failure the previous file is untouched
// and no temporary remains.
Status SaveSettings(const UserSettings& settings);

// Narrows a file readable or writable by group or others to 0600.
Status repairSettingsPermissions(const std::string& path);

}  // namespace blandify::desktop
