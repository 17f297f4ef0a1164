#include "desktop/settings.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string_view>

#include "util/clock.hpp"
#include "util/files.hpp"
#include "util/paths.hpp"
#include "util/user_dirs.hpp"

namespace blandify::desktop {
namespace {

// Far beyond any real settings file; only a file grown by accident gets near.
constexpr std::size_t maxSettingsBytes = 1 << 20;
// A name, a company or a folder path: far beyond any real one.
constexpr std::size_t maxFieldBytes = 4096;

constexpr std::array presets = {"morvantel", "personal", "privacy"};
constexpr std::array themes = {"system", "light", "dark"};
constexpr std::array folderBehaviors = {"same", "ask", "custom"};

template <std::size_t N>
std::string oneOf(const std::string& value, const std::array<const char*, N>& allowed, std::string fallback) {
    bool ok = std::any_of(allowed.begin(), allowed.end(), [&](const char* a) { return value == a; });
    return ok ? value : fallback;
}

Error typeError(std::string_view key, std::string_view want) {
    return Error("json: cannot read " + std::string(key) + ": want " + std::string(want));
}

Status readString(const Json& obj, const char* key, std::string& out) {
    const Json* v = findMember(obj, key);
    if (!v || v->is_null()) return std::nullopt;
    if (!v->is_string()) return typeError(key, "a string");
    if (v->get_ref<const std::string&>().size() > maxFieldBytes)
        return Error("json: cannot read " + std::string(key) + ": longer than " + std::to_string(maxFieldBytes) +
                     " bytes");
    out = v->get<std::string>();
    return std::nullopt;
}

Status readBool(const Json& obj, const char* key, bool& out) {
    const Json* v = findMember(obj, key);
    if (!v || v->is_null()) return std::nullopt;
    if (!v->is_boolean()) return typeError(key, "a boolean");
    out = v->get<bool>();
    return std::nullopt;
}

// A ".." element, not two dots inside a name ("Q1..Q2" is a folder name).
bool climbs(std::string_view folder) {
    std::size_t start = 0;
    while (start <= folder.size()) {
        const std::size_t end = std::min(folder.find('/', start), folder.size());
        if (folder.substr(start, end - start) == "..") return true;
        start = end + 1;
    }
    return false;
}

// Kept unless it is relative, climbs with "..", or names something that is
// not a folder; a folder that does not exist yet is the user's to create.
bool usableOutputFolder(const std::string& folder) {
    if (climbs(folder) || !isAbsolutePath(folder)) return false;
    auto info = statPath(folder);
    return !info || info->isDirectory();
}

// "20250102T030405Z" for now.
std::string compactUTCNow() {
    auto text = nowRFC3339();
    std::erase_if(text, [](char c) { return c == '-' || c == ':'; });
    return text;
}

std::uint32_t randomNumber() {
    std::uint32_t v = 0;
    if (getrandom(&v, sizeof v, 0) != static_cast<ssize_t>(sizeof v))
        v = static_cast<std::uint32_t>(::getpid()) * 2654435761u ^ static_cast<std::uint32_t>(::time(nullptr));
    return v;
}

struct SettingsTemporary {
    std::string path;
    FileDescriptor fd;
};

// ".settings-<random>.json" beside target, created exclusively; a collision
// draws another name. Errors name target.
Result<SettingsTemporary> createSettingsTemporary(const std::string& target) {
    for (int attempt = 0;; ++attempt) {
        auto path = joinPath(dirName(target), ".settings-" + std::to_string(randomNumber()) + ".json");
        auto fd = createExclusive(path, 0600);
        if (fd) return SettingsTemporary{path, std::move(*fd)};
        if (attempt >= 16 || !hasReason(fd.error(), EEXIST)) return fail(renamePath(fd.error(), path, target));
    }
}

// Writes bytes into a fresh temporary and renames it over path; the
// temporary is gone again on every failure.
Status replaceFile(const std::string& path, const std::string& bytes) {
    auto tmp = createSettingsTemporary(path);
    if (!tmp) return tmp.error();
    Status err = writeAll(tmp->fd, bytes, tmp->path);
    // Set on the file just written, not by name: the name could be another file by now.
    if (!err) err = setPermissions(tmp->fd, 0600, tmp->path);
    if (!err) err = syncAndClose(tmp->fd, tmp->path);
    if (!err && ::rename(tmp->path.c_str(), path.c_str()) != 0) err = osError("rename", path, errno);
    if (!err) return std::nullopt;
    tmp->fd = FileDescriptor();
    ::unlink(tmp->path.c_str());
    return renamePath(*err, tmp->path, path);
}

// The settings file's bytes, read from the file itself and never through a
// link (a link there could point at any file of the user's); also its
// identity, and its mode put right on the open file.
struct SettingsFile {
    std::string text;
    FileIdentity identity;
};

Result<SettingsFile> readSettingsFile(const std::string& path) {
    int raw = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (raw < 0) {
        if (errno == ELOOP)
            return fail(atPath("open", path, Error("it is a symbolic link, and the settings file must be a file")));
        return fail(osError("open", path, errno));
    }
    FileDescriptor fd(raw);
    auto info = statDescriptor(fd, path);
    if (!info) return fail(info.error());
    if (!info->isRegular()) return fail(atPath("open", path, Error("not a regular file")));
    auto identity = identityOf(fd, path);
    if (!identity) return fail(identity.error());
    SettingsFile file{std::string(), *identity};
    char buf[16384];
    for (;;) {
        auto n = readSome(fd, buf, path);
        if (!n) return fail(n.error());
        if (*n == 0) break;
        file.text.append(buf, *n);
        if (file.text.size() > maxSettingsBytes) return fail(atPath("read", path, Error("file too large")));
    }
    // Permissions too open are narrowed; a failure changes nothing that
    // matters to reading.
    if ((info->mode & 077) != 0) (void)setPermissions(fd, info->mode & 0700, path);
    return file;
}

// Makes the rename durable; a failure here cannot undo it and is ignored.
void syncFolder(const std::string& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    FileDescriptor owned(fd);
    ::fsync(fd);
}

}  // namespace

Json toJson(const UserSettings& s) {
    Json o = Json::object();
    o["defaultAuthor"] = s.defaultAuthor;
    o["defaultCompany"] = s.defaultCompany;
    o["defaultPreset"] = s.defaultPreset;
    o["theme"] = s.theme;
    o["showWelcomeOnStartup"] = s.showWelcomeOnStartup;
    o["outputFolderBehavior"] = s.outputFolderBehavior;
    o["customOutputFolder"] = s.customOutputFolder;
    o["advancedOverwrite"] = s.advancedOverwrite;
    return o;
}

Result<UserSettings> userSettingsFromJson(const Json& value) {
    UserSettings s;
    if (!value.is_object()) return fail(typeError("settings", "an object"));
    for (auto [key, field] : {std::pair{"defaultAuthor", &s.defaultAuthor}, {"defaultCompany", &s.defaultCompany},
                              {"defaultPreset", &s.defaultPreset}, {"theme", &s.theme},
                              {"outputFolderBehavior", &s.outputFolderBehavior},
                              {"customOutputFolder", &s.customOutputFolder}})
        if (auto err = readString(value, key, *field)) return fail(*err);
    for (auto [key, field] :
         {std::pair{"showWelcomeOnStartup", &s.showWelcomeOnStartup}, {"advancedOverwrite", &s.advancedOverwrite}})
        if (auto err = readBool(value, key, *field)) return fail(*err);
    return s;
}

UserSettings withDefaults(UserSettings s) {
    const UserSettings defaults;
    if (s.defaultCompany.empty()) s.defaultCompany = defaults.defaultCompany;
    s.defaultPreset = oneOf(s.defaultPreset, presets, defaults.defaultPreset);
    s.theme = oneOf(s.theme, themes, defaults.theme);
    s.outputFolderBehavior = oneOf(s.outputFolderBehavior, folderBehaviors, defaults.outputFolderBehavior);
    if (!s.customOutputFolder.empty() && !usableOutputFolder(s.customOutputFolder)) s.customOutputFolder.clear();
    return s;
}

Result<std::string> settingsPath() {
    if (const char* dir = std::getenv("BLANDIFY_CONFIG_DIR"); dir && *dir) return joinPath(dir, "settings.json");
    auto config = userConfigDir();
    if (!config) return fail(config.error());
    return joinPath(joinPath(*config, "Blandify"), "settings.json");
}

std::pair<UserSettings, Status> LoadSettings() {
    auto path = settingsPath();
    if (!path) return {UserSettings{}, path.error()};
    auto file = readSettingsFile(*path);
    if (!file) {
        if (hasReason(file.error(), ENOENT)) return {UserSettings{}, std::nullopt};
        return {UserSettings{}, file.error()};
    }
    auto json = parseJSON(file->text, InvalidBytes::Escape);
    auto decoded = json ? userSettingsFromJson(*json) : Result<UserSettings>(fail(json.error()));
    if (!decoded) {
        // Moved aside rather than left for the next save to overwrite, but
        // only while the name still holds the file that was read: a good
        // file saved since stays where it is.
        auto now = lstatPath(*path);
        auto identity = identityOfPath(*path);
        if (now && now->isRegular() && identity && *identity == file->identity)
            ::rename(path->c_str(), (*path + ".corrupt-" + compactUTCNow()).c_str());
        return {UserSettings{}, wrap("settings file is corrupt and defaults were loaded", decoded.error())};
    }
    return {withDefaults(*decoded), std::nullopt};
}

Status SaveSettings(const UserSettings& settings) {
    auto path = settingsPath();
    if (!path) return path.error();
    const auto dir = dirName(*path);
    if (auto err = createFolders(dir, 0700)) return err;
    if (auto err = replaceFile(*path, dumpJSON(toJson(withDefaults(settings)), InvalidBytes::Escape))) return err;
    syncFolder(dir);
    return std::nullopt;
}

Status repairSettingsPermissions(const std::string& path) {
    auto info = statPath(path);
    if (!info) return info.error();
    if ((info->mode & 077) == 0) return std::nullopt;
    if (::chmod(path.c_str(), 0600) != 0)
        return wrap("settings file permissions are too open and could not be repaired", osError("chmod", path, errno));
    return std::nullopt;
}

}  // namespace blandify::desktop
