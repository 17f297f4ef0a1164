#include "desktop/open_command.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "util/files.hpp"
#include "util/paths.hpp"

extern char** environ;

namespace blandify::desktop {
namespace {

// How long the file manager may take to answer (it may have to start first).
constexpr int showItemsTimeoutMs = 10000;

// The path made absolute without cleaning it: the helper programs then never
// take a name starting with "-" for an option, and what is shown is the file
// that was examined (cleaning "link/.." could name another one).
Result<std::string> absoluteSpelling(const std::string& path) {
    if (isAbsolutePath(path)) return path;
    char buf[PATH_MAX];
    if (::getcwd(buf, sizeof buf) == nullptr) return fail(osError("getcwd", "", errno));
    return std::string(buf) + "/" + path;
}

class SpawnActions {
public:
    SpawnActions() { ::posix_spawn_file_actions_init(&actions_); }
    ~SpawnActions() { ::posix_spawn_file_actions_destroy(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

// The helper programs come from the system's own folders, never from
// whatever PATH the window inherited. Tests that drive the window (the
// automation switch) put stand-ins on PATH instead.
std::string programPath(const std::string& name, bool& missing) {
    const char* automation = std::getenv("BLANDIFY_ALLOW_AUTOMATION");
    if (automation && std::string_view(automation) == "1") return name;
    for (const char* folder : {"/usr/bin", "/bin", "/usr/local/bin"}) {
        std::string candidate = std::string(folder) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    missing = true;
    return "/usr/bin/" + name;
}

// Runs argv[0] from the system's folders, with no shell between, and waits
// for it. ENOENT (not installed) is reported through `missing` so the
// caller can try the next program.
Status runProgram(const std::vector<std::string>& args, bool& missing) {
    missing = false;
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    SpawnActions actions;
    // Nothing of ours leaks into the program: no descriptor but the standard
    // three (a window holds many without close-on-exec), and no input.
    ::posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);
    pid_t pid = 0;
    const std::string program = programPath(args[0], missing);
    if (missing) return osError("start", args[0], ENOENT);
    const int rc = ::posix_spawnp(&pid, program.c_str(), actions.get(), nullptr, argv.data(), environ);
    if (rc != 0) {
        missing = rc == ENOENT;
        return osError("start", args[0], rc);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return osError("wait for", args[0], errno);
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
        return Error(fmt::format("{} exited with status {}", args[0], WEXITSTATUS(status)));
    if (WIFSIGNALED(status)) return Error(fmt::format("{} ended by signal {}", args[0], WTERMSIG(status)));
    return std::nullopt;
}

// Opens with the registered application: xdg-open, else GLib's own opener
// when xdg-open is not installed.
// `missing` tells that neither program is installed.
Status openWithDefaultApplication(const std::string& absolutePath, bool& missing) {
    auto err = runProgram({"xdg-open", absolutePath}, missing);
    if (!err || !missing) return err;
    auto fallback = runProgram({"gio", "open", absolutePath}, missing);
    // Neither installed: the first program is the one people know to add.
    if (fallback && missing) return err;
    return fallback;
}

// A connection of our own to the session bus, closed after the call: the
// shared one would end the whole process if the bus went away, and would
// stay pointed at whichever bus it first found.
GDBusConnection* connectSessionBus() {
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (address == nullptr) {
        g_clear_error(&error);
        return nullptr;
    }
    const auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                         G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(address, flags, nullptr, nullptr, &error);
    g_clear_error(&error);
    g_free(address);
    return bus;
}

// Asks the session's file manager to show the file selected; false when
// there is no session bus or nobody answers for the interface.
bool showItemInFileManager(const std::string& absolutePath) {
    GError* error = nullptr;
    gchar* uri = g_filename_to_uri(absolutePath.c_str(), nullptr, &error);
    if (uri == nullptr) {
        g_clear_error(&error);
        return false;
    }
    GDBusConnection* bus = connectSessionBus();
    if (bus == nullptr) {
        g_free(uri);
        return false;
    }
    const gchar* uris[] = {uri, nullptr};
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, showItemsTimeoutMs,
        nullptr, &error);
    const bool shown = reply != nullptr;
    if (reply != nullptr) g_variant_unref(reply);
    g_clear_error(&error);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    g_free(uri);
    return shown;
}

Status openIfSessionPath(const SessionRegisters& session, const std::string& path, bool reveal) {
    const std::string cleaned = cleanPath(path);
    if (!session.isAllowedToOpen(cleaned)) return Error("path is not part of the current Blandify session");
    return runOpenCommand(cleaned, reveal);
}

// What a person reads when the desktop would not open something: what failed,
// what to do instead, and the program's own words last, for whoever helps.
Error openerError(const Error& cause, bool missing) {
    if (missing)
        return Error(fmt::format("nothing on this computer opens files for Blandify ({}); install xdg-utils, or "
                                 "open it from a file manager",
                                 cause.text()));
    return Error(fmt::format("no application on this computer would open it ({}); open it from a file manager",
                             cause.text()));
}

}  // namespace

Status runOpenCommand(const std::string& path, bool reveal) {
    if (path.empty()) return Error("path is empty");
    const char* action = reveal ? "cannot show" : "cannot open";
    // Checked now, just before the other program is handed the name: what
    // was cleaned may have been replaced by a link to some other file since.
    auto info = lstatPath(path);
    if (!info) {
        if (info.error().root().message == "no such file or directory")
            return atPath(action, path, Error("it is no longer there: it was moved or deleted after the clean"));
        return atPath(action, path, info.error());
    }
    if (info->isSymlink())
        return atPath(action, path,
                      Error("it has been replaced by a symbolic link since; Blandify does not follow links"));
    auto absolutePath = absoluteSpelling(path);
    if (!absolutePath) return absolutePath.error();
    if (!reveal) {
        bool missing = false;
        if (auto err = openWithDefaultApplication(*absolutePath, missing))
            return atPath(action, *absolutePath, openerError(*err, missing));
        return std::nullopt;
    }
    if (showItemInFileManager(*absolutePath)) return std::nullopt;
    // Without a file manager that selects files, its folder is the nearest
    // thing.
    const std::string folder = dirName(*absolutePath);
    bool missing = false;
    if (auto err = openWithDefaultApplication(folder, missing))
        return atPath(action, *absolutePath,
                      Error(fmt::format("no file manager answered, and its folder {} would not open either: {}",
                                        folder, openerError(*err, missing).text())));
    return std::nullopt;
}

Status OpenPath(const SessionRegisters& session, const std::string& path) {
    return openIfSessionPath(session, path, false);
}

Status ShowInFolder(const SessionRegisters& session, const std::string& path) {
    return openIfSessionPath(session, path, true);
}

}  // namespace blandify::desktop
