/*
 * Checks how a file is opened or shown in its folder by letting the real code start helper
 * programs and reading what they were given. The fixture makes PATH a folder of its own, so a
 * helper counts as installed once a test has written it there and as absent otherwise. Arguments
 * come back through log files, and error messages are compared as whole texts. The last test
 * starts a real session bus with a small file manager on it instead. Tests change the environment
 * of the whole process, so they must not run side by side within one process.
 */
#include "desktop/open_command.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "support/temp_dir.hpp"
#include "util/files.hpp"

namespace blandify::desktop {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        // When the variable was not set, old_ stays empty, and the destructor then unsets it
        // instead of leaving an empty value.
        if (const char* old = ::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    // Just the pointer is kept, so the name must outlive the object; the callers here pass string
    // literals.
    const char* name_;
    std::optional<std::string> old_;
};

// Stand-ins for the desktop's helper programs on a PATH of their own: each
// writes the arguments it got, one per line, to <name>.log and exits with
// the status it was made with. No session bus is reachable, so revealing
// falls back to opening the folder.
class OpenCommandTest : public ::testing::Test {
protected:
    // The folders are declared before the variables that point into them: they exist when the
    // paths are built, and the old environment is back before they go.
    TempDir bin;
    TempDir files;
    ScopedEnv searchPath{"PATH", bin.path()};
    ScopedEnv automation{"BLANDIFY_ALLOW_AUTOMATION", "1"};  // the stand-ins on PATH are used
    ScopedEnv bus{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + bin.file("no-bus")};

    // Calling it again with the same name replaces the program, which a test uses to change the
    // exit status. The log is overwritten on each run and so holds the last run only. The script
    // names /bin/sh in full because PATH has no shell in it.
    void fakeProgram(const std::string& name, int status) {
        const std::string script = "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                                   bin.file(name + ".log") + "'\nexit " + std::to_string(status) + "\n";
        ASSERT_EQ(::chmod(bin.write(name, script).c_str(), 0755), 0);
    }

    // The arguments a stand-in received, or "<not run>".
    std::string argumentsOf(const std::string& name) {
        // A program run without arguments leaves an empty log, which differs from the missing log
        // of one that never ran.
        auto log = readFile(bin.file(name + ".log"), 1 << 16);
        return log ? *log : "<not run>";
    }
};

TEST_F(OpenCommandTest, OpensWithXdgOpenTakingThePathAsOneArgument) {
    fakeProgram("xdg-open", 0);
    fakeProgram("gio", 0);
    // The names carry what a shell would act on: spaces, quotes, a semicolon, command
    // substitution, a leading dash, a backslash and wildcards. The log must show each as one
    // unchanged line; a path split at its spaces would give several.
    for (const std::string name : {"plain.docx", "with space 'quote' \"dq\"; rm -rf x $(touch pwned) `id`.docx",
                                   "-starts-with-dash.pdf", "a\\b*?.xlsx"}) {
        const std::string path = files.write(name, "x");
        auto err = runOpenCommand(path, false);
        ASSERT_FALSE(err) << err->text();
        EXPECT_EQ(argumentsOf("xdg-open"), path + "\n") << name;
    }
    EXPECT_EQ(argumentsOf("gio"), "<not run>");
    // Had a shell run the "touch pwned" in the name, the file would lie in one of these folders,
    // depending on where the program ran.
    EXPECT_FALSE(fs::exists(bin.file("pwned")) || fs::exists(files.file("pwned")) || fs::exists("pwned"));
}

TEST_F(OpenCommandTest, ARelativePathIsPassedAbsoluteSoItIsNeverAnOption) {
    fakeProgram("xdg-open", 0);
    const std::string here = fs::current_path().string();
    fs::current_path(files.path());
    // Asked back from the system after the change, because the current folder may be spelled
    // differently from files.path() when links lie on the way.
    const std::string folder = fs::current_path().string();
    files.write("-x.docx", "x");
    auto err = runOpenCommand("-x.docx", false);
    // Put back before the assertions, as a failing ASSERT would leave the process in a folder that
    // is about to go.
    fs::current_path(here);
    ASSERT_FALSE(err) << err->text();
    EXPECT_EQ(argumentsOf("xdg-open"), folder + "/-x.docx\n");
}

TEST_F(OpenCommandTest, ANonZeroExitIsTheError) {
    fakeProgram("xdg-open", 3);
    // This one would succeed, so falling back to it would hide the failure; its empty record
    // proves it was not tried.
    fakeProgram("gio", 0);
    const std::string path = files.write("a.docx", "x");
    auto err = runOpenCommand(path, false);
    ASSERT_TRUE(err);
    EXPECT_EQ(err->text(), "cannot open " + path +
                               ": no application on this computer would open it (xdg-open exited with status 3); "
                               "open it from a file manager");
    EXPECT_EQ(argumentsOf("gio"), "<not run>");  // installed but failing: no second try
}

TEST_F(OpenCommandTest, GioOpensWhenXdgOpenIsNotInstalled) {
    const std::string path = files.write("a.docx", "x");
    auto none = runOpenCommand(path, false);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->text(), "cannot open " + path +
                                ": nothing on this computer opens files for Blandify (start xdg-open: no such file "
                                "or directory); install xdg-utils, or open it from a file manager");

    // xdg-open is still absent here, so gio is started, with the word "open" as its first argument
    // and the path as its second. Its failure is reported under its own name.
    fakeProgram("gio", 4);
    auto failed = runOpenCommand(path, false);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->text(), "cannot open " + path +
                                  ": no application on this computer would open it (gio exited with status 4); "
                                  "open it from a file manager");
    EXPECT_EQ(argumentsOf("gio"), "open\n" + path + "\n");
}

TEST_F(OpenCommandTest, RevealingWithoutAFileManagerOpensTheFolder) {
    fakeProgram("xdg-open", 0);
    const std::string path = files.write("sub/a.docx", "x");
    auto err = runOpenCommand(path, true);
    ASSERT_FALSE(err) << err->text();
    // With no file manager on the bus, the helper gets the folder that holds the file, not the
    // file itself, which would open it.
    EXPECT_EQ(argumentsOf("xdg-open"), files.path() + "/sub\n");

    fakeProgram("xdg-open", 4);
    auto failed = runOpenCommand(path, true);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->text(), "cannot show " + path + ": no file manager answered, and its folder " + files.path() +
                                  "/sub would not open either: no application on this computer would open it "
                                  "(xdg-open exited with status 4); open it from a file manager");
}

TEST_F(OpenCommandTest, TheFileMustExist) {
    fakeProgram("xdg-open", 0);
    auto empty = runOpenCommand("", false);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->text(), "path is empty");
    // The second argument asks for showing instead of opening, which is why this message begins
    // with "cannot show".
    auto missing = runOpenCommand(files.file("gone.docx"), true);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->text(),
              "cannot show " + files.file("gone.docx") + ": it is no longer there: it was moved or deleted after the clean");
    // An output swapped for a link to another file after the clean.
    const std::string secret = files.write("secret.txt", "x");
    // The link's target exists and is readable, so the refusal comes from the path being a link
    // and not from a missing file.
    ASSERT_EQ(::symlink(secret.c_str(), files.file("report.blandified.docx").c_str()), 0);
    auto linked = runOpenCommand(files.file("report.blandified.docx"), false);
    ASSERT_TRUE(linked);
    EXPECT_EQ(linked->text(), "cannot open " + files.file("report.blandified.docx") +
                                  ": it has been replaced by a symbolic link since; Blandify does not follow links");
    EXPECT_EQ(argumentsOf("xdg-open"), "<not run>");
}

TEST_F(OpenCommandTest, OnlyPathsOfThisSessionAreOpenedOrShown) {
    fakeProgram("xdg-open", 0);
    const std::string stranger = files.write("stranger.docx", "x");
    const std::string output = files.write("out.docx", "x");
    SessionRegisters session;
    ProcessReport result;
    result.outputPath = output;
    session.rememberRecentResultPaths({result});
    // Both operations have the same signature and must refuse in the same words before any program
    // is started.
    for (auto* operation : {&OpenPath, &ShowInFolder}) {
        auto err = operation(session, stranger);
        ASSERT_TRUE(err);
        EXPECT_EQ(err->text(), "path is not part of the current Blandify session");
    }
    EXPECT_EQ(argumentsOf("xdg-open"), "<not run>");

    // The untidy spelling still matches the remembered output, and the helper receives the tidy
    // path.
    auto opened = OpenPath(session, files.path() + "//./out.docx");
    ASSERT_FALSE(opened) << opened->text();
    EXPECT_EQ(argumentsOf("xdg-open"), output + "\n");
    auto shown = ShowInFolder(session, output);
    ASSERT_FALSE(shown) << shown->text();
    EXPECT_EQ(argumentsOf("xdg-open"), files.path() + "\n");
}

// A program started for one test and stopped (by its own id) at the end.
class Child {
public:
    // The list is taken by value because argv needs writable pointers into its strings and a null
    // at the end. posix_spawn does not search PATH, so the first entry has to be a full path.
    explicit Child(std::vector<std::string> args) {
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (::posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid_ = 0;
    }
    ~Child() {
        // Nothing was started, so there is nothing to stop. The check matters: kill with an id of
        // 0 would signal the test's whole process group.
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status;
        ::waitpid(pid_, &status, 0);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    bool started() const { return pid_ > 0; }

private:
    pid_t pid_ = 0;
};

bool waitFor(const std::string& path) {
    // Looks up to 200 times with 50 ms between, about 10 seconds in all, and returns as soon as
    // the file appears.
    for (int i = 0; i < 200 && !fs::exists(path); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return fs::exists(path);
}

// A file manager on a private session bus that writes down what it was
// asked to show.
constexpr const char* fakeFileManager = R"(
import sys
from gi.repository import Gio, GLib
log = sys.argv[1]
node = Gio.DBusNodeInfo.new_for_xml("""<node><interface name="org.freedesktop.FileManager1">
<method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
</interface></node>""")
def call(conn, sender, path, iface, method, params, invocation):
    uris, startup = params.unpack()
    with open(log, "w") as f:
        f.write("\n".join(uris) + "\n[" + startup + "]\n")
    invocation.return_value(None)
def on_bus(conn, name):
    conn.register_object("/org/freedesktop/FileManager1", node.interfaces[0], call, None, None)
def on_name(conn, name):
    open(log + ".ready", "w").close()
Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.FileManager1", 0, on_bus, on_name, None)
GLib.MainLoop().run()
)";

TEST_F(OpenCommandTest, RevealingAsksTheFileManagerToSelectTheFile) {
    if (!fs::exists("/usr/bin/dbus-daemon") || !fs::exists("/usr/lib/python3/dist-packages/gi"))
        GTEST_SKIP() << "dbus-daemon or python3-gi is not installed";
    fakeProgram("xdg-open", 0);
    const std::string socket = bin.file("bus");
    // Replaces the fixture's unreachable address for this test alone. Being declared later, it is
    // undone first.
    ScopedEnv sessionBus{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + socket};
    Child daemon({"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile", "--syslog-only", "--address=unix:path=" + socket});
    ASSERT_TRUE(daemon.started() && waitFor(socket));
    const std::string log = bin.file("file-manager.log");
    Child fileManager({"/usr/bin/python3", "-c", fakeFileManager, log});
    // The file manager writes the ".ready" file once it owns its name on the bus; asking before
    // that could find nobody and fall back to the folder.
    ASSERT_TRUE(fileManager.started() && waitFor(log + ".ready"));

    auto err = runOpenCommand(files.write("a b#1.docx", "x"), true);
    ASSERT_FALSE(err) << err->text();
    auto asked = readFile(log, 1 << 16);
    ASSERT_TRUE(asked);
    // The path arrives as a file URI, so the space becomes %20 and "#" becomes %23; left as it is,
    // "#" would start a fragment. The "[]" is the empty second argument.
    EXPECT_EQ(*asked, "file://" + files.path() + "/a%20b%231.docx\n[]\n");
    EXPECT_EQ(argumentsOf("xdg-open"), "<not run>");
}

}  // namespace
}  // namespace blandify::desktop
