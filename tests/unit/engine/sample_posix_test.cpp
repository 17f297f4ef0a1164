/*
 * Tests sample creation where it depends on POSIX behaviour: permission bits under a strict umask,
 * a write cut short by a size limit, and a move between two file systems. The finished archive is
 * read back and compared with sampleEntries(). ScopedUmask and FileSizeLimit change state of the
 * whole process and restore it in their destructors, so a test that stops early does not affect
 * the next one.
 */
#include "engine/sample.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "engine/ooxml/zip_read.hpp"
#include "support/temp_dir.hpp"

namespace blandify {
namespace {

using testing::TempDir;

std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The names in a folder, sorted.
std::vector<std::string> listing(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    // The iterator gives no fixed order, and callers compare the whole list.
    std::sort(names.begin(), names.end());
    return names;
}

// The mask drops the file type and keeps the permission bits with setuid, setgid and sticky.
mode_t modeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// Runs the rest of a test under another umask.
class ScopedUmask {
public:
    // umask sets the new mask and returns the previous one, so one call does both.
    explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(old_); }

private:
    mode_t old_;
};

// Collects the entry in chunks of up to 4096 bytes until a read returns zero. An error on the way
// is returned in place of the partial data.
Result<std::string> readEntry(const ZipArchive& archive, const ZipEntry& entry) {
    auto reader = archive.open(entry);
    if (!reader) return fail(reader.error());
    std::string data;
    char buf[4096];
    for (;;) {
        auto n = reader->read(buf);
        if (!n) return fail(n.error());
        if (*n == 0) return data;
        data.append(buf, *n);
    }
}

// A restrictive umask must not leave the sample unreadable to the viewer the
// user opens it with.
TEST(CreateSampleFile, WritesTheSixEntriesDeflatedIntoAFreshFolder) {
    TempDir dir;
    // A file created with mode 0644 under this mask would come out as 0600, so the check below
    // needs the mode to be set regardless of it.
    ScopedUmask mask(077);
    const auto folder = dir.file("new/Blandify");
    auto path = CreateSampleFile(folder);
    ASSERT_TRUE(path) << path.error().text();
    EXPECT_EQ(*path, folder + "/blandify-demo.pptx");
    EXPECT_EQ(modeOf(*path), 0644u);
    EXPECT_EQ(listing(folder), std::vector<std::string>{"blandify-demo.pptx"});

    auto archive = ZipArchive::open(*path);
    ASSERT_TRUE(archive) << archive.error().text();
    const auto& entries = archive->entries();
    ASSERT_EQ(entries.size(), sampleEntries().size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& [name, bytes] = sampleEntries()[i];
        EXPECT_EQ(entries[i].name, name);
        EXPECT_EQ(entries[i].method, zipDeflate) << name;
        EXPECT_EQ(entries[i].modified, ZipTime{}) << name;
        auto data = readEntry(*archive, entries[i]);
        ASSERT_TRUE(data) << data.error().text();
        EXPECT_EQ(*data, bytes) << name;
    }
}

// A file-size limit binds root too, so the write fails after the temporary
// was made wherever the test runs.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        // By default SIGXFSZ ends the process. Ignoring it before the limit is set turns an
        // oversized write into an ordinary error.
        oldHandler_ = ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim = old_;
        // Only the soft limit is lowered, since an unprivileged process could not raise the hard
        // limit again.
        lim.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lim);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        ::signal(SIGXFSZ, oldHandler_);
    }

private:
    struct rlimit old_ {};
    sighandler_t oldHandler_;
};

TEST(CreateSampleFile, AFailedWriteLeavesNoTemporary) {
    TempDir dir;
    // Declared outside the block so that the limit is gone before the checks run.
    Result<std::string> path = fail("not run");
    {
        FileSizeLimit limit(512);
        path = CreateSampleFile(dir.path());
    }
    ASSERT_FALSE(path);
    // The error names the final file, not the temporary one that was being written.
    EXPECT_EQ(path.error().text(), "write " + dir.file("blandify-demo.pptx") + ": file too large");
    EXPECT_EQ(listing(dir.path()), std::vector<std::string>{});
}

// The copy taken when the rename cannot cross file systems.
TEST(FinalizeSample, CopiesAcrossFileSystems) {
    TempDir dir;
    std::string shm = "/dev/shm/blandify-test-XXXXXX";
    if (!::mkdtemp(shm.data())) GTEST_SKIP() << "no /dev/shm to copy across";
    // Declared right after the folder is made, so a skip or a failed assertion below still removes
    // it.
    struct Remove {
        std::string dir;
        ~Remove() { std::filesystem::remove_all(dir); }
    } remove{shm};
    struct stat a {}, b {};
    ASSERT_EQ(::stat(dir.path().c_str(), &a), 0);
    ASSERT_EQ(::stat(shm.c_str(), &b), 0);
    // On one file system the rename would simply succeed and the copy would not be tested.
    if (a.st_dev == b.st_dev) GTEST_SKIP() << "/dev/shm is on the same file system";
    auto tmp = dir.write(".blandify-demo.pptx.blandify-1.tmp", "sample bytes");
    const auto final = shm + "/blandify-demo.pptx";
    auto err = finalizeSample(tmp, final);
    ASSERT_FALSE(err) << err->text();
    EXPECT_EQ(contents(final), "sample bytes");
    EXPECT_FALSE(std::filesystem::exists(tmp));
}

}  // namespace
}  // namespace blandify
