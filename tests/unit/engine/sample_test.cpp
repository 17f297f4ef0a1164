/*
 * Follows the demo presentation from its built-in entries to the file on disk: exact parts, what
 * inspection reports about it, how a free name is found and which folder serves as the default.
 * CreateSampleFile is run from start to end, while uniqueSamplePath and finalizeSample are also
 * called directly. The rule behind most of these checks is that an existing file keeps its content
 * and a new sample takes another name, even when several are made at once.
 */
#include "engine/sample.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "engine/inspect.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "util/platform.hpp"

namespace blandify {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string, not a failure.
std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// If stat fails, the failure is recorded and the zeroed struct makes the result 0.
mode_t modeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

TEST(SampleEntries, NamesOrderAndExactSizes) {
    // The sizes are bytes before compression, so any edit to an entry's text has to be matched
    // here.
    const std::pair<std::string, std::size_t> want[] = {
        {"[Content_Types].xml", 626}, {"_rels/.rels", 759},         {"docProps/app.xml", 215},
        {"docProps/core.xml", 421},   {"docProps/custom.xml", 363}, {"ppt/presentation.xml", 140},
    };
    const auto& entries = sampleEntries();
    // An assertion, because the loop below uses the same index for both lists.
    ASSERT_EQ(entries.size(), std::size(want));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].first, want[i].first);
        EXPECT_EQ(entries[i].second.size(), want[i].second) << want[i].first;
        // The closing "<" of the prefix means the root element follows the declaration directly,
        // with no newline between them.
        EXPECT_TRUE(entries[i].second.starts_with(R"(<?xml version="1.0" encoding="UTF-8"?><)")) << want[i].first;
    }
}

TEST(CreateSampleFile, InspectionFindsTheTellTaleMetadata) {
    TempDir dir;
    auto path = CreateSampleFile(dir.path());
    ASSERT_TRUE(path) << path.error().text();
    auto reports = InspectPaths({*path});
    ASSERT_EQ(reports.size(), 1u);
    const auto& r = reports[0];
    EXPECT_EQ(r.status, FileStatus::Ready) << r.error;
    EXPECT_EQ(r.type, "PowerPoint");
    EXPECT_EQ(r.risk.level, "High");
    ASSERT_TRUE(r.fields.has_value());
    struct Want {
        std::string section, key, value;
        bool suspicious;
    };
    // The three suspicious rows are those whose value contains PptxGenJS, including "Demo
    // Generator PptxGenJS", where it is only part of the text.
    const Want want[] = {
        {"Core", "Title", "Demo Metadata File", false},
        {"Core", "Creator", "Demo User", false},
        {"Core", "Last Modified By", "PptxGenJS", true},
        {"Application", "Application", "PptxGenJS", true},
        {"Application", "Company", "Example Company", false},
        {"Custom", "Generator", "Demo Generator PptxGenJS", true},
    };
    for (const auto& w : want) {
        // Fields are looked up by section and key together, so their order is not checked and
        // further fields are allowed.
        auto it = std::find_if(r.fields->begin(), r.fields->end(),
                               [&](const MetadataField& f) { return f.section == w.section && f.key == w.key; });
        ASSERT_NE(it, r.fields->end()) << w.section << " " << w.key;
        EXPECT_EQ(it->value, w.value) << w.key;
        EXPECT_EQ(it->suspicious, w.suspicious) << w.key;
        // The match is reported in lower case, not in the spelling of the value: PptxGenJS gives
        // "pptxgenjs".
        EXPECT_EQ(it->suspiciousMatch, w.suspicious ? "pptxgenjs" : "") << w.key;
    }
}

TEST(UniqueSamplePath, FirstFreeNumberedName) {
    struct Case {
        std::vector<std::string> existing;  // a trailing "/" makes a folder, a leading "@" a dangling link
        std::string want;
    };
    // The plain name comes first and numbering starts at 2. Gaps are filled: with the plain name
    // and -3 taken, the answer is -2. Any kind of entry occupies a name, including a folder or a
    // dangling link.
    const Case cases[] = {
        {{}, "blandify-demo.pptx"},
        {{"blandify-demo.pptx"}, "blandify-demo-2.pptx"},
        {{"blandify-demo.pptx", "blandify-demo-2.pptx"}, "blandify-demo-3.pptx"},
        {{"blandify-demo.pptx", "blandify-demo-3.pptx"}, "blandify-demo-2.pptx"},
        {{"blandify-demo-2.pptx"}, "blandify-demo.pptx"},
        {{"blandify-demo.pptx/"}, "blandify-demo-2.pptx"},
        {{"@blandify-demo.pptx"}, "blandify-demo-2.pptx"},
    };
    for (const auto& c : cases) {
        // Windows lets only privileged users make symbolic links.
        if (kWindowsBuild && !c.existing.empty() && c.existing.front().starts_with("@")) continue;
        TempDir dir;
        for (const auto& name : c.existing) {
            // The target "gone" is never made, so a check that follows links would wrongly see the
            // name as free.
            if (name.ends_with("/"))
                std::filesystem::create_directory(dir.file(name));
            else if (name.starts_with("@"))
                std::filesystem::create_symlink(dir.file("gone"), dir.file(name.substr(1)));
            else
                dir.write(name, "earlier");
        }
        // The leading :: is needed because inside blandify a bare "testing" finds
        // blandify::testing, not the one from GoogleTest.
        EXPECT_EQ(uniqueSamplePath(dir.path()), dir.file(c.want)) << ::testing::PrintToString(c.existing);
    }
}

TEST(CreateSampleFile, NeverOverwritesEarlierSamples) {
    TempDir dir;
    dir.write("blandify-demo.pptx", "first");
    dir.write("blandify-demo-2.pptx", "second");
    auto path = CreateSampleFile(dir.path());
    ASSERT_TRUE(path) << path.error().text();
    // The plain name and -2 are taken, so the third name is used, and both earlier files must read
    // as before.
    EXPECT_EQ(*path, dir.file("blandify-demo-3.pptx"));
    EXPECT_EQ(contents(dir.file("blandify-demo.pptx")), "first");
    EXPECT_EQ(contents(dir.file("blandify-demo-2.pptx")), "second");
}

// A double click asks for two samples at once: both choose the first free
// name, and the one that publishes second must take the next one, not fail.
TEST(CreateSampleFile, SamplesMadeAtOnceGetNamesOfTheirOwn) {
    TempDir dir;
    constexpr int count = 6;
    // Each thread writes only to the slots at its own index, so no lock is needed, and the results
    // are read after the joins.
    std::vector<std::string> paths(count), errors(count);
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i)
        threads.emplace_back([&, i] {
            auto path = CreateSampleFile(dir.path());
            if (path) paths[i] = *path;
            else errors[i] = path.error().text();
        });
    for (auto& t : threads) t.join();
    for (const auto& e : errors) EXPECT_EQ(e, "");
    std::sort(paths.begin(), paths.end());
    // std::unique finds only neighbouring duplicates, hence the sort before it. Getting the end
    // back means that all six paths differ.
    EXPECT_EQ(std::unique(paths.begin(), paths.end()), paths.end());
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        EXPECT_FALSE(entry.path().filename().string().ends_with(".tmp")) << entry.path();
        ++files;
    }
    // Six samples and nothing else: a leftover temporary or a replaced sample would change the
    // count.
    EXPECT_EQ(files, std::size_t{count});
}

TEST(CreateSampleFile, DefaultFolderIsBlandifyInTheCacheElseAPrivateOneInTheTemporaryFolder) {
    if (kWindowsBuild) GTEST_SKIP() << "the folders come from XDG variables and get Unix modes";
    TempDir dir;
    struct Case {
        std::optional<std::string> xdgCache, home;
        std::string wantFolder;
    };
    // XDG_CACHE_HOME is preferred when it is set, even though HOME is set as well. Without it the
    // folder is .cache under HOME.
    const Case cases[] = {
        {dir.file("cache"), dir.file("home"), dir.file("cache/Blandify")},
        {std::nullopt, dir.file("home"), dir.file("home/.cache/Blandify")},
    };
    for (const auto& c : cases) {
        ScopedEnv env;
        env.set("XDG_CACHE_HOME", c.xdgCache).set("HOME", c.home).set("TMPDIR", dir.file("tmp"));
        auto path = CreateSampleFile("");
        ASSERT_TRUE(path) << path.error().text();
        EXPECT_EQ(*path, c.wantFolder + "/blandify-demo.pptx");
        EXPECT_EQ(modeOf(c.wantFolder), 0755u);
    }

    // No cache folder: never a shared folder someone else may have made
    // first (here one is waiting, as another user could leave it), but a
    // new one of its own each time, that nobody else may enter.
    ScopedEnv env;
    // With both variables unset no cache folder can be worked out, which leaves the temporary
    // folder.
    env.set("XDG_CACHE_HOME", std::nullopt).set("HOME", std::nullopt).set("TMPDIR", dir.file("tmp"));
    std::filesystem::create_directories(dir.file("tmp/Blandify"));
    auto first = CreateSampleFile("");
    auto second = CreateSampleFile("");
    ASSERT_TRUE(first && second);
    for (const auto& path : {*first, *second}) {
        const std::string folder = std::filesystem::path(path).parent_path().string();
        // Only the start of the name is fixed, as the rest differs from call to call.
        EXPECT_TRUE(folder.starts_with(dir.file("tmp/blandify-sample-"))) << path;
        // Mode 0700 shuts out other users, where the cache folder above is 0755.
        EXPECT_EQ(modeOf(folder), 0700u) << path;
    }
    EXPECT_NE(std::filesystem::path(*first).parent_path(), std::filesystem::path(*second).parent_path());
    EXPECT_TRUE(std::filesystem::is_empty(dir.file("tmp/Blandify")));
}

TEST(FinalizeSample, NeverReplacesAnExistingFile) {
    TempDir dir;
    auto tmp = dir.write(".blandify-demo.pptx.blandify-1.tmp", "new");
    auto final = dir.write("blandify-demo.pptx", "earlier");
    // A plain POSIX rename would silently replace the earlier file. Here the call must return an
    // error and leave both files as they were.
    auto err = finalizeSample(tmp, final);
    ASSERT_TRUE(err);
    EXPECT_EQ(err->text(), "rename " + final + ": file exists");
    EXPECT_EQ(contents(final), "earlier");
    EXPECT_EQ(contents(tmp), "new");  // the caller's to remove
}

}  // namespace
}  // namespace blandify
