#include "util/temp_files.hpp"

#include <gtest/gtest.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <sstream>

#include "support/temp_dir.hpp"

namespace {

// Temporary names are drawn from getrandom. This binary's own definition
// takes the C library's place for the code linked into it, so a test can
// script the numbers and make names collide; unscripted, it asks the kernel
// just as the library would.
std::mutex scriptMutex;
std::deque<std::uint32_t> scriptedNumbers;

void scriptRandom(std::deque<std::uint32_t> numbers) {
    std::lock_guard lock(scriptMutex);
    scriptedNumbers = std::move(numbers);
}

}  // namespace

extern "C" ssize_t getrandom(void* buffer, size_t length, unsigned int flags) {
    {
        std::lock_guard lock(scriptMutex);
        if (!scriptedNumbers.empty() && length == sizeof(std::uint32_t)) {
            std::memcpy(buffer, &scriptedNumbers.front(), length);
            scriptedNumbers.pop_front();
            return static_cast<ssize_t>(length);
        }
    }
    return ::syscall(SYS_getrandom, buffer, length, flags);
}

namespace blandify {
namespace {

using testing::TempDir;

std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// A target whose own name fits the 255-byte limit of the usual file systems
// but whose ".<name>.blandify-<n>.tmp" would not (72 three-byte characters
// and ".blandified.docx" make 232 bytes).
std::string longName() {
    std::string name;
    for (int i = 0; i < 24; ++i) name += "\u8b70\u4e8b\u9332";
    return name + ".blandified.docx";
}

// A name someone else holds is never opened: the next number is tried, and
// the holder's file keeps its bytes. Both the usual and the short name.
TEST(CreateTemporaryBeside, RetriesPastANameThatIsTaken) {
    TempDir dir;
    struct Case {
        std::string target;
        std::deque<std::uint32_t> numbers;
        std::string taken, expected;  // names in the folder
    };
    const Case cases[] = {
        {dir.file("report.docx"), {7, 7, 8}, ".report.docx.blandify-7.tmp", ".report.docx.blandify-8.tmp"},
        // The usual name (with a ten-digit number) is too long, the first
        // short one is taken.
        {dir.file(longName()), {4000000007u, 7, 8}, ".blandify-0000000007.tmp", ".blandify-0000000008.tmp"},
    };
    for (const auto& c : cases) {
        auto taken = dir.write(c.taken, "someone else's");
        scriptRandom(c.numbers);
        auto tmp = createTemporaryBeside(c.target, 0600);
        scriptRandom({});
        ASSERT_TRUE(tmp) << tmp.error().text();
        EXPECT_EQ(tmp->path, dir.file(c.expected));
        EXPECT_EQ(contents(taken), "someone else's");
        EXPECT_EQ(registeredTemporaries(), std::vector<std::string>{tmp->path});
        removeTemporary(tmp->path);
    }
}

TEST(CreateTemporaryBeside, GivesUpOnEndlessCollisionsNamingTheTarget) {
    TempDir dir;
    auto taken = dir.write(".report.docx.blandify-7.tmp", "someone else's");
    scriptRandom(std::deque<std::uint32_t>(100, 7));
    auto tmp = createTemporaryBeside(dir.file("report.docx"), 0600);
    scriptRandom({});
    ASSERT_FALSE(tmp);
    EXPECT_EQ(tmp.error().text(), "open " + dir.file("report.docx") + ": file exists");
    EXPECT_EQ(contents(taken), "someone else's");
    EXPECT_TRUE(registeredTemporaries().empty());
}

}  // namespace
}  // namespace blandify
