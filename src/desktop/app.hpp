// The desktop bridge: the one object whose operations the page calls.
//
// Every operation takes and returns plain records; call() is the wire's
// door, turning an operation name and its JSON arguments into a JSON result
// or an error whose text the page shows. Calls may overlap (the window runs
// each on a worker thread of its own); the session registers guard
// themselves. Nothing of the session is persisted.
//
//   App app;
//   app.startup(window);                        // dialogs and drops from now on
//   app.call("InspectPaths", Json::array({Json::array({"a.docx"})}));
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "desktop/drops.hpp"
#include "desktop/session.hpp"
#include "desktop/settings.hpp"
#include "desktop/shell_port.hpp"
#include "engine/records.hpp"
#include "util/error.hpp"
#include "util/json.hpp"

namespace blandify::desktop {

struct AppInfo {
    std::string name = "Blandify";
    std::string tagline = "Clean metadata. Human files.";
    std::string description = "Local-only desktop document-property studio";
    std::string version = BLANDIFY_VERSION;
};
Json toJson(const AppInfo& info);

class App {
public:
    App() = default;
    // Files named when the window was started ("Open with Blandify"): the
    // page takes them once, through TakeLaunchFiles, when it is ready.
    explicit App(std::vector<std::string> launchPaths) : launchPaths_(std::move(launchPaths)) {}

    // Stores the window and registers the drop handler. Called once, before
    // the page can call anything that needs the window.
    void startup(ShellPort& shell);

    // The wire: args is the JSON array of the operation's arguments. An
    // unknown operation or arguments of the wrong shape are errors too.
    Result<Json> call(const std::string& operation, const Json& args);

    AppInfo appInfo() const { return {}; }
    // Every call that names files or folders accepts only those the person
    // chose through the window (drops, dialogs, launch, the sample) or that
    // this session wrote; the page cannot widen that set.
    Result<std::vector<FileReport>> inspectPaths(const std::vector<std::string>& paths) const;
    Result<std::vector<PreviewReport>> preview(const BatchRequest& request);
    Result<std::vector<ProcessReport>> process(BatchRequest request);
    Status restoreBackup(const std::string& original, const std::string& backup) const;
    Status openPath(const std::string& path) const;
    Status showInFolder(const std::string& path) const;
    Result<std::vector<std::string>> selectFiles();
    Result<std::string> selectOutputFolder();
    Result<std::vector<FileReport>> trySampleFile();
    Result<UserSettings> loadSettings() const;
    Status saveSettings(const UserSettings& settings);

    // What a drop (or files handed over by a later launch) does: filter,
    // then "files-dropped" and "files-dropped-rejected" (each only when it
    // has items, in that order). Before the page has taken the start-up
    // files it is not listening yet: the paths join those instead.
    void handleDrop(const std::vector<std::string>& paths);

    // The start-up files split like a drop, the first time; empty after.
    DropSplit takeLaunchFiles();

    // Leaves the files of the clean under way that have not started (they
    // are reported as cancelled); those in flight finish. Nothing when no
    // clean runs, so a late request never cancels the next one. The window
    // asks it when it closes, so it waits for the files in flight only.
    void cancelProcessing();

    const SessionRegisters& session() const { return session_; }

private:
    Result<ShellPort*> requireContext() const;
    Result<std::vector<std::string>> chooseFiles() const;
    Status requireGranted(const std::vector<std::string>& paths) const;
    Status requireGrantedRequest(const BatchRequest& request) const;

    std::atomic<ShellPort*> shell_{nullptr};
    std::mutex processMu_;
    std::size_t processing_ = 0;  // cleans under way (the page runs one at a time)
    std::atomic<bool> cancelProcessing_{false};
    std::atomic<bool> overwriteConfirmed_{false};  // asked natively once a run
    std::mutex launchMu_;
    std::vector<std::string> launchPaths_;
    bool launchTaken_ = false;
    SessionRegisters session_;
};

}  // namespace blandify::desktop
