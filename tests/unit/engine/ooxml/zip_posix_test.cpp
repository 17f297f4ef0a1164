/*
 * Checks, on the Linux device /dev/full, which refuses data as if the disk were full, that a
 * ZipWriter reports the platform's error text and repeats it from close and addEntry afterwards.
 */
#include "engine/ooxml/zip.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "util/files.hpp"

namespace blandify {
namespace {

// Bytes that deflate cannot shrink.
std::string noise(std::size_t n) {
    std::string s(n, '\0');
    std::uint64_t x = 0x9E3779B97F4A7C15ull;
    for (char& c : s) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        c = static_cast<char>(x);
    }
    return s;
}

TEST(ZipWriter, WriteErrorsAreStickyAndKeepThePlatformText) {
    FileDescriptor full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
    if (!full.valid()) GTEST_SKIP() << "/dev/full not available";
    ZipWriter writer(full, "/dev/full");
    auto out = writer.addEntry({.name = "a", .method = zipStore});
    ASSERT_TRUE(out);
    // Three MiB go in one call, so the failure shows here and not at close. Should the write
    // succeed, the empty Error makes the comparison fail.
    ASSERT_EQ(out->write(noise(3u << 20)).value_or(Error()).text(), "write /dev/full: no space left on device");
    EXPECT_EQ(writer.close()->text(), "write /dev/full: no space left on device");
    EXPECT_EQ(writer.addEntry({.name = "b"}).error().text(), "write /dev/full: no space left on device");
}

}  // namespace
}  // namespace blandify
