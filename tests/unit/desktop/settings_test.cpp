/*
 * Tests where the settings file lives, how it is loaded and saved, and what happens when it cannot
 * be used. Loading starts from the defaults, lays the file's values over them and normalises the
 * outcome, and it returns settings together with an optional error, so a caller has usable values
 * even after a failure. Text that cannot be decoded is moved aside, while a folder or a link in
 * the file's place is reported and left alone. Saving normalises too, and keeps file and folders
 * private to the owner. The fixture points BLANDIFY_CONFIG_DIR at a fresh folder, so the user's
 * real settings stay out of play.
 */
#include "desktop/settings.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "util/clock.hpp"

namespace blandify::desktop {
namespace {

using blandify::testing::ScopedEnv;
using blandify::testing::TempDir;

// A file that cannot be opened reads as empty text and raises no failure here, so tests that care
// whether the file exists check the folder listing as well.
std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::vector<std::string> listing(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// stat follows links, so for a link this is the mode of its target. The mask keeps the setuid,
// setgid and sticky bits, so a stray one fails the comparison too.
mode_t modeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// Dereferencing an empty Status would be undefined, so the no-error case gets a text of its own
// that differs from the messages expected here.
std::string errText(const Status& s) { return s ? s->text() : "(none)"; }

// Every test keeps its settings in a fresh folder named by
// BLANDIFY_CONFIG_DIR; config() is that folder, file() the settings file.
class Settings : public ::testing::Test {
protected:
    // Members are constructed before this body runs, so config() can already use dir. They are
    // destroyed in reverse order, which means env goes first and the variable stops naming the
    // folder before dir itself goes.
    Settings() { env.set("BLANDIFY_CONFIG_DIR", config()); }
    std::string config() const { return dir.file("config"); }
    std::string file() const { return config() + "/settings.json"; }
    void writeFile(std::string_view text) const { dir.write("config/settings.json", text); }

    TempDir dir;
    ScopedEnv env;
};

TEST_F(Settings, MissingFileGivesTheDefaultsAndCreatesNothing) {
    auto [settings, err] = LoadSettings();
    // The streamed part is evaluated only when the expectation fails, so err is not dereferenced
    // while it is empty.
    EXPECT_FALSE(err) << err->text();
    EXPECT_EQ(settings.defaultAuthor, "");
    EXPECT_EQ(settings.defaultCompany, "Morvantel");
    EXPECT_EQ(settings.defaultPreset, "privacy");
    EXPECT_EQ(settings.theme, "system");
    EXPECT_TRUE(settings.showWelcomeOnStartup);
    EXPECT_EQ(settings.outputFolderBehavior, "same");
    EXPECT_EQ(settings.customOutputFolder, "");
    EXPECT_FALSE(settings.advancedOverwrite);
    // Loading must not create even the folder; that is left to saving.
    EXPECT_FALSE(std::filesystem::exists(config()));
}

// The rows fix these rules: keys match in any letter case, unknown keys are skipped, the last of
// two equal keys wins, and null leaves the default. A value outside the known choices falls back
// to the default without an error, whereas a value of the wrong JSON type counts as corruption,
// which the next test covers.
TEST_F(Settings, LoadDecodesOverTheDefaultsAndNormalises) {
    const auto existingFile = dir.write("a-file", "x");
    std::filesystem::create_directory(dir.file("a-folder"));
    struct Case {
        std::string json;
        UserSettings want;  // changes to the defaults
    };
    // Each expectation starts from the defaults and names only its differences, so a row with {}
    // says that the file's value was dropped.
    auto with = [](auto change) {
        UserSettings s;
        change(s);
        return s;
    };
    // An output folder must be absolute and have no step that is exactly two dots, so /abs/../out
    // is dropped while /abs/..hidden and /reports/Q1..Q2 stay. A path that exists but is a plain
    // file is dropped too. A folder that does not exist is kept, so absence alone does not lose
    // the user's choice.
    const Case cases[] = {
        {R"({"theme":"dark"})", with([](UserSettings& s) { s.theme = "dark"; })},
        {R"({"defaultPreset":"Privacy"})", {}},
        {R"({"defaultPreset":"personal"})", with([](UserSettings& s) { s.defaultPreset = "personal"; })},
        {R"({"defaultCompany":""})", {}},
        {R"({"theme":"blue","outputFolderBehavior":"Custom"})", {}},
        {R"({"DEFAULTAUTHOR":"  Ana ","Theme":"light","unknown":[1]})", with([](UserSettings& s) {
             s.defaultAuthor = "  Ana ";
             s.theme = "light";
         })},
        {R"({"theme":"dark","theme":"light"})", with([](UserSettings& s) { s.theme = "light"; })},
        {R"({"theme":null,"showWelcomeOnStartup":null,"defaultCompany":null})", {}},
        {R"({"showWelcomeOnStartup":false,"advancedOverwrite":true,"outputFolderBehavior":"ask"})",
         with([](UserSettings& s) {
             s.showWelcomeOnStartup = false;
             s.advancedOverwrite = true;
             s.outputFolderBehavior = "ask";
         })},
        {R"({"customOutputFolder":"relative/out"})", {}},
        {R"({"customOutputFolder":"/abs/../out"})", {}},
        {R"({"customOutputFolder":"/abs/.."})", {}},
        {R"({"customOutputFolder":"/abs/..hidden"})",
         with([](UserSettings& s) { s.customOutputFolder = "/abs/..hidden"; })},
        {R"({"customOutputFolder":"/reports/Q1..Q2"})",
         with([](UserSettings& s) { s.customOutputFolder = "/reports/Q1..Q2"; })},
        {R"({"customOutputFolder":")" + existingFile + R"("})", {}},
        {R"({"customOutputFolder":"/no/such/folder"})",
         with([](UserSettings& s) { s.customOutputFolder = "/no/such/folder"; })},
        {R"({"customOutputFolder":")" + dir.file("a-folder") + R"("})",
         with([&](UserSettings& s) { s.customOutputFolder = dir.file("a-folder"); })},
    };
    for (const auto& c : cases) {
        writeFile(c.json);
        auto [settings, err] = LoadSettings();
        EXPECT_FALSE(err) << c.json << ": " << err->text();
        EXPECT_EQ(toJson(settings), toJson(c.want)) << c.json;
    }
}

TEST_F(Settings, CorruptFileIsMovedAsideOnce) {
    // A cause ending in ": " is a prefix of the parser's own words.
    const std::pair<std::string, std::string> cases[] = {
        {"",
         "invalid JSON: [json.exception.parse_error.101] parse error at line 1, column 1: syntax error while "
         "parsing value - unexpected end of input; expected '[', '{', or a literal"},
        {"{\"theme\":", "invalid JSON: "},
        {"{} {}", "invalid JSON: "},
        {"[]", "json: cannot read settings: want an object"},
        {R"({"theme":3})", "json: cannot read theme: want a string"},
        {R"({"ADVANCEDOVERWRITE":"yes"})", "json: cannot read advancedOverwrite: want a boolean"},
    };
    // "settings.json.corrupt-" and a compact UTC time: 8 digits, T, 6 digits, Z.
    // (No std::regex: GCC 12 warns inside it under the sanitizers.)
    const std::string asidePrefix = "settings.json.corrupt-";
    // Gives the time part of a set-aside name, or empty text if the name has another shape. The
    // length test comes first, so the fixed indexes stay in range: T at 8, Z at 15 and digits in
    // the other 14 places.
    auto asideTime = [&](const std::string& name) -> std::string {
        if (!name.starts_with(asidePrefix)) return "";
        std::string t = name.substr(asidePrefix.size());
        if (t.size() != 16 || t[8] != 'T' || t[15] != 'Z') return "";
        for (std::size_t i : {0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14})
            if (t[i] < '0' || t[i] > '9') return "";
        return t;
    };
    for (const auto& [text, cause] : cases) {
        writeFile(text);
        // The load is bracketed by two clock readings, because the exact second in the new name
        // cannot be known beforehand.
        auto before = nowRFC3339();
        auto [settings, err] = LoadSettings();
        auto after = nowRFC3339();
        EXPECT_EQ(settings, UserSettings{}) << text;
        ASSERT_TRUE(err) << text;
        const std::string prefix = "settings file is corrupt and defaults were loaded: ";
        if (cause.ends_with(": "))
            EXPECT_TRUE(err->text().starts_with(prefix + cause)) << err->text();
        else
            EXPECT_EQ(err->text(), prefix + cause);

        // Exactly one entry means the file was renamed and not copied: settings.json itself is
        // gone.
        auto names = listing(config());
        ASSERT_EQ(names.size(), 1u) << text;
        const std::string when = asideTime(names[0]);
        ASSERT_FALSE(when.empty()) << names[0];
        // Dropping dashes and colons brings the clock's text to the form used in the file name.
        // With fixed-width fields from year to second, comparing the strings compares the times.
        auto compact = [](std::string t) {
            std::erase_if(t, [](char ch) { return ch == '-' || ch == ':'; });
            return t;
        };
        EXPECT_TRUE(compact(before) <= when && when <= compact(after)) << names[0];
        EXPECT_EQ(contents(config() + "/" + names[0]), text);

        // The bad file is out of the way, so the second load finds none and gives the defaults
        // without an error: the user is told once.
        auto again = LoadSettings();
        EXPECT_FALSE(again.second) << errText(again.second);
        EXPECT_EQ(again.first, UserSettings{});
        // The next row needs an empty folder again, or its listing would show two files.
        std::filesystem::remove(config() + "/" + names[0]);
    }
}

TEST_F(Settings, UnreadableFileIsAnErrorAndStaysWhereItIs) {
    // This is a failure to open and not bad content, so the entry must keep its name. Setting it
    // aside as corrupt would move something that was never read.
    std::filesystem::create_directories(file());  // a folder where the file should be
    auto [settings, err] = LoadSettings();
    EXPECT_EQ(settings, UserSettings{});
    EXPECT_EQ(errText(err), "open " + file() + ": not a regular file");
    EXPECT_EQ(listing(config()), std::vector<std::string>{"settings.json"});
}

TEST_F(Settings, ALinkInPlaceOfTheFileIsNeverFollowedNorMovedAside) {
    // A link there could point at any file of the user's: neither read,
    // narrowed, nor renamed as "corrupt".
    const std::string elsewhere = dir.file("private-notes.txt");
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before its mode is set.
    std::ofstream(elsewhere) << "not settings";
    // Wide enough that a permission repair made through the link would show as 0600 below.
    ASSERT_EQ(::chmod(elsewhere.c_str(), 0644), 0);
    std::filesystem::create_directories(config());
    ASSERT_EQ(::symlink(elsewhere.c_str(), file().c_str()), 0);
    auto [settings, err] = LoadSettings();
    EXPECT_EQ(settings, UserSettings{});
    EXPECT_EQ(errText(err), "open " + file() + ": it is a symbolic link, and the settings file must be a file");
    // The name alone shows that the link was not set aside; the two checks after it look at the
    // target for a changed mode or changed bytes.
    EXPECT_EQ(listing(config()), std::vector<std::string>{"settings.json"});
    EXPECT_EQ(modeOf(elsewhere), 0644u);
    EXPECT_EQ(contents(elsewhere), "not settings");
}

TEST_F(Settings, AFieldLongerThanAnyRealOneIsRefused) {
    const std::string longName(4097, 'a');
    auto decoded = userSettingsFromJson(Json{{"defaultAuthor", longName}});
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().text(), "json: cannot read defaultAuthor: longer than 4096 bytes");
    // substr(1) drops one character, leaving 4096 bytes: the limit itself is still accepted and
    // 4097 is the first length refused.
    EXPECT_TRUE(userSettingsFromJson(Json{{"defaultAuthor", longName.substr(1)}}));
}

TEST_F(Settings, LoadNarrowsAFileOthersCanRead) {
    writeFile(R"({"theme":"dark"})");
    // Set explicitly, since the mode of a newly written file depends on the umask.
    ASSERT_EQ(::chmod(file().c_str(), 0644), 0);
    auto [settings, err] = LoadSettings();
    EXPECT_FALSE(err) << err->text();
    EXPECT_EQ(settings.theme, "dark");
    EXPECT_EQ(modeOf(file()), 0600u);
}

TEST_F(Settings, RepairTouchesOnlyGroupAndOtherBits) {
    // A mode with any group or other bit becomes 0600, so 0777 loses the owner's execute bit as
    // well. A mode without such bits is left as it is: 0400 does not gain write permission, and
    // 0700 keeps execute.
    const std::pair<mode_t, mode_t> cases[] = {
        {0644, 0600}, {0640, 0600}, {0604, 0600}, {0777, 0600}, {0600, 0600}, {0400, 0400}, {0700, 0700},
    };
    writeFile("{}");
    for (const auto& [mode, want] : cases) {
        // One file serves all rows, so each starts by setting its own mode over the result of the
        // row before.
        ASSERT_EQ(::chmod(file().c_str(), mode), 0);
        auto err = repairSettingsPermissions(file());
        EXPECT_FALSE(err) << err->text();
        EXPECT_EQ(modeOf(file()), want) << std::oct << mode;
    }
    EXPECT_EQ(errText(repairSettingsPermissions(dir.file("gone.json"))),
              "stat " + dir.file("gone.json") + ": no such file or directory");
}

// Compares the raw text, because a comparison of parsed JSON would miss a change in key order, the
// two-space indent or the final newline.
TEST_F(Settings, SavedFileBytesForTheDefaults) {
    auto err = SaveSettings(UserSettings{});
    ASSERT_FALSE(err) << err->text();
    EXPECT_EQ(contents(file()),
              "{\n"
              "  \"defaultAuthor\": \"\",\n"
              "  \"defaultCompany\": \"Morvantel\",\n"
              "  \"defaultPreset\": \"privacy\",\n"
              "  \"theme\": \"system\",\n"
              "  \"showWelcomeOnStartup\": true,\n"
              "  \"outputFolderBehavior\": \"same\",\n"
              "  \"customOutputFolder\": \"\",\n"
              "  \"advancedOverwrite\": false\n"
              "}\n");
}

TEST_F(Settings, SaveCreatesPrivateFoldersAndFile) {
    // Lies over the fixture's own setting for the length of this test. As a local it is destroyed
    // before the fixture's env, so the two are undone in the right order.
    ScopedEnv nested;
    const auto folder = dir.file("a/b/config");
    nested.set("BLANDIFY_CONFIG_DIR", folder);
    auto err = SaveSettings(UserSettings{});
    ASSERT_FALSE(err) << err->text();
    // None of the three levels existed before the save, so each must have been created with 0700,
    // the parents as well as the last one.
    for (const auto& f : {dir.file("a"), dir.file("a/b"), folder}) EXPECT_EQ(modeOf(f), 0700u) << f;
    EXPECT_EQ(modeOf(folder + "/settings.json"), 0600u);
    EXPECT_EQ(listing(folder), std::vector<std::string>{"settings.json"});  // no "Blandify" folder, no temporary
}

TEST_F(Settings, SaveWritesTheNormalisedValueOverTheOldFile) {
    writeFile(R"({"theme":"dark"})");
    // Theme, preset and output folder get values that normalising replaces with the defaults.
    // \"Personal\" is refused for its capital letter, since the known choice is \"personal\". The
    // author keeps its surrounding spaces, and the overwrite flag is a valid change.
    UserSettings s;
    s.theme = "blue";
    s.defaultPreset = "Personal";
    s.defaultCompany = "";
    s.defaultAuthor = " Ana ";
    s.customOutputFolder = "relative";
    s.advancedOverwrite = true;
    auto err = SaveSettings(s);
    ASSERT_FALSE(err) << err->text();
    // The file is parsed directly first. LoadSettings normalises as well, so it alone would not
    // show whether the bad values had reached the disk.
    auto saved = parseJSON(contents(file()));
    ASSERT_TRUE(saved);
    UserSettings want;
    want.defaultAuthor = " Ana ";
    want.advancedOverwrite = true;
    EXPECT_EQ(*saved, toJson(want));
    EXPECT_EQ(LoadSettings().first, want);
    EXPECT_EQ(listing(config()), std::vector<std::string>{"settings.json"});
}

// A folder standing where the file goes makes the final rename fail.
TEST_F(Settings, FailedSaveLeavesNoTemporary) {
    std::filesystem::create_directories(file());
    // The entry inside lets the test see that the failed save did not clear or replace the folder
    // standing in the way.
    dir.write("config/settings.json/inside", "kept");
    auto err = SaveSettings(UserSettings{});
    EXPECT_EQ(errText(err), "rename " + file() + ": is a directory");
    EXPECT_EQ(listing(config()), std::vector<std::string>{"settings.json"});
    EXPECT_EQ(contents(file() + "/inside"), "kept");
}

TEST(SettingsPath, OverrideElseBlandifyInTheConfigFolder) {
    TempDir dir;
    struct Case {
        std::optional<std::string> override_, xdg, home;
        std::string want;
    };
    // The override names the settings folder itself, so no Blandify level is added to it. Below
    // XDG_CONFIG_HOME that level is added, and without XDG_CONFIG_HOME the path is built from HOME
    // with .config in between. With none of the three there is an error and no guess at a folder.
    const Case cases[] = {
        {"/etc/blandify-test", "/xdg", "/home/u", "/etc/blandify-test/settings.json"},
        {"", "/xdg", "/home/u", "/xdg/Blandify/settings.json"},
        {std::nullopt, std::nullopt, "/home/u", "/home/u/.config/Blandify/settings.json"},
        {std::nullopt, std::nullopt, std::nullopt, "$XDG_CONFIG_HOME is not defined"},
    };
    for (const auto& c : cases) {
        // Made anew for each row, so the variables of one row do not carry over into the next.
        ScopedEnv env;
        env.set("BLANDIFY_CONFIG_DIR", c.override_).set("XDG_CONFIG_HOME", c.xdg).set("HOME", c.home);
        auto path = settingsPath();
        EXPECT_EQ(path ? *path : path.error().text(), c.want);
    }
}

TEST(SettingsPath, NoConfigFolderFailsLoadAndSave) {
    ScopedEnv env;
    // All three must be cleared, since any one left over from the environment running the tests
    // could still give a path.
    env.set("BLANDIFY_CONFIG_DIR", std::nullopt).set("XDG_CONFIG_HOME", std::nullopt).set("HOME", std::nullopt);
    auto [settings, err] = LoadSettings();
    // Even without a path, loading hands back the defaults beside the error, whereas saving has
    // only the error to give.
    EXPECT_EQ(settings, UserSettings{});
    EXPECT_EQ(errText(err), "$XDG_CONFIG_HOME is not defined");
    EXPECT_EQ(errText(SaveSettings(UserSettings{})), "$XDG_CONFIG_HOME is not defined");
}

}  // namespace
}  // namespace blandify::desktop
