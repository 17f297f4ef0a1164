/*
 * Answers the page's calls: call() looks the operation up in a table, unpacks its JSON arguments,
 * runs the App method and packs the result or error. Paths become usable by being granted to the
 * session, through drops, start-up files, dialogs, the sample or finished cleans, and later calls
 * are checked against those grants. A clean also needs what an earlier preview remembered, so
 * preview comes before process. The window pointer, the start-up paths and the count of running
 * cleans are shared between threads and guarded by an atomic or a mutex.
 */
#include "desktop/app.hpp"

#include <fmt/format.h>

#include <functional>
#include <map>
#include <utility>

#include "desktop/drops.hpp"
#include "desktop/open_command.hpp"
#include "desktop/restore.hpp"
#include "engine/inspect.hpp"
#include "engine/preview.hpp"
#include "engine/process.hpp"
#include "engine/records_json.hpp"
#include "engine/sample.hpp"

namespace blandify::desktop {

Json toJson(const AppInfo& info) {
    return Json{{"name", info.name}, {"tagline", info.tagline}, {"description", info.description},
                {"version", info.version}};
}

// The window is borrowed, not owned, so it must outlive the calls that use it. Until the pointer
// is stored, operations that need a dialog fail through requireContext.
void App::startup(ShellPort& shell) {
    shell.onDrop([this](const std::vector<std::string>& paths) { handleDrop(paths); });
    shell_.store(&shell);
}

Result<ShellPort*> App::requireContext() const {
    ShellPort* shell = shell_.load();
    if (!shell) return fail("desktop bridge is not ready");
    return shell;
}

void App::handleDrop(const std::vector<std::string>& paths) {
    ShellPort* shell = shell_.load();
    if (!shell) return;
    {
        // The page is not listening yet: it finds these with the start-up files.
        std::lock_guard lock(launchMu_);
        // The check and the append share one lock with takeLaunchFiles. Otherwise a drop could be
        // added just after the page emptied the list, and nobody would collect it.
        if (!launchTaken_) {
            launchPaths_.insert(launchPaths_.end(), paths.begin(), paths.end());
            return;
        }
    }
    DropSplit split = filterDropPaths(paths);
    // Granted before the event is posted, because the page may answer the event at once with a
    // call that names these files.
    session_.grantFiles(split.accepted);
    if (!split.accepted.empty()) shell->postEvent("files-dropped", Json(split.accepted));
    if (!split.rejected.empty()) {
        Json items = Json::array();
        for (const auto& item : split.rejected) items.push_back(toJson(item));
        shell->postEvent("files-dropped-rejected", items);
    }
}

DropSplit App::takeLaunchFiles() {
    std::vector<std::string> paths;
    {
        std::lock_guard lock(launchMu_);
        // The swap empties the list and the flag closes it in one locked step, so later drops go
        // out as events. Filtering waits until the lock is released, since it reads the file
        // system.
        paths.swap(launchPaths_);
        launchTaken_ = true;
    }
    if (paths.empty()) return {};
    DropSplit split = filterDropPaths(paths);
    session_.grantFiles(split.accepted);
    return split;
}

namespace {

// Two spellings are the same place when sessionKey gives both the same key. A path without a key
// matches nothing, not even itself.
bool samePlace(const std::string& a, const std::string& b) {
    auto keyA = sessionKey(a);
    auto keyB = sessionKey(b);
    return keyA && keyB && *keyA == *keyB;
}

}  // namespace

Status App::requireGranted(const std::vector<std::string>& paths) const {
    // Stops at the first path without a grant and names it in the error.
    if (auto path = session_.firstNotGranted(paths))
        return Error(fmt::format("{} was not chosen in this window; drop it on the window or choose it with "
                                 "Browse files",
                                 *path));
    return std::nullopt;
}

Status App::requireGrantedRequest(const BatchRequest& request) const {
    // A request without paths is checked as an empty list.
    if (auto err = requireGranted(request.paths.value_or(std::vector<std::string>{}))) return err;
    if (!request.outputPath.empty()) return Error("the window does not name output files; copies go beside the "
                                                  "originals or into a folder chosen in the window");
    // An empty folder means none was asked for. Settings are loaded only when the session has no
    // grant for the folder.
    if (request.outputDir.empty() || session_.isGrantedFolder(request.outputDir)) return std::nullopt;
    // The custom folder as the person saved it in Settings.
    auto [settings, loadError] = LoadSettings();
    // Settings that failed to load cannot vouch for a folder, so the request is then refused.
    if (!loadError && !settings.customOutputFolder.empty() && samePlace(settings.customOutputFolder, request.outputDir))
        return std::nullopt;
    return Error(fmt::format("{} was not chosen in this window; choose the output folder with Browse or in Settings",
                             request.outputDir));
}

Result<std::vector<FileReport>> App::inspectPaths(const std::vector<std::string>& paths) const {
    if (auto err = requireGranted(paths)) return fail(*err);
    return InspectPaths(paths);
}

Result<std::vector<PreviewReport>> App::preview(const BatchRequest& request) {
    if (auto err = requireGrantedRequest(request)) return fail(*err);
    auto previews = PreviewBatch(request);
    // process() later takes its expected file states from these snapshots.
    if (previews) session_.rememberPreviewSnapshots(*previews);
    return previews;
}

Result<std::vector<ProcessReport>> App::process(BatchRequest request) {
    if (auto err = requireGrantedRequest(request)) return fail(*err);
    if (request.overwrite) {
        // Overwriting needs both the confirmation in this request and the saved setting. Settings
        // that cannot be loaded refuse it instead of falling back to defaults.
        if (!request.confirmedOverwrite) return fail("overwrite mode requires explicit confirmation for this action");
        auto [settings, loadError] = LoadSettings();
        if (loadError) return fail(wrap("overwrite mode unavailable", *loadError));
        if (!settings.advancedOverwrite) return fail("overwrite mode is disabled in settings");
    }
    // Only what this session previewed may be processed, in the state it was
    // previewed in: whatever the page sent as expectations is replaced.
    auto expected = session_.expectedFilesFor(request.paths.value_or(std::vector<std::string>{}));
    if (!expected) return fail(expected.error());
    request.expectedFiles = std::move(*expected);

    {
        // Counted before the batch starts, so that a cancel arriving from here on finds a clean to
        // stop.
        std::lock_guard lock(processMu_);
        ++processing_;
    }
    ProcessControl control;
    control.cancel = &cancelProcessing_;
    // Each file done is a step the page shows ("Cleaning 12 of 300…").
    if (ShellPort* shell = shell_.load())
        control.onFileDone = [shell](std::size_t done, std::size_t total) {
            shell->postEvent("clean-progress", Json{{"done", done}, {"total", total}});
        };
    auto results = ProcessBatch(request, control);
    {
        std::lock_guard lock(processMu_);
        // Only the last clean to end clears the flag. With two under way, the first to finish
        // takes the count from 2 to 1 and leaves a requested cancel standing for the other. The
        // lock keeps a cancel from slipping in between the count reaching 0 and the reset.
        if (--processing_ == 0) cancelProcessing_.store(false);
    }
    if (!results) return results;
    // Grants what this clean wrote, so the page can name the copies and backups in later calls.
    for (const auto& result : *results) session_.grantFiles({result.outputPath, result.backupPath});
    session_.rememberRecentResultPaths(*results);
    for (const auto& result : *results)
        if (!result.backupPath.empty()) session_.rememberRestoreBackup(result.file.path, result.backupPath);
    return results;
}

void App::cancelProcessing() {
    std::lock_guard lock(processMu_);
    // With no clean counted the flag stays false; setting it anyway would stop the next clean
    // before its first file.
    if (processing_ > 0) cancelProcessing_.store(true);
}

Status App::restoreBackup(const std::string& original, const std::string& backup) const {
    return RestoreBackup(session_, original, backup);
}

Status App::openPath(const std::string& path) const { return OpenPath(session_, path); }

Status App::showInFolder(const std::string& path) const { return ShowInFolder(session_, path); }

Result<std::vector<std::string>> App::selectFiles() {
    auto chosen = chooseFiles();
    // A dialog that returns an error grants nothing.
    if (chosen) session_.grantFiles(*chosen);
    return chosen;
}

Result<std::vector<std::string>> App::chooseFiles() const {
    auto shell = requireContext();
    if (!shell) return fail(shell.error());
    // The file dialog's patterns match case as written; a bracket per letter
    // lets REPORT.PDF and Memo.DOCX through as drops are.
    auto anyCase = [](std::string_view extension) {
        std::string pattern = "*.";
        // "pdf" becomes "*.[pP][dD][fF]". The shift to upper case holds for lowercase ASCII
        // letters only, so an extension with a digit would need another rule.
        for (char c : extension)
            pattern += fmt::format("[{}{}]", c, static_cast<char>(c - 'a' + 'A'));
        return pattern;
    };
    return (*shell)->chooseFiles({.title = "Choose Office or PDF files",
                                  .filterName = "All supported documents (.docx, .xlsx, .pptx, .pdf)",
                                  .filterPatterns = {anyCase("docx"), anyCase("xlsx"), anyCase("pptx"), anyCase("pdf")}});
}

Result<std::string> App::selectOutputFolder() {
    auto shell = requireContext();
    if (!shell) return fail(shell.error());
    auto folder = (*shell)->chooseFolder("Choose output folder");
    // This grant is what lets the folder pass as an output folder in requests and as the custom
    // folder in saveSettings.
    if (folder) session_.grantFolder(*folder);
    return folder;
}

Result<std::vector<FileReport>> App::trySampleFile() {
    auto path = CreateSampleFile("");
    if (!path) return fail(path.error());
    // Granted like a chosen file, so the page can go on to preview and clean the sample.
    session_.grantFiles({*path});
    return InspectPaths({*path});
}

Result<UserSettings> App::loadSettings() const {
    auto [settings, error] = LoadSettings();
    if (error) return fail(*error);
    return settings;
}

// Two settings widen what the page may ask for, so only the person sets
// them: a custom output folder comes from the folder dialog (or stays as
// it was saved), and overwrite mode is turned on through a native question.
Status App::saveSettings(const UserSettings& settings) {
    auto [stored, loadError] = LoadSettings();
    (void)loadError;  // defaults then: nothing stored widens anything
    // Clearing the folder or keeping the stored one passes without a grant; only a different
    // folder must have been chosen in this session.
    if (!settings.customOutputFolder.empty() && !samePlace(settings.customOutputFolder, stored.customOutputFolder) &&
        !session_.isGrantedFolder(settings.customOutputFolder))
        return Error(fmt::format("{} was not chosen in this window; choose the custom output folder with Browse",
                                 settings.customOutputFolder));
    // The question comes only when the setting goes from off to on. Saving it as on again, or
    // turning it off, asks nothing.
    if (settings.advancedOverwrite && !stored.advancedOverwrite && !overwriteConfirmed_.load()) {
        auto shell = requireContext();
        if (!shell) return shell.error();
        auto accepted = (*shell)->confirm(
            {.title = "Enable overwrite mode?",
             .text = "In overwrite mode Blandify replaces the original files with their cleaned versions, "
                     "keeping a backup of each beside it. Only you can turn it on.",
             .acceptLabel = "_Enable overwrite mode"});
        if (!accepted) return accepted.error();
        // A refusal ends the save here, so the other changed settings are not stored either.
        if (!*accepted) return Error("overwrite mode was not enabled: it was not confirmed");
        // Remembered while this object lives: turning the mode off and on again does not ask
        // twice.
        overwriteConfirmed_.store(true);
    }
    return SaveSettings(settings);
}

// ---------------------------------------------------------------------------
// The wire: arguments arrive as one JSON list, results leave as JSON.

namespace {

Error argumentError(const std::string& operation, std::size_t index, std::string_view want) {
    // Indexes count from 0 and the message from 1, so index 0 reads "argument 1".
    return Error(fmt::format("{}: argument {} must be {}", operation, index + 1, want));
}

Result<std::string> textArgument(const std::string& operation, const Json& args, std::size_t index) {
    // The bounds test must come first; a missing argument and one of the wrong type then give the
    // same error.
    if (index >= args.size() || !args[index].is_string()) return fail(argumentError(operation, index, "a text"));
    return args[index].get<std::string>();
}

// null stands for an empty list, as the page may send it.
Result<std::vector<std::string>> textListArgument(const std::string& operation, const Json& args, std::size_t index) {
    std::vector<std::string> list;
    // A missing argument also counts as an empty list.
    if (index >= args.size() || args[index].is_null()) return list;
    if (!args[index].is_array()) return fail(argumentError(operation, index, "a list of texts"));
    for (const auto& item : args[index]) {
        // One item that is not a text refuses the whole list; the texts before it are not used.
        if (!item.is_string()) return fail(argumentError(operation, index, "a list of texts"));
        list.push_back(item.get<std::string>());
    }
    return list;
}

Result<BatchRequest> requestArgument(const std::string& operation, const Json& args) {
    // Checked before args[0] is read; arguments after the first are ignored.
    if (args.empty()) return fail(argumentError(operation, 0, "a request"));
    return batchRequestFromJson(args[0]);
}

// Passes an error on unchanged and turns a list of records into JSON.
template <typename T>
Result<Json> listResult(Result<std::vector<T>> list) {
    if (!list) return fail(list.error());
    return toJson(*list);
}

// Status is set when something failed, the reverse of Result, which tests true on success. Success
// leaves as JSON null.
Result<Json> nothing(Status status) {
    if (status) return fail(*status);
    return Json(nullptr);
}

}  // namespace

Result<Json> App::call(const std::string& operation, const Json& args) {
    // The handlers read arguments by position, which needs a JSON array; an operation without
    // arguments takes an empty one.
    if (!args.is_array()) return fail(Error(fmt::format("{}: arguments must be a list", operation)));
    using Handler = std::function<Result<Json>(App&, const std::string&, const Json&)>;
    // Built once, on the first call, and only read afterwards, so overlapping calls can share it.
    // Handlers get the App as a parameter instead of capturing this, because the one table serves
    // every App object.
    static const std::map<std::string, Handler, std::less<>> operations{
        {"AppInfo", [](App& app, const auto&, const auto&) -> Result<Json> { return toJson(app.appInfo()); }},
        {"InspectPaths",
         [](App& app, const auto& op, const auto& a) -> Result<Json> {
             auto paths = textListArgument(op, a, 0);
             if (!paths) return fail(paths.error());
             return listResult(app.inspectPaths(*paths));
         }},
        {"Preview",
         [](App& app, const auto& op, const auto& a) -> Result<Json> {
             auto request = requestArgument(op, a);
             if (!request) return fail(request.error());
             return listResult(app.preview(*request));
         }},
        {"Process",
         [](App& app, const auto& op, const auto& a) -> Result<Json> {
             auto request = requestArgument(op, a);
             if (!request) return fail(request.error());
             return listResult(app.process(std::move(*request)));
         }},
        {"CancelProcess",
         [](App& app, const auto&, const auto&) -> Result<Json> {
             // Only asks for the stop and returns at once; the cancelled files show up in the
             // result of the Process call.
             app.cancelProcessing();
             return Json(nullptr);
         }},
        {"RestoreBackup",
         [](App& app, const auto& op, const auto& a) -> Result<Json> {
             // The original comes first and the backup second; both are plain texts, so swapped
             // arguments would pass the shape check.
             auto original = textArgument(op, a, 0);
             if (!original) return fail(original.error());
             auto backup = textArgument(op, a, 1);
             if (!backup) return fail(backup.error());
             return nothing(app.restoreBackup(*original, *backup));
         }},
        {"OpenPath",
         [](App& app, const auto& op, const auto& a) -> Result<Json> {
             auto path = textArgument(op, a, 0);
             if (!path) return fail(path.error());
             return nothing(app.openPath(*path));
         }},
        {"ShowInFolder",
         [](App& app, const auto& op, const auto& a) -> Result<Json> {
             auto path = textArgument(op, a, 0);
             if (!path) return fail(path.error());
             return nothing(app.showInFolder(*path));
         }},
        {"SelectFiles",
         [](App& app, const auto&, const auto&) -> Result<Json> {
             auto paths = app.selectFiles();
             if (!paths) return fail(paths.error());
             return Json(*paths);
         }},
        {"SelectOutputFolder",
         [](App& app, const auto&, const auto&) -> Result<Json> {
             auto folder = app.selectOutputFolder();
             if (!folder) return fail(folder.error());
             return Json(*folder);
         }},
        {"TakeLaunchFiles",
         [](App& app, const auto&, const auto&) -> Result<Json> {
             DropSplit split = app.takeLaunchFiles();
             // Starts as an array so that no rejections leave as [] and not as null.
             Json rejected = Json::array();
             for (const auto& item : split.rejected) rejected.push_back(toJson(item));
             return Json{{"accepted", split.accepted}, {"rejected", rejected}};
         }},
        {"TrySampleFile", [](App& app, const auto&, const auto&) { return listResult(app.trySampleFile()); }},
        {"LoadSettings",
         [](App& app, const auto&, const auto&) -> Result<Json> {
             auto settings = app.loadSettings();
             if (!settings) return fail(settings.error());
             return toJson(*settings);
         }},
        {"SaveSettings",
         [](App& app, const auto& op, const auto& a) -> Result<Json> {
             // Keeps a[0] from being read in an empty list.
             if (a.empty()) return fail(argumentError(op, 0, "settings"));
             auto settings = userSettingsFromJson(a[0]);
             if (!settings) return fail(settings.error());
             return nothing(app.saveSettings(*settings));
         }},
    };
    // Names must match exactly, including case: "preview" does not find "Preview".
    auto found = operations.find(operation);
    if (found == operations.end()) return fail(Error(fmt::format("unknown operation {:?}", operation)));
    return found->second(*this, operation, args);
}

}  // namespace blandify::desktop
