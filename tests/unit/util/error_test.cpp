/*
 * Checks that an Error keeps its paths apart from its words, so that text() can show them,
 * textWithoutPaths() can leave them out and renamePath() can swap one through nested wraps.
 */
#include "util/error.hpp"

#include <gtest/gtest.h>

namespace blandify {
namespace {

// A path sits where it always did in the text, and nowhere in the words.
TEST(Error, PathsRenderInPlaceAndStayOutOfTheWords) {
    const Error err = wrap("create backup", atPath("write", "/srv/encrypted/a.docx.bak", Error("file too large")));
    EXPECT_EQ(err.text(), "create backup: write /srv/encrypted/a.docx.bak: file too large");
    EXPECT_EQ(err.textWithoutPaths(), "create backup: write: file too large");
    // An empty operation adds neither words nor a separator.
    EXPECT_EQ(atPath("", "a.pdf", Error("EOF")).text(), "a.pdf: EOF");
    EXPECT_EQ(wrap("", Error("zip: checksum error")).text(), "zip: checksum error");
}

TEST(Error, RenamePathReplacesOnlyThatPathAtAnyDepth) {
    const Error err = wrap("write cleaned PDF", wrap("scrub", atPath("read", ".a.pdf.blandify-1.tmp", Error("EOF"))));
    EXPECT_EQ(renamePath(err, ".a.pdf.blandify-1.tmp", "a.pdf").text(), "write cleaned PDF: scrub: read a.pdf: EOF");
    // Here the path given is only the start of the stored one; a partial match must change
    // nothing.
    EXPECT_EQ(renamePath(err, ".a.pdf", "b.pdf").text(), err.text());
}

}  // namespace
}  // namespace blandify
