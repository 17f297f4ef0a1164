/*
 * Checks how the config, cache and temporary folders are chosen from environment variables, and
 * how createFolders fills in missing levels. Lookup cases each set their variables through a fresh
 * ScopedEnv, so rows do not share one. The folder tests work inside a TempDir and read the results
 * back from disk or from the error text.
 */
#include "util/user_dirs.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>

#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "util/platform.hpp"
#include "util/paths.hpp"

namespace blandify {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

using Env = std::optional<std::string>;

TEST(UserDirs, XdgFolderElseHomeElseNotDefined) {
    if (kWindowsBuild) GTEST_SKIP() << "XDG folders are the Linux desktop's";
    // Rows name the source that should win rather than a path, because the same table runs for
    // both the config and the cache variable.
    enum Want { FromXdg, BelowHome, NotDefined };
    struct Case {
        Env xdg;
        Env home;
        Want want;
    };
    const Case cases[] = {
        {"/x/dir//", "/home/u", FromXdg},
        {std::nullopt, "/home/u", BelowHome},
        {"", "/home/u", BelowHome},
        {"relative/dir", "/home/u", BelowHome},  // a relative XDG value is ignored
        {std::nullopt, std::nullopt, NotDefined},
        {"relative/dir", "relative/home", NotDefined},
        {std::nullopt, "", NotDefined},
    };
    struct Lookup {
        const char* variable;
        const char* belowHome;
        Result<std::string> (*get)();
    };
    for (const auto& [variable, belowHome, get] : {Lookup{"XDG_CONFIG_HOME", "/home/u/.config", userConfigDir},
                                                   Lookup{"XDG_CACHE_HOME", "/home/u/.cache", userCacheDir}}) {
        for (const auto& c : cases) {
            ScopedEnv env;
            // An empty optional stands for an unset variable, distinct from one set to "", though
            // both lead to the same fallback.
            env.set(variable, c.xdg).set("HOME", c.home);
            // The winning XDG value comes back cleaned: "/x/dir//" becomes "/x/dir". When HOME is
            // unusable too, the error names the XDG variable, not HOME.
            const std::string want = c.want == FromXdg     ? "/x/dir"
                                     : c.want == BelowHome ? belowHome
                                                           : std::string("$") + variable + " is not defined";
            auto got = get();
            EXPECT_EQ(got ? *got : got.error().text(), want)
                << variable << "=" << c.xdg.value_or("(unset)") << " HOME=" << c.home.value_or("(unset)");
        }
    }
}

TEST(UserDirs, SystemTempDirIsTmpdirElseTmp) {
    const std::pair<Env, std::string> cases[] = {
        {"/var/scratch", "/var/scratch"}, {"", "/tmp"}, {std::nullopt, "/tmp"}};
    for (const auto& [tmpdir, want] : cases) {
        ScopedEnv env;
        env.set("TMPDIR", tmpdir);
        EXPECT_EQ(systemTempDir(), want) << tmpdir.value_or("(unset)");
    }
}

mode_t modeOf(const std::string& path) {
    struct stat st {};
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value. If stat fails, the zeroed struct gives mode 0.
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

TEST(CreateFolders, MakesMissingParentsWithTheModeAndLeavesExistingOnes) {
    if (kWindowsBuild) GTEST_SKIP() << "Unix modes";
    TempDir dir;
    // 0751 differs from both modes requested below, so any change to the existing parent's bits
    // would show.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0751), 0);
    auto err = createFolders(dir.file("a/b/c"), 0700);
    ASSERT_FALSE(err) << err->text();
    for (const char* sub : {"a", "a/b", "a/b/c"}) EXPECT_EQ(modeOf(dir.file(sub)), 0700u) << sub;
    EXPECT_EQ(modeOf(dir.path()), 0751u);
    EXPECT_FALSE(createFolders(dir.file("a/b/c"), 0755));  // already there: fine, mode kept
    EXPECT_EQ(modeOf(dir.file("a/b/c")), 0700u);
}

TEST(CreateFolders, SomethingElseInTheWay) {
    TempDir dir;
    auto file = dir.write("file", "x");
    auto err = createFolders(file, 0755);
    ASSERT_TRUE(err);
    EXPECT_EQ(err->text(), "mkdir " + file + ": not a directory");
    // The obstacle is now a parent, yet the message names the full path requested, not the file
    // that blocks it.
    err = createFolders(joinPath(file, "below"), 0755);
    ASSERT_TRUE(err);
    EXPECT_EQ(err->text(), "mkdir " + joinPath(file, "below") + ": not a directory");
}

}  // namespace
}  // namespace blandify
