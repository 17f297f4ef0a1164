#include "desktop/open_command.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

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
    const char* name_;
    std::optional<std::string> old_;
};

// Stand-ins for the desktop's helper programs on a PATH of their own: each
// writes the arguments it got, one per line, to <name>.log and exits with
// the status it was made with. No session bus is reachable, so revealing
// falls back to opening the folder.
class OpenCommandTest : public ::testing::Test {
protected:
    TempDir bin;
    TempDir files;
    ScopedEnv searchPath{"PATH", bin.path()};
    ScopedEnv bus{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + bin.file("no-bus")};

    void fakeProgram(const std::string& name, int status) {
        const std::string script = "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                                   bin.file(name + ".log") + "'\nexit " + std::to_string(status) + "\n";
        ASSERT_EQ(::chmod(bin.write(name, script).c_str(), 0755), 0);
    }

    // The arguments a stand-in received, or "<not run>".
    std::string argumentsOf(const std::string& name) {
        auto log = readFile(bin.file(name + ".log"), 1 << 16);
        return log ? *log : "<not run>";
    }
};

TEST_F(OpenCommandTest, OpensWithXdgOpenTakingThePathAsOneArgument) {
    fakeProgram("xdg-open", 0);
    fakeProgram("gio", 0);
    for (const std::string name : {"plain.docx", "with space 'quote' \"dq\"; rm -rf x $(touch pwned) `id`.docx",
                                   "-starts-with-dash.pdf", "a\\b*?.xlsx"}) {
        const std::string path = files.write(name, "x");
        auto err = runOpenCommand(path, false);
        ASSERT_FALSE(err) << err->text();
        EXPECT_EQ(argumentsOf("xdg-open"), path + "\n") << name;
    }
    EXPECT_EQ(argumentsOf("gio"), "<not run>");
    EXPECT_FALSE(fs::exists(bin.file("pwned")) || fs::exists(files.file("pwned")) || fs::exists("pwned"));
}

TEST_F(OpenCommandTest, ARelativePathIsPassedAbsoluteSoItIsNeverAnOption) {
    fakeProgram("xdg-open", 0);
    const std::string here = fs::current_path().string();
    fs::current_path(files.path());
    const std::string folder = fs::current_path().string();
    files.write("-x.docx", "x");
    auto err = runOpenCommand("-x.docx", false);
    fs::current_path(here);
    ASSERT_FALSE(err) << err->text();
    EXPECT_EQ(argumentsOf("xdg-open"), folder + "/-x.docx\n");
}

TEST_F(OpenCommandTest, ANonZeroExitIsTheError) {
    fakeProgram("xdg-open", 3);
    fakeProgram("gio", 0);
    auto err = runOpenCommand(files.write("a.docx", "x"), false);
    ASSERT_TRUE(err);
    EXPECT_EQ(err->text(), "xdg-open exited with status 3");
    EXPECT_EQ(argumentsOf("gio"), "<not run>");  // installed but failing: no second try
}

TEST_F(OpenCommandTest, GioOpensWhenXdgOpenIsNotInstalled) {
    const std::string path = files.write("a.docx", "x");
    auto none = runOpenCommand(path, false);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->text(), "start xdg-open: no such file or directory");

    fakeProgram("gio", 4);
    auto failed = runOpenCommand(path, false);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->text(), "gio exited with status 4");
    EXPECT_EQ(argumentsOf("gio"), "open\n" + path + "\n");
}

TEST_F(OpenCommandTest, RevealingWithoutAFileManagerOpensTheFolder) {
    fakeProgram("xdg-open", 0);
    auto err = runOpenCommand(files.write("sub/a.docx", "x"), true);
    ASSERT_FALSE(err) << err->text();
    EXPECT_EQ(argumentsOf("xdg-open"), files.path() + "/sub\n");
}

TEST_F(OpenCommandTest, TheFileMustExist) {
    fakeProgram("xdg-open", 0);
    auto empty = runOpenCommand("", false);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->text(), "path is empty");
    auto missing = runOpenCommand(files.file("gone.docx"), true);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->text(), "stat " + files.file("gone.docx") + ": no such file or directory");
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
    for (auto* operation : {&OpenPath, &ShowInFolder}) {
        auto err = operation(session, stranger);
        ASSERT_TRUE(err);
        EXPECT_EQ(err->text(), "path is not part of the current Blandify session");
    }
    EXPECT_EQ(argumentsOf("xdg-open"), "<not run>");

    auto opened = OpenPath(session, files.path() + "//./out.docx");
    ASSERT_FALSE(opened) << opened->text();
    EXPECT_EQ(argumentsOf("xdg-open"), output + "\n");
    auto shown = ShowInFolder(session, output);
    ASSERT_FALSE(shown) << shown->text();
    EXPECT_EQ(argumentsOf("xdg-open"), files.path() + "\n");
}

}  // namespace
}  // namespace blandify::desktop
