#include "engine/pdf/pdf_inspect.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support/temp_dir.hpp"

namespace blandify {
namespace {

using testing::TempDir;

// The source is opened as every file is: a FIFO is refused before anything
// reads it (QPDF used to open large files and unreadable ones by itself,
// which a FIFO without a writer would stall), and a folder is named as one.
TEST(InspectPDF, OpensItsSourceAsEveryFileIsOpened) {
    TempDir dir;
    auto fifo = dir.file("pipe.pdf");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Held open at both ends, so that an open that lets the FIFO through
    // cannot block this test.
    int held = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    auto piped = inspectPDF(fifo);
    ::close(held);
    ASSERT_FALSE(piped.has_value());
    EXPECT_EQ(piped.error().text(), "parse PDF: open " + fifo + ": not a regular file");

    std::filesystem::create_directory(dir.file("folder.pdf"));
    auto folder = inspectPDF(dir.file("folder.pdf"));
    ASSERT_FALSE(folder.has_value());
    EXPECT_EQ(folder.error().text(), "parse PDF: read " + dir.file("folder.pdf") + ": is a directory");
}

}  // namespace
}  // namespace blandify
