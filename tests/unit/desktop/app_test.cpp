// The bridge as the page uses it, with a fake window: the wire's shapes and
// errors, the overwrite gate, the tie between a preview and the processing
// that follows it, drops and start-up files, dialogs, the sample and
// restores.
#include "desktop/app.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <latch>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/office_package.hpp"
#include "support/temp_dir.hpp"
#include "util/files.hpp"

namespace blandify::desktop {
namespace {

using testing::appProperties;
using testing::coreProperties;
using testing::OfficePackage;
using testing::TempDir;
namespace fs = std::filesystem;

// Plays the window for the tests. Each dialog method records what it was asked and returns the
// answer set beforehand, so a test acts as the person by writing chosenFiles, chosenFolder or
// confirmAnswer, makes a call, and then reads the recorded options, questions and events.
class FakeShell : public ShellPort {
public:
    void postEvent(const std::string& name, const Json& argument) override {
        std::function<void(const std::string&)> hook;
        {
            std::lock_guard lock(mu);
            events.push_back({name, argument});
            // The hook is copied under the lock and run after the block has released it.
            // std::mutex is not recursive, so a hook that led to another event on the same thread
            // would lock mu twice if it ran inside.
            hook = onEvent;
        }
        if (hook) hook(name);
    }
    Result<std::vector<std::string>> chooseFiles(const FileDialogOptions& options) override {
        std::lock_guard lock(mu);
        fileDialog = options;
        return chosenFiles;
    }
    Result<std::string> chooseFolder(const std::string& title) override {
        std::lock_guard lock(mu);
        folderDialogTitle = title;
        return chosenFolder;
    }
    Result<bool> confirm(const ConfirmOptions& options) override {
        std::lock_guard lock(mu);
        // Just the title is kept; the length of the list tells a test how many times the person
        // was asked.
        questions.push_back(options.title);
        return confirmAnswer;
    }
    // Keeps the handler so that a test can call shell.drop(...) as the window would. It is stored
    // without the lock, so startup must have registered it before other threads begin to drop.
    void onDrop(std::function<void(std::vector<std::string>)> handler) override { drop = std::move(handler); }

    // Held by postEvent and the dialog methods while they touch the records. Tests read the fields
    // directly, which is sound once the calls have returned or the threads are joined.
    std::mutex mu;
    std::vector<std::pair<std::string, Json>> events;
    std::vector<std::string> questions;  // the titles of confirm()
    bool confirmAnswer = true;
    // Stays empty until a file dialog is opened, so a test can tell "never asked" from "asked with
    // these options".
    std::optional<FileDialogOptions> fileDialog;
    std::string folderDialogTitle;
    std::vector<std::string> chosenFiles;
    std::string chosenFolder;
    std::function<void(std::vector<std::string>)> drop;
    std::function<void(const std::string&)> onEvent;  // called outside the lock
};

// Points every per-user folder of the process into a test folder, and back.
class UserFolders {
public:
    explicit UserFolders(const std::string& root) {
        // Must name each variable set below: the destructor puts back just what was saved here,
        // and a variable missing from this list would keep its test value for the rest of the
        // process.
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "BLANDIFY_CONFIG_DIR"}) {
            const char* old = std::getenv(name);
            // An unset variable is saved as nullopt, not as an empty text, because the destructor
            // has to unset it again rather than set it to "".
            saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
        }
        ::setenv("HOME", root.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (root + "/cache").c_str(), 1);
        ::setenv("BLANDIFY_CONFIG_DIR", (root + "/settings").c_str(), 1);
    }
    ~UserFolders() {
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }
    // A copy would restore the environment a second time, possibly after another object had
    // changed it.
    UserFolders(const UserFolders&) = delete;
    UserFolders& operator=(const UserFolders&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Builds a small Word package in memory with removable properties. Tests compare a file on disk
// with a second document() call, so equal arguments have to give equal bytes; another creator
// gives a file that counts as edited.
std::string document(std::string_view creator = "alice") {
    OfficePackage p;
    p.core = coreProperties("<dc:creator>" + std::string(creator) + "</dc:creator>");
    p.app = appProperties("<Application>Microsoft Office Word</Application><Company>Acme</Company>");
    return p.build();
}

// Wraps one request object in the argument list, the shape both Preview and Process take. The
// defaults ask for copies: report.docx gives report.blandified.docx and the original stays.
Json request(const std::vector<std::string>& paths, bool overwrite = false, bool confirmed = false) {
    return Json::array({Json{{"paths", paths},
                             {"preset", "privacy"},
                             {"overwrite", overwrite},
                             {"confirmedOverwrite", confirmed}}});
}

// Makes success and failure comparable as plain text, so a call that wrongly succeeds fails the
// comparison with "(no error)" instead of reading an error that is not there.
std::string errorOf(const Result<Json>& result) { return result ? "(no error)" : result.error().text(); }

class AppTest : public ::testing::Test {
protected:
    TempDir dir;
    // Member order matters here: dir must exist before its path is used, and app is built after
    // the environment already points into dir. Destruction runs the other way, so the old
    // environment is back before dir goes.
    UserFolders folders{dir.path()};
    App app;
    FakeShell shell;

    // What the person's choice in the file dialog grants.
    void choose(const std::vector<std::string>& paths) {
        // Hands the window to the app; before this, SelectFiles answers "desktop bridge is not
        // ready". The chosen paths need not exist, which the overwrite test uses for missing.docx.
        app.startup(shell);
        shell.chosenFiles = paths;
        ASSERT_TRUE(app.call("SelectFiles", Json::array()));
    }

    // Writes the settings directly instead of through the bridge, so the native question is not
    // asked. It saves a fresh UserSettings, so other stored settings go back to their defaults.
    // SaveSettings returns an error or nothing, hence ASSERT_FALSE.
    void allowOverwrite(bool allowed) {
        UserSettings settings;
        settings.advancedOverwrite = allowed;
        ASSERT_FALSE(SaveSettings(settings));
    }
};

TEST_F(AppTest, WireRefusesCallsOfTheWrongShape) {
    struct Case {
        std::string operation;
        Json args;
        std::string error;
    };
    // Arguments are counted from 1 in the messages. A wrong argument is reported with the
    // operation's name, while a wrong field inside a request or settings object is reported with
    // the field's name and the "json:" prefix.
    const std::vector<Case> cases{
        {"Bogus", Json::array(), "unknown operation \"Bogus\""},
        {"AppInfo", Json::object(), "AppInfo: arguments must be a list"},
        {"OpenPath", Json::array(), "OpenPath: argument 1 must be a text"},
        {"OpenPath", Json::array({3}), "OpenPath: argument 1 must be a text"},
        {"RestoreBackup", Json::array({"a.docx"}), "RestoreBackup: argument 2 must be a text"},
        {"InspectPaths", Json::array({"a.docx"}), "InspectPaths: argument 1 must be a list of texts"},
        {"InspectPaths", Json::array({Json::array({1})}), "InspectPaths: argument 1 must be a list of texts"},
        {"Preview", Json::array(), "Preview: argument 1 must be a request"},
        {"Preview", Json::array({Json{{"paths", "a.docx"}}}), "json: cannot read paths: want a list of strings"},
        {"SaveSettings", Json::array({Json{{"theme", 1}}}), "json: cannot read theme: want a string"},
    };
    for (const auto& c : cases) EXPECT_EQ(errorOf(app.call(c.operation, c.args)), c.error) << c.operation;
}

TEST_F(AppTest, AppInfoIsTheConstantRecord) {
    auto info = app.call("AppInfo", Json::array());
    ASSERT_TRUE(info);
    // Comparing the dumped text fixes the order of the keys and the exact spelling, not just the
    // values.
    EXPECT_EQ(info->dump(), R"({"name":"Blandify","tagline":"Clean metadata. Human files.",)"
                            R"("description":"Local-only desktop document-property studio","version":"4.2.0"})");
}

// A null in place of the list means no paths and gives an empty list back, whereas a text there is
// refused, as the wire test shows.
TEST_F(AppTest, InspectPathsTakesNullAsNoPaths) {
    auto reports = app.call("InspectPaths", Json::array({nullptr}));
    ASSERT_TRUE(reports);
    EXPECT_EQ(*reports, Json::array());
}

TEST_F(AppTest, DialogsNeedTheWindowAndUseTheirTitlesAndFilter) {
    // No startup has happened yet, so there is no window to show a dialog; the call has to return
    // an error rather than reach for one.
    EXPECT_EQ(errorOf(app.call("SelectFiles", Json::array())), "desktop bridge is not ready");
    EXPECT_EQ(errorOf(app.call("SelectOutputFolder", Json::array())), "desktop bridge is not ready");

    app.startup(shell);
    shell.chosenFiles = {"/x/a.docx", "/x/b.pdf"};
    shell.chosenFolder = "/x/out";
    auto files = app.call("SelectFiles", Json::array());
    ASSERT_TRUE(files);
    EXPECT_EQ(*files, Json::array({"/x/a.docx", "/x/b.pdf"}));
    ASSERT_TRUE(shell.fileDialog);
    EXPECT_EQ(shell.fileDialog->title, "Choose Office or PDF files");
    EXPECT_EQ(shell.fileDialog->filterName, "All supported documents (.docx, .xlsx, .pptx, .pdf)");
    // The bracketed pairs make each pattern match in upper, lower or mixed case: "*.[pP][dD][fF]"
    // takes a.pdf, a.PDF and a.Pdf.
    EXPECT_EQ(shell.fileDialog->filterPatterns,
              (std::vector<std::string>{"*.[dD][oO][cC][xX]", "*.[xX][lL][sS][xX]", "*.[pP][pP][tT][xX]", "*.[pP][dD][fF]"}));
    auto folder = app.call("SelectOutputFolder", Json::array());
    ASSERT_TRUE(folder);
    EXPECT_EQ(*folder, "/x/out");
    EXPECT_EQ(shell.folderDialogTitle, "Choose output folder");

    shell.chosenFiles = {};  // cancelled
    // Cancelling is an ordinary answer: the call succeeds with an empty list.
    EXPECT_EQ(*app.call("SelectFiles", Json::array()), Json::array());
}

TEST_F(AppTest, DropEmitsAcceptedThenRefusedAndOnlyWhatItHas) {
    app.startup(shell);
    ASSERT_TRUE(shell.drop);
    std::string docx = dir.write("a.docx", document());
    std::string text = dir.write("notes.txt", "x");
    ASSERT_TRUE(app.call("TakeLaunchFiles", Json::array()));  // the page listens from now on

    // The first drop holds a document and a folder and so gives two events, accepted before
    // refused. The other two hold one kind each and give one event each: 2 + 1 + 1 = 4, with no
    // event for an empty list.
    shell.drop({docx, dir.path()});
    shell.drop({text});
    shell.drop({docx});
    ASSERT_EQ(shell.events.size(), 4u);
    EXPECT_EQ(shell.events[0].first, "files-dropped");
    EXPECT_EQ(shell.events[0].second, Json::array({docx}));
    EXPECT_EQ(shell.events[1].first, "files-dropped-rejected");
    EXPECT_EQ(shell.events[1].second,
              Json::array({Json{{"path", dir.path()}, {"reason", "folders are not supported"}}}));
    EXPECT_EQ(shell.events[2].first, "files-dropped-rejected");
    EXPECT_EQ(shell.events[2].second[0]["reason"], "unsupported file type");
    EXPECT_EQ(shell.events[3].first, "files-dropped");
}

TEST_F(AppTest, StartUpFilesAreSplitLikeADropAndTakenOnce) {
    std::string docx = dir.write("a.docx", document());
    std::string text = dir.write("notes.txt", "x");
    // A separate App is built because start-up files go in through the constructor; the fixture's
    // app has none. The file gone.pdf is never written, so its extension passes and the reading is
    // what fails.
    App launched({docx, text, dir.file("gone.pdf")});
    Json first = *launched.call("TakeLaunchFiles", Json::array());
    EXPECT_EQ(first["accepted"], Json::array({docx}));
    ASSERT_EQ(first["rejected"].size(), 2u);
    EXPECT_EQ(first["rejected"][0], (Json{{"path", text}, {"reason", "unsupported file type"}}));
    EXPECT_EQ(first["rejected"][1]["reason"], "file could not be read");
    // The first call emptied the lists. The second still carries both keys, so the page can read
    // them without checking that they exist.
    EXPECT_EQ(*launched.call("TakeLaunchFiles", Json::array()),
              (Json{{"accepted", Json::array()}, {"rejected", Json::array()}}));
    EXPECT_EQ((*app.call("TakeLaunchFiles", Json::array()))["accepted"], Json::array());
}

TEST_F(AppTest, FilesHandedOverBeforeThePageListensJoinTheStartUpFiles) {
    // A second launch (or a drop) while the page is still loading would
    // send events nobody hears.
    std::string first = dir.write("a.docx", document());
    std::string second = dir.write("b.pdf", "%PDF-1.4\n");
    App launched({first});
    launched.startup(shell);
    // Nobody has called TakeLaunchFiles on this App, so the drop is sorted at once but kept back:
    // no event is posted, and both its accepted and its refused item wait for the page.
    launched.handleDrop({second, dir.file("notes.txt")});
    EXPECT_TRUE(shell.events.empty());
    Json taken = *launched.call("TakeLaunchFiles", Json::array());
    // The start-up file comes first and the later drop is added behind it, so the page sees the
    // files in the order they arrived.
    EXPECT_EQ(taken["accepted"], Json::array({first, second}));
    EXPECT_EQ(taken["rejected"].size(), 1u);
    // The take above marked the page as listening, so the same kind of drop now goes out as an
    // event.
    launched.handleDrop({second});
    ASSERT_EQ(shell.events.size(), 1u);
    EXPECT_EQ(shell.events[0], (std::pair<std::string, Json>{"files-dropped", Json::array({second})}));
}

TEST_F(AppTest, ProcessNeedsAPreviewOfEveryFile) {
    std::string path = dir.write("report.docx", document());
    choose({path});
    // Inspecting succeeds but does not count as a preview. Process works from what a preview
    // remembered for the file, so it must still refuse, and no copy may appear.
    ASSERT_TRUE(app.call("InspectPaths", Json::array({Json::array({path})})));
    EXPECT_EQ(errorOf(app.call("Process", request({path}))), "inspect report.docx again before processing");
    EXPECT_FALSE(fs::exists(dir.file("report.blandified.docx")));
}

TEST_F(AppTest, OverwriteGateRefusesBeforeAnythingIsRead) {
    std::string path = dir.write("report.docx", document());
    // The missing file is among the chosen ones, so the refusals below cannot come from the check
    // that a path was chosen.
    choose({path, dir.file("missing.docx")});
    ASSERT_TRUE(app.call("Preview", request({path})));

    // Not even a missing file is looked at without the confirmation.
    EXPECT_EQ(errorOf(app.call("Process", request({dir.file("missing.docx")}, true, false))),
              "overwrite mode requires explicit confirmation for this action");
    // The confirmation alone is not enough: with the request now confirmed, the stored setting
    // still has the last word.
    allowOverwrite(false);
    EXPECT_EQ(errorOf(app.call("Process", request({path}, true, true))), "overwrite mode is disabled in settings");

    ASSERT_TRUE(fs::exists(dir.path() + "/settings/settings.json"));
    // A lone brace is not valid JSON. Settings that cannot be read must block overwriting with a
    // reason of their own instead of counting as permission.
    std::ofstream(dir.path() + "/settings/settings.json") << "{";
    std::string error = errorOf(app.call("Process", request({path}, true, true)));
    EXPECT_TRUE(error.starts_with("overwrite mode unavailable: settings file is corrupt and defaults were loaded: "))
        << error;

    EXPECT_FALSE(fs::exists(path + ".bak"));
    // After three refusals the original still has its first bytes and no backup was made, so each
    // refusal came before anything was written.
    EXPECT_EQ(*readFile(path, 1 << 20), document());
}

TEST_F(AppTest, AFileEditedAfterItsPreviewStopsTheWholeBatch) {
    std::string first = dir.write("first.docx", document());
    std::string second = dir.write("second.docx", document());
    choose({first, second});
    ASSERT_TRUE(app.call("Preview", request({first, second})));
    // The page's own expectations are ignored: only the remembered ones count.
    dir.write("second.docx", document("mallory, who edited it"));

    std::string error = errorOf(app.call("Process", request({first, second})));
    EXPECT_EQ(error, "file " + second + " changed after preview; inspect it again before cleaning");
    // The first file was unchanged and could have been cleaned, yet it has no copy: the whole
    // batch is compared with its previews before the first output is written.
    EXPECT_FALSE(fs::exists(dir.file("first.blandified.docx")));
    EXPECT_FALSE(fs::exists(dir.file("second.blandified.docx")));
}

TEST_F(AppTest, ProcessAcceptsAnotherSpellingOfAPreviewedPath) {
    std::string path = dir.write("report.docx", document());
    choose({path});
    // Three spellings of one file are used: plain when chosen, "/./" in the preview and "//" in
    // the processing. The grant and the remembered preview are found only if all of them reduce to
    // the same path.
    ASSERT_TRUE(app.call("Preview", request({dir.path() + "/./report.docx"})));
    auto results = app.call("Process", request({dir.path() + "//report.docx"}));
    ASSERT_TRUE(results) << results.error().text();
    ASSERT_EQ(results->size(), 1u);
    EXPECT_EQ((*results)[0]["status"], "Blandified") << results->dump();
}

TEST_F(AppTest, ResultsBecomePartOfTheSessionAndBackupsCanBeRestored) {
    std::string path = dir.write("report.docx", document());
    std::string original = document();
    // Replacing an original needs both gates open: this stored setting and the confirmedOverwrite
    // flag, the last argument of the request below.
    allowOverwrite(true);
    choose({path});
    ASSERT_TRUE(app.call("Preview", request({path})));
    auto results = app.call("Process", request({path}, true, true));
    ASSERT_TRUE(results) << results.error().text();
    ASSERT_EQ((*results)[0]["status"], "Blandified") << results->dump();
    std::string backup = (*results)[0]["backupPath"];
    // The backup's name is the full file name plus ".bak", so report.docx gives report.docx.bak.
    EXPECT_EQ(backup, path + ".bak");
    EXPECT_NE(*readFile(path, 1 << 20), original);

    // Processing added the replaced file and its backup to the session, which is what lets them be
    // opened; a path no call has named stays outside.
    EXPECT_TRUE(app.session().isAllowedToOpen(path));
    EXPECT_TRUE(app.session().isAllowedToOpen(backup));
    EXPECT_FALSE(app.session().isAllowedToOpen(dir.file("elsewhere.docx")));

    // The file to bring back comes first and its backup second. Afterwards the file holds its
    // first bytes again.
    ASSERT_TRUE(app.call("RestoreBackup", Json::array({path, backup})));
    EXPECT_EQ(*readFile(path, 1 << 20), original);
}

// One file at a time, so that a cancel after the first leaves the rest.
TEST_F(AppTest, ACleanReportsEachFileAndACancelLeavesTheFilesNotStarted) {
    const char* oldJobs = std::getenv("BLANDIFY_JOBS");
    // The value is copied into a string before setenv runs, because the pointer from getenv may no
    // longer be valid once the environment changes.
    const std::optional<std::string> savedJobs = oldJobs ? std::optional<std::string>(oldJobs) : std::nullopt;
    ::setenv("BLANDIFY_JOBS", "1", 1);
    std::vector<std::string> paths;
    for (const char* name : {"a.docx", "b.docx", "c.docx"}) paths.push_back(dir.write(name, document()));
    choose(paths);
    // A cancel while nothing runs is forgotten: it never cancels a later clean.
    ASSERT_TRUE(app.call("CancelProcess", Json::array()));
    ASSERT_TRUE(app.call("Preview", request(paths)));
    // Cancels from inside the first progress event. With one job at a time, the app has finished
    // a.docx by then and has not started b.docx, so the outcome does not depend on timing.
    shell.onEvent = [&](const std::string& name) {
        if (name == "clean-progress") app.cancelProcessing();
    };
    auto results = app.call("Process", request(paths));
    // The variable is put back before the first assertion on the results, since a failing ASSERT
    // leaves the test at once and would skip it.
    if (savedJobs)
        ::setenv("BLANDIFY_JOBS", savedJobs->c_str(), 1);
    else
        ::unsetenv("BLANDIFY_JOBS");
    ASSERT_TRUE(results) << results.error().text();
    // Skipped files keep their place in the results, so three requested files give three entries
    // in the order of the request.
    ASSERT_EQ(results->size(), 3u);
    EXPECT_EQ((*results)[0]["status"], "Blandified") << results->dump();
    for (int i : {1, 2}) {
        EXPECT_EQ((*results)[i]["status"], "Skipped") << results->dump();
        EXPECT_EQ((*results)[i]["message"], "Not cleaned: the clean was cancelled before this file");
    }
    EXPECT_TRUE(fs::exists(dir.file("a.blandified.docx")));
    EXPECT_FALSE(fs::exists(dir.file("b.blandified.docx")));
    EXPECT_FALSE(fs::exists(dir.file("c.blandified.docx")));
    std::vector<Json> progress;
    for (const auto& [name, argument] : shell.events)
        if (name == "clean-progress") progress.push_back(argument);
    ASSERT_EQ(progress.size(), 3u);
    // Skipped files count as done too: the events read 1 of 3, 2 of 3 and 3 of 3, so a progress
    // bar reaches its end even after a cancel.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(progress[i], (Json{{"done", i + 1}, {"total", 3}}));

    // The cancel ended with its clean: the next one runs whole.
    shell.onEvent = nullptr;
    ASSERT_TRUE(app.call("Preview", request({paths[1]})));
    auto again = app.call("Process", request({paths[1]}));
    ASSERT_TRUE(again) << again.error().text();
    EXPECT_EQ((*again)[0]["status"], "Blandified") << again->dump();
}

TEST_F(AppTest, SampleNeedsNoWindow) {
    auto reports = app.call("TrySampleFile", Json::array());
    ASSERT_TRUE(reports) << reports.error().text();
    ASSERT_EQ(reports->size(), 1u);
    // The sample is made in the per-user cache, which UserFolders has pointed into the test folder
    // through XDG_CACHE_HOME. No startup is called, so none of this may depend on a window.
    EXPECT_EQ((*reports)[0]["path"], dir.path() + "/cache/Blandify/blandify-demo.pptx");
    EXPECT_EQ((*reports)[0]["status"], "Ready");
}

// A page that runs script of someone else's (a renderer bug, a page bug)
// can only name what the person chose in the window; every such call is
// refused and leaves the disk as it was.
TEST_F(AppTest, APageCannotReachFilesOrFoldersThePersonDidNotChoose) {
    const std::string chosen = dir.write("chosen.docx", document());
    // Both files hold the same document in the same folder; the only difference is that the person
    // chose one of them.
    const std::string stranger = dir.write("stranger.docx", document());
    const std::string elsewhere = dir.path() + "/elsewhere";
    choose({chosen});
    // Takes a request that would otherwise pass and sets one more field in it, so that field is
    // the one cause of the refusal. It serves Process as well as Preview.
    auto previewTo = [&](const std::vector<std::string>& paths, const std::string& key, const std::string& value) {
        Json args = request(paths);
        args[0][key] = value;
        return args;
    };
    struct Case {
        std::string what;
        std::string operation;
        Json args;
        std::string error;
    };
    const std::string notChosen = " was not chosen in this window; drop it on the window or choose it with Browse files";
    // The first case mixes a chosen path with one that was not: the whole call is refused and the
    // message names the offending path.
    const std::vector<Case> cases{
        {"inspect of a file nobody chose", "InspectPaths", Json::array({Json::array({chosen, "/etc/passwd"})}),
         "/etc/passwd" + notChosen},
        {"preview of a file nobody chose", "Preview", request({stranger}), stranger + notChosen},
        {"an output file named by the page", "Preview", previewTo({chosen}, "outputPath", dir.path() + "/.ssh/authorized_keys"),
         "the window does not name output files; copies go beside the originals or into a folder chosen in the window"},
        {"an output folder nobody chose", "Process", previewTo({chosen}, "outputDir", elsewhere),
         elsewhere + " was not chosen in this window; choose the output folder with Browse or in Settings"},
        {"opening a file nobody chose", "OpenPath", Json::array({stranger}), "path is not part of the current Blandify session"},
        {"a custom folder nobody chose", "SaveSettings", Json::array({Json{{"customOutputFolder", elsewhere}}}),
         elsewhere + " was not chosen in this window; choose the custom output folder with Browse"},
    };
    for (const auto& c : cases) EXPECT_EQ(errorOf(app.call(c.operation, c.args)), c.error) << c.what;
    // A preview no longer grants: the refused preview above left nothing to open or clean.
    EXPECT_EQ(errorOf(app.call("OpenPath", Json::array({stranger}))), "path is not part of the current Blandify session");
    // The refused calls must not have created anything on the way, neither the output folders nor
    // a settings file.
    EXPECT_FALSE(fs::exists(elsewhere));
    EXPECT_FALSE(fs::exists(dir.path() + "/.ssh"));
    EXPECT_FALSE(fs::exists(dir.path() + "/settings/settings.json"));

    // What the folder dialog returned may be used, and stored as the custom folder.
    fs::create_directory(elsewhere);
    shell.chosenFolder = elsewhere;
    // The folder dialog's answer is the grant. The same folder was refused above, and from here on
    // both a preview and the settings accept it.
    ASSERT_TRUE(app.call("SelectOutputFolder", Json::array()));
    ASSERT_TRUE(app.call("Preview", previewTo({chosen}, "outputDir", elsewhere)));
    // The trailing slash is on purpose: another spelling of the granted folder has to be
    // recognised as the same one.
    ASSERT_TRUE(app.call("SaveSettings", Json::array({Json{{"customOutputFolder", elsewhere + "/"}}})));
}

TEST_F(AppTest, OverwriteModeIsTurnedOnOnlyByThePersonAnsweringNatively) {
    const std::string stranger = dir.write("stranger.docx", document());
    app.startup(shell);
    const Json on = Json::array({Json{{"advancedOverwrite", true}}});
    const Json off = Json::array({Json{{"advancedOverwrite", false}}});

    shell.confirmAnswer = false;
    EXPECT_EQ(errorOf(app.call("SaveSettings", on)), "overwrite mode was not enabled: it was not confirmed");
    // A declined question saves nothing at all, not even a settings file with the option left off.
    EXPECT_FALSE(fs::exists(dir.path() + "/settings/settings.json"));
    // Even with the gate on, a file nobody chose is not replaced.
    allowOverwrite(true);
    // The setting is on and the request is confirmed, so the check that the person chose the file
    // is what stops this call.
    EXPECT_EQ(errorOf(app.call("Process", request({stranger}, true, true))),
              stranger + " was not chosen in this window; drop it on the window or choose it with Browse files");
    EXPECT_EQ(*readFile(stranger, 1 << 20), document());
    EXPECT_FALSE(fs::exists(stranger + ".bak"));

    // Saved on by the person before: no question, and off needs none.
    ASSERT_TRUE(app.call("SaveSettings", on));
    ASSERT_TRUE(app.call("SaveSettings", off));
    // Still the one question from the declined attempt: allowOverwrite had already stored the
    // setting as on, so saving it on again changed nothing that needs an answer.
    EXPECT_EQ(shell.questions, std::vector<std::string>{"Enable overwrite mode?"});
    shell.confirmAnswer = true;
    // The setting is off now, so turning it on asks again, and this time the answer is yes. After
    // another off, the third on reuses that answer, which leaves two questions in total.
    ASSERT_TRUE(app.call("SaveSettings", on));
    ASSERT_TRUE(app.call("SaveSettings", off));
    ASSERT_TRUE(app.call("SaveSettings", on));  // asked once a run
    EXPECT_EQ(shell.questions, (std::vector<std::string>{"Enable overwrite mode?", "Enable overwrite mode?"}));
    EXPECT_TRUE(LoadSettings().first.advancedOverwrite);
}

TEST_F(AppTest, SettingsRoundTripThroughTheWire) {
    auto loaded = app.call("LoadSettings", Json::array());
    ASSERT_TRUE(loaded);
    // No settings file exists yet, so these are the defaults.
    EXPECT_EQ((*loaded)["defaultPreset"], "privacy");
    Json changed = *loaded;
    changed["theme"] = "dark";
    // An unknown preset does not make the save fail. It comes back as "privacy", while the valid
    // theme saved with it is kept.
    changed["defaultPreset"] = "bogus";
    ASSERT_TRUE(app.call("SaveSettings", Json::array({changed})));
    auto again = app.call("LoadSettings", Json::array());
    ASSERT_TRUE(again);
    EXPECT_EQ((*again)["theme"], "dark");
    EXPECT_EQ((*again)["defaultPreset"], "privacy");
}

// Calls from the page overlap (each runs on a worker thread of its own), and
// drops arrive while they run. The ThreadSanitizer build runs this to catch
// races on the session registers that the results alone cannot show.
TEST(Concurrency, BridgeCallsAndDropsOverlap) {
    TempDir dir;
    UserFolders folders{dir.path()};
    App app;
    FakeShell shell;
    app.startup(shell);
    // Without this take, the drops below would be held back for the page and the event counts at
    // the end would not add up.
    ASSERT_TRUE(app.call("TakeLaunchFiles", Json::array()));
    constexpr int workers = 4;
    std::vector<std::string> paths;
    // Each worker gets a file of its own, so no worker changes a file that another has just
    // previewed.
    for (int i = 0; i < workers; ++i) paths.push_back(dir.write("f" + std::to_string(i) + ".docx", document()));
    shell.chosenFiles = paths;
    ASSERT_TRUE(app.call("SelectFiles", Json::array()));

    // Counts the four workers and the one dropping thread, and lets them go together so that the
    // calls really overlap. A count above the number of threads would leave them waiting forever.
    std::latch start(workers + 1);
    // Sized before the threads start, and each worker writes just its own element, so no lock is
    // needed.
    std::vector<std::string> failures(workers);
    std::vector<std::thread> threads;
    for (int i = 0; i < workers; ++i) {
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            for (int round = 0; round < 3 && failures[i].empty(); ++round) {
                auto preview = app.call("Preview", request({paths[i]}));
                // A failed preview is passed on as the result, so its error is recorded by the
                // same line as a failed processing.
                auto results = preview ? app.call("Process", request({paths[i]})) : preview;
                if (!results) failures[i] = results.error().text();
                if (results && (*results)[0]["status"] != "Blandified") failures[i] = results->dump();
                (void)app.session().isAllowedToOpen(paths[(i + 1) % workers]);
            }
        });
    }
    threads.emplace_back([&] {
        start.arrive_and_wait();
        // The drops go through the four files in turn, each time with a folder added, so each drop
        // yields one accepted and one refused event.
        for (int round = 0; round < 20; ++round) shell.drop({paths[round % workers], dir.path()});
    });
    for (auto& t : threads) t.join();
    for (int i = 0; i < workers; ++i) EXPECT_EQ(failures[i], "") << paths[i];
    std::map<std::string, int> events;
    for (const auto& [name, argument] : shell.events) ++events[name];
    // Each drop: its file accepted, its folder refused; each clean: one file done.
    EXPECT_EQ(events, (std::map<std::string, int>{
                          {"clean-progress", workers * 3}, {"files-dropped", 20}, {"files-dropped-rejected", 20}}));
}

}  // namespace
}  // namespace blandify::desktop
