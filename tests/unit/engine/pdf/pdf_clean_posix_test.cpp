#include "engine/pdf/pdf_clean.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>

#include "engine/pdf/pdf_clean_fixture.hpp"

namespace blandify {
namespace {

using testing::addEverything;
using testing::CleanPDF;
using testing::makePDF;

// A file-size limit makes the write fail half-way; the partial file goes.
TEST_F(CleanPDF, RemovesItsOwnOutputWhenWritingFails) {
    auto source = dir.write("in.pdf", makePDF(addEverything));
    auto out = dir.file("out.pdf");
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    small.rlim_cur = 100;
    setrlimit(RLIMIT_FSIZE, &small);
    auto err = cleanPDF(source, out);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    ASSERT_TRUE(err);
    EXPECT_EQ(err->text(), "write cleaned PDF: write " + out + ": file too large");
    EXPECT_FALSE(std::filesystem::exists(out));
}

// Bits the umask would take away must come back: a group-writable source
// under a private umask, a world-writable one under the usual umask.
TEST_F(CleanPDF, GivesTheOutputTheSourcePermissions) {
    auto source = dir.write("in.pdf", makePDF(nullptr));
    for (auto [mask, mode] : {std::pair<mode_t, mode_t>{077, 0664}, {022, 0666}, {022, 0400}}) {
        ::chmod(source.c_str(), mode);
        auto out = dir.file(fmt::format("out-{:o}.pdf", mode));
        auto old = ::umask(mask);
        auto err = cleanPDF(source, out);
        ::umask(old);
        ASSERT_FALSE(err) << err->text();
        struct stat st{};
        ::stat(out.c_str(), &st);
        EXPECT_EQ(st.st_mode & 0777, mode) << fmt::format("umask {:o}", mask);
    }
    ::chmod(source.c_str(), 0640);

    EXPECT_EQ(sourceFileMode(source), 0640U);
    ::chmod(source.c_str(), 0);
    EXPECT_EQ(sourceFileMode(source), 0644U);
    EXPECT_EQ(sourceFileMode(dir.file("gone.pdf")), 0644U);
}

}  // namespace
}  // namespace blandify
