/*
 * Checks what inspectPDF and its helpers report, mostly for PDFs assembled as strings so that a
 * case controls the exact syntax, size and object numbers. The bytes go into a TempDir, the file
 * is inspected by path, and the fields are flattened to "section/key" pairs and compared as one
 * list, which makes order and extra fields part of the check. Other tests call the building blocks
 * directly: the key order reader, the scan window reader, the XMP patterns and the entity decoder.
 * The last test goes through inspectPath to check status and advice.
 */
#include "engine/pdf/pdf_inspect.hpp"
#include "engine/pdf/pdf_key_order.hpp"

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <filesystem>
#include <fmt/format.h>

#include "engine/inspect.hpp"
#include "engine/ooxml/zip.hpp"
#include "support/temp_dir.hpp"

namespace blandify {
namespace {

using testing::TempDir;

// A minimal valid PDF: catalog, empty page tree, an optional Info dictionary
// and any number of streams in file order. Numbers that depend on sizes are
// written with a fixed width, so the file grows exactly with the padding.
struct TestPDF {
    std::string info;                  // entries of the Info dictionary (object 3)
    bool hasInfo = true;               // whether the trailer has an /Info entry
    std::vector<std::string> streams;  // raw stream contents (XMP packets, padding)
    std::string infoRef = "3 0 R";     // what the trailer's /Info holds
    // When this is empty, object 4 is written as null, so that the streams are numbered from 5
    // either way.
    std::string extraObject;           // object 4 when not empty (targets for references)
    std::string trailerExtra;          // further trailer entries

    // Appends the objects to one string while noting where each begins, then writes the table and
    // trailer from those notes. Without streams there are four objects, so the table has five
    // entries, counting object 0, and /Size is 5.
    std::string bytes() const {
        std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
        std::vector<std::size_t> offsets;
        auto object = [&](const std::string& body) {
            // The offset is noted before the header is written: out.size() is then the position of
            // "N 0 obj", and offsets.size() has already become N, 1 for the first call.
            offsets.push_back(out.size());
            out += fmt::format("{} 0 obj\n{}\nendobj\n", offsets.size(), body);
        };
        object("<< /Type /Catalog /Pages 2 0 R >>");
        object("<< /Type /Pages /Kids [] /Count 0 >>");
        object("<< " + info + " >>");
        object(extraObject.empty() ? "null" : extraObject);
        for (const auto& s : streams) object(fmt::format("<< /Length {:010} >>\nstream\n{}\nendstream", s.size(), s));
        std::size_t xref = out.size();
        out += fmt::format("xref\n0 {}\n0000000000 65535 f \n", offsets.size() + 1);
        // An entry must take exactly 20 bytes: 18 up to and including the n, then a two-byte line
        // end, so the space before the newline has to stay.
        for (auto off : offsets) out += fmt::format("{:010} 00000 n \n", off);
        out += fmt::format("trailer\n<< /Size {} /Root 1 0 R{} {}>>\n", offsets.size() + 1,
                           hasInfo ? " /Info " + infoRef : "", trailerExtra);
        out += fmt::format("startxref\n{:010}\n%%EOF\n", xref);
        return out;
    }

    // The file with stream `padding` grown so that the whole is exactly `size` bytes.
    std::string bytesOfSize(std::size_t padding, std::size_t size) {
        // The stream is emptied first, so the measured base holds everything but the padding, and
        // a second call starts afresh. With a base of 900 bytes and a size of 4194304, 4193404
        // spaces are added. The size must not be below the base, or the unsigned subtraction wraps
        // round to a huge count.
        streams[padding].clear();
        auto base = bytes().size();
        streams[padding].assign(size - base, ' ');
        return bytes();
    }
};

std::string xmp(std::string_view body) {
    return "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">" +
           std::string(body) + "</x:xmpmeta><?xpacket end=\"w\"?>";
}

using Pairs = std::vector<std::pair<std::string, std::string>>;

// "section/key" -> value, in list order.
Pairs summary(const std::vector<MetadataField>& fields) {
    Pairs out;
    for (const auto& f : fields) {
        // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
        // function that returns one.
        EXPECT_TRUE(f.label.empty() && f.explanation.empty() && !f.suspicious) << "raw fields only";
        out.emplace_back(f.section + "/" + f.key, f.value);
    }
    return out;
}

// Files under the default name replace each other, so a test can look at just the latest one. A
// failed inspection is recorded as a test failure besides giving an empty list, so a test that
// expects no fields cannot pass by accident.
Pairs inspectBytes(const TempDir& dir, std::string_view bytes, std::string_view name = "a.pdf") {
    auto result = inspectPDF(dir.write(name, bytes));
    EXPECT_TRUE(result.has_value()) << result.error().text();
    return result ? summary(*result) : Pairs{};
}

// Writes a copy of the file at plain with both passwords set and returns its path. The passwords
// form the file name, "u-o.pdf" or "-o.pdf", so the copies of one test do not overwrite each
// other. With an empty user password the copy opens without one.
std::string encrypt(const TempDir& dir, const std::string& plain, const char* user, const char* owner) {
    auto out = dir.file(std::string(user) + "-" + owner + ".pdf");
    QPDF pdf;
    pdf.processFile(plain.c_str());
    QPDFWriter writer(pdf, out.c_str());
    writer.setR6EncryptionParameters(user, owner, true, true, true, true, true, true, qpdf_r3p_full, true);
    writer.write();
    return out;
}

const std::string kScanMarker = "Bounded scan only; advanced metadata may exist outside the inspected window";

TEST(InspectPDF, NoInfoAndNoXMPGiveNoFields) {
    TempDir dir;
    EXPECT_EQ(inspectBytes(dir, TestPDF{.hasInfo = false}.bytes()), Pairs{});
    EXPECT_EQ(inspectBytes(dir, TestPDF{}.bytes(), "empty-info.pdf"), Pairs{});
}

// The standard keys come in their fixed order; every other key with text
// comes after them in the order the file writes it (QPDF alone would give
// them sorted), and values of other types stay out.
TEST(InspectPDF, InfoKeysStandardFirstThenOthersInFileOrder) {
    TempDir dir;
    // /ModDate is written first but comes out eighth, while /SourceModified, the first key outside
    // the standard set, leads the second group. /Trapped is a name, /Count an array and /Blank has
    // no text, so they give nothing. The "2 0 R" inside a string must stay text, whereas /Ref is
    // followed to the string in object 4.
    TestPDF pdf{.info = "/ModDate (D:20240101120000+01'00') /SourceModified (D:20231231) /Company (Acme) "
                        "/Producer (  pdfTeX-1.40.25\n) /Title (Report) /Trapped /False /Count [1 2 3 0 R] "
                        "/Author (Ana) /Keywords (a, b) /My#20Tool (x 2 0 R) /Subject (S) /Creator (LaTeX) "
                        "/Ref 4 0 R /AuthoringApplication (Writer <7>) /CreationDate (D:20230101) /Blank ( )",
                .extraObject = "(via a reference)"};
    EXPECT_EQ(inspectBytes(dir, pdf.bytes()), (Pairs{{"PDF Info/Title", "Report"},
                                                      {"PDF Info/Author", "Ana"},
                                                      {"PDF Info/Subject", "S"},
                                                      {"PDF Info/Keywords", "a, b"},
                                                      {"PDF Info/Creator", "LaTeX"},
                                                      {"PDF Info/Producer", "pdfTeX-1.40.25"},
                                                      {"PDF Info/CreationDate", "D:20230101"},
                                                      {"PDF Info/ModDate", "D:20240101120000+01'00'"},
                                                      {"PDF Info/SourceModified", "D:20231231"},
                                                      {"PDF Info/Company", "Acme"},
                                                      {"PDF Info/My Tool", "x 2 0 R"},
                                                      {"PDF Info/Ref", "via a reference"},
                                                      {"PDF Info/AuthoringApplication", "Writer <7>"}}));
}

// A PDF 1.5 file whose Info dictionary (object 3) is stored in an object
// stream (object 4) and indexed by a cross-reference stream (object 5).
std::string withInfoInObjectStream(const std::string& info) {
    std::string out = "%PDF-1.5\n";
    std::vector<std::size_t> offsets{0};
    auto object = [&](int number, const std::string& body) {
        offsets.resize(static_cast<std::size_t>(number) + 1);
        offsets[static_cast<std::size_t>(number)] = out.size();
        out += fmt::format("{} 0 obj\n{}\nendobj\n", number, body);
    };
    object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    // The header pair "3 0 " says that object 3 starts at offset 0 of the data. It is four bytes
    // long, hence /First 4, and /N 1 counts the one pair.
    const std::string packed = "3 0 << " + info + " >>";
    object(4, fmt::format("<< /Type /ObjStm /N 1 /First 4 /Length {} >>\nstream\n{}\nendstream", packed.size(), packed));
    offsets.resize(6);
    offsets[5] = out.size();
    std::string entries;
    // Appends one row of 1 + 4 + 2 bytes, matching /W [1 4 2], with the high byte first. An offset
    // of 300, 0x012C, becomes 00 00 01 2C.
    auto entry = [&](int type, std::size_t field2, int field3) {
        entries += static_cast<char>(type);
        for (int shift = 24; shift >= 0; shift -= 8) entries += static_cast<char>((field2 >> shift) & 0xFF);
        entries += {static_cast<char>(field3 >> 8), static_cast<char>(field3 & 0xFF)};
    };
    // The rows stand for objects 0 to 5 in turn. Type 0 is a free entry, type 1 gives a byte
    // offset, and type 2 says that object 3 is number 0 inside object stream 4. Six rows of 7
    // bytes give a /Length of 42.
    entry(0, 0, 0);
    entry(1, offsets[1], 0);
    entry(1, offsets[2], 0);
    entry(2, 4, 0);
    entry(1, offsets[4], 0);
    entry(1, offsets[5], 0);
    out += fmt::format("5 0 obj\n<< /Type /XRef /Size 6 /W [1 4 2] /Root 1 0 R /Info 3 0 R /Length {} >>\nstream\n",
                       entries.size());
    out += entries + "\nendstream\nendobj\n";
    out += fmt::format("startxref\n{}\n%%EOF\n", offsets[5]);
    return out;
}

// Inside an object stream the order is read from the decoded stream. A
// direct Info dictionary has no bytes of its own to read: its keys come in
// QPDF's order (by name), as do keys after a value the order reader cannot
// follow.
TEST(InspectPDF, OtherInfoKeysInObjectStreamsAndDirectDictionaries) {
    TempDir dir;
    const Pairs written{{"PDF Info/Zeta", "z"}, {"PDF Info/Alpha", "a"}, {"PDF Info/Mid", "m"}};
    const Pairs sorted{{"PDF Info/Alpha", "a"}, {"PDF Info/Mid", "m"}, {"PDF Info/Zeta", "z"}};
    EXPECT_EQ(inspectBytes(dir, withInfoInObjectStream("/Zeta (z) /Alpha (a) /Mid (m)"), "packed.pdf"), written);
    EXPECT_EQ(inspectBytes(dir, TestPDF{.infoRef = "<< /Zeta (z) /Alpha (a) /Mid (m) >>"}.bytes(), "direct.pdf"),
              sorted);
    // The stray ] stops the order reader before /Mid. The keys it did not reach follow by name, so
    // /Alpha comes before /Mid although the file has them the other way round.
    EXPECT_EQ(inspectBytes(dir, TestPDF{.info = "/Zeta (z) /Bad ] /Mid (m) /Alpha (a)"}.bytes(), "bad.pdf"),
              (Pairs{{"PDF Info/Zeta", "z"}, {"PDF Info/Alpha", "a"}, {"PDF Info/Mid", "m"}}));
}

// The order reader alone: "N G obj" before the dictionary, references as one
// value, nested containers skipped, a repeated key once, and whatever it
// cannot read ending the list rather than failing.
TEST(DictionaryKeysInOrder, ReadsKeysAsWritten) {
    using Keys = std::vector<std::string>;
    // A name is a key by its position: /Name is the value of /D, and the keys inside the
    // dictionary of /A are passed over. A key counts even when its value is cut short or missing.
    // With 42 where a key should be, the list ends after /A.
    const std::pair<std::string, Keys> cases[] = {
        {"12 0 obj\n<< /Zeta (z) /Alpha [1 2 3 0 R] >>\nendobj", {"/Zeta", "/Alpha"}},
        {"<< /B 1 0 R /A << /In (x) /Deep [<< /K 1 >>] >> /C 5 /D /Name /B (again) >>", {"/B", "/A", "/C", "/D"}},
        {"<< /A#20B (x) /C (a >> b) /E <414243> >>", {"/A B", "/C", "/E"}},
        {"<< /A (open", {"/A"}},
        {"<< /A (x) 42 (y) /B (z) >>", {"/A"}},
        {"<< /A (x) /B", {"/A", "/B"}},
        {"[ /A (x) ]", {}},
        {"7 0 R", {}},
        {"", {}},
    };
    for (const auto& [text, keys] : cases) EXPECT_EQ(dictionaryKeysInOrder(text), keys) << text;
}

// Each case is the Title entry's PDF syntax and the expected value ("" = no field).
TEST(InspectPDF, InfoTextValues) {
    // The values are PDF syntax inside C++ strings, so \\351 reaches the file as the octal escape
    // \351, which is 0xE9. The surrogate pair D83D DE00 works out as 0x10000 + 0x3D * 0x400 +
    // 0x200 = 0x1F600. After a lone surrogate the next unit is still read, so DE00 0041 gives the
    // replacement character and then A.
    const std::pair<std::string, std::string> cases[] = {
        {"(   )", ""},
        {"(\t\r\n )", ""},
        {"42", ""},
        {"/Name", ""},
        {"[(in an array)]", ""},
        {"4 0 R", "referenced"},  // object 4 below holds the string
        {"9 0 R", ""},            // no such object
        {"(caf\\351 \\(x\\))", "caf\u00E9 (x)"},
        // PDFDocEncoding, not Latin-1: accents 0x18-0x1F, typography 0x80-0x9E, euro at 0xA0.
        {"<18191A1B1C1D1E1F>", "\u02D8\u02C7\u02C6\u02D9\u02DD\u02DB\u02DA\u02DC"},
        {"<808182838485868788898A8B8C8D8E8F>",
         "\u2022\u2020\u2021\u2026\u2014\u2013\u0192\u2044\u2039\u203A\u2212\u2030\u201E\u201C\u201D\u2018"},
        {"<909192939495969798999A9B9C9D9E>",
         "\u2019\u201A\u2122\uFB01\uFB02\u0141\u0152\u0160\u0178\u017D\u0131\u0142\u0153\u0161\u017E"},
        {"<A0A9E9FF>", "\u20AC\u00A9\u00E9\u00FF"},
        // Undefined PDFDocEncoding bytes show as the replacement character.
        {"<417F9FAD>", "A\uFFFD\uFFFD\uFFFD"},
        // UTF-16BE after FE FF, with a surrogate pair; a 00A0 at the end is white space.
        {"<FEFF0041004E00E420AC00A0>", "AN\u00E4\u20AC"},
        {"<FEFF0041D83DDE00>", "A\U0001F600"},
        {"<FEFF041A041E>", "\u041A\u041E"},
        // Broken UTF-16: lone surrogates and an odd last byte become U+FFFD.
        {"<FEFFDE000041>", "\uFFFDA"},
        {"<FEFFD83D0041>", "\uFFFDA"},
        {"<FEFF004100>", "A\uFFFD"},
        {"<FEFF>", ""},
        // PDF 2.0 UTF-8 text string.
        {"<EFBBBFC3A9E8A1A8>", "\u00E9\u8868"},
    };
    TempDir dir;
    for (const auto& [syntax, want] : cases) {
        TestPDF pdf{.info = "/Title " + syntax, .extraObject = "(  referenced )"};
        Pairs expected;
        if (!want.empty()) expected.emplace_back("PDF Info/Title", want);
        EXPECT_EQ(inspectBytes(dir, pdf.bytes()), expected) << "Title " << syntax;
    }
}

TEST(InspectPDF, InfoThatIsNotADictionaryGivesNoFields) {
    TempDir dir;
    // In turn a reference to the number 42, a reference to an object that does not exist, an array
    // and a string. Object 3 still holds a Title, which must not turn up.
    for (std::string target : {"4 0 R", "9 0 R", "[1 2]", "(text)"}) {
        TestPDF pdf{.info = "/Title (unused)", .infoRef = target, .extraObject = "42"};
        EXPECT_EQ(inspectBytes(dir, pdf.bytes()), Pairs{}) << "/Info " << target;
    }
}

TEST(InspectPDF, RecoversDamagedFilesQuietly) {
    TempDir dir;
    auto good = TestPDF{.info = "/Title (Kept) /Producer (Tool)"}.bytes();
    std::string badStartxref = good;
    // rfind gives the start of "startxref\n", which is 10 bytes long, so the next 10 bytes are the
    // digits. The new offset 9 points just past the "%PDF-1.7\n" line, where no table starts.
    badStartxref.replace(badStartxref.rfind("startxref\n") + 10, 10, "0000000009");
    // Cuts the file where the table begins; the first "xref\n" is the table's own, as "startxref"
    // comes after it. The short trailer still names the catalog and the Info dictionary, so both
    // can be found once the objects are located by scanning.
    std::string noXref = good.substr(0, good.find("xref\n")) + "trailer\n<< /Root 1 0 R /Info 3 0 R >>\n%%EOF\n";
    std::string junkFirst = "junk before the header\n" + good;
    for (const auto& bytes : {badStartxref, noXref, junkFirst}) {
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        auto fields = inspectBytes(dir, bytes);
        // Both captures end before the fields are compared, so a mismatch is still printed. They
        // must end within the loop, as gtest allows one capture of a stream at a time.
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(fields, (Pairs{{"PDF Info/Title", "Kept"}, {"PDF Info/Producer", "Tool"}}));
    }
}

TEST(InspectPDF, FailuresAreErrorsWithoutFields) {
    TempDir dir;
    struct Case {
        std::string name, bytes, error;
    };
    const Case cases[] = {
        // A path that mentions encryption must not turn a damaged file into an encrypted one.
        {"encrypted notes.pdf", "this is not a PDF at all\n",
         "parse PDF: malformed PDF (unable to find trailer dictionary while recovering damaged file)"},
        {"empty.pdf", "", "parse PDF: malformed PDF (unable to find trailer dictionary while recovering damaged file)"},
        // Encryption QPDF cannot handle is reported like a missing password.
        {"filter.pdf", TestPDF{.trailerExtra = "/Encrypt << /Filter /Unknown /V 1 /R 2 >>"}.bytes(),
         "parse PDF: encrypted PDF cannot be inspected without a password"},
    };
    for (const auto& c : cases) {
        ::testing::internal::CaptureStderr();
        auto result = inspectPDF(dir.write(c.name, c.bytes));
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        ASSERT_FALSE(result.has_value()) << c.name;
        EXPECT_EQ(result.error().text(), c.error) << c.name;
    }
    auto missing = inspectPDF(dir.file("gone.pdf"));
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().text(), "parse PDF: open " + dir.file("gone.pdf") + ": no such file or directory");
}

TEST(InspectPDF, EncryptedFiles) {
    TempDir dir;
    auto plain = dir.write("plain.pdf", TestPDF{.info = "/Title (Secret plan) /Author (Ana)"}.bytes());

    auto locked = encrypt(dir, plain, "u", "o");
    auto result = inspectPDF(locked);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().text(), "parse PDF: encrypted PDF cannot be inspected without a password");

    // Only an owner password: the file opens and its Info is decrypted.
    auto open = inspectPDF(encrypt(dir, plain, "", "o"));
    ASSERT_TRUE(open.has_value()) << open.error().text();
    EXPECT_EQ(summary(*open), (Pairs{{"PDF Info/Title", "Secret plan"}, {"PDF Info/Author", "Ana"}}));
}

TEST(InspectPDF, ReadsXMPFromTheRawBytes) {
    TempDir dir;
    // The attribute form of CreatorTool gives no field, because the patterns look for elements.
    // The title is escaped twice and unescaped once, so one level of escaping remains, and its
    // rdf:Alt and rdf:li wrapper is dropped.
    TestPDF pdf{.info = "/Producer (P)",
                .streams = {xmp("<rdf:RDF><rdf:Description xmp:CreatorTool=\"attribute only\">"
                                "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">&amp;lt;b&amp;gt;</rdf:li>"
                                "</rdf:Alt></dc:title><xmp:ModifyDate>2024-01-01</xmp:ModifyDate>"
                                "</rdf:Description></rdf:RDF>")}};
    EXPECT_EQ(inspectBytes(dir, pdf.bytes()), (Pairs{{"PDF Info/Producer", "P"},
                                                      {"XMP/XMP Packet", "Present; PDF XMP inspection is partial"},
                                                      {"XMP/Modify Date", "2024-01-01"},
                                                      {"XMP/Title", "&lt;b&gt;"}}));
}

TEST(InspectPDF, ScanWindowBoundary) {
    TempDir dir;
    TestPDF pdf{.streams = {"", xmp("<pdf:Producer>Tail</pdf:Producer>")}};
    auto whole = inspectBytes(dir, pdf.bytesOfSize(0, 4194304));
    EXPECT_EQ(std::filesystem::file_size(dir.file("a.pdf")), 4194304u);
    EXPECT_EQ(whole, (Pairs{{"XMP/XMP Packet", "Present; PDF XMP inspection is partial"}, {"XMP/Producer", "Tail"}}));

    // One byte over 4 MiB switches to the bounded scan. The packet is the last stream, so it lies
    // in the tail and its Producer is still found.
    auto bounded = inspectBytes(dir, pdf.bytesOfSize(0, 4194305));
    EXPECT_EQ(std::filesystem::file_size(dir.file("a.pdf")), 4194305u);
    EXPECT_EQ(bounded, (Pairs{{"XMP/PDF XMP Scan", kScanMarker},
                              {"XMP/XMP Packet", "Present; PDF XMP inspection is partial and bounded to a scan window"},
                              {"XMP/Producer", "Tail"}}));
}

TEST(InspectPDF, LargeFileScansHeadThenTailOnly) {
    TempDir dir;
    // The sizes place the streams: one padding is 3 MiB and the other grows to about 7 MiB, so the
    // description starts about 7 MiB into the 10 MiB file, between the 2 MiB head and the tail
    // that begins at 8 MiB, and must be missed. Creator Tool is in both ends and the head wins,
    // while the blank Modify Date in the head gives way to the one in the tail.
    TestPDF pdf{.info = "/Title (T)",
                .streams = {"<xmp:CreatorTool>Head tool</xmp:CreatorTool><xmp:ModifyDate> </xmp:ModifyDate>",
                            "",
                            "<dc:description>Only in the middle</dc:description>",
                            std::string(3 << 20, ' '),
                            xmp("<xmp:CreatorTool>Tail tool</xmp:CreatorTool><xmp:ModifyDate>2024</xmp:ModifyDate>"
                                "<dc:title>Tail title</dc:title>")}};
    auto fields = inspectBytes(dir, pdf.bytesOfSize(1, 10 << 20));
    EXPECT_EQ(fields, (Pairs{{"PDF Info/Title", "T"},
                             {"XMP/PDF XMP Scan", kScanMarker},
                             {"XMP/XMP Packet", "Present; PDF XMP inspection is partial and bounded to a scan window"},
                             {"XMP/Creator Tool", "Head tool"},
                             {"XMP/Modify Date", "2024"},
                             {"XMP/Title", "Tail title"}}));
}

TEST(ReadPDFXMPScanWindow, WholeFileUpTo4MiBOtherwiseBothEnds) {
    TempDir dir;
    auto pattern = [](std::size_t n) {
        std::string s(n, '\0');
        // i * 7 alone repeats every 256 bytes. Adding i / 251 breaks that, so byte 0 is 0 but byte
        // 256 is 1, and a window shifted by 256 bytes does not match.
        for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 7 + i / 251);
        return s;
    };
    for (std::size_t size : {0u, 1u, 4194304u}) {
        auto bytes = pattern(size);
        auto window = readPDFXMPScanWindow(dir.write("w.pdf", bytes));
        ASSERT_TRUE(window.has_value()) << window.error().text();
        EXPECT_FALSE(window->bounded) << size;
        // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both strings on a mismatch,
        // here up to 4 MiB each.
        EXPECT_TRUE(window->head == bytes) << size;
        EXPECT_TRUE(window->tail.empty()) << size;
    }
    // At 4194305 bytes the tail starts at 4194305 - 2097152 = 2097153, so exactly one byte, at
    // index 2097152, falls between the two windows. At 10 MiB the gap is 6 MiB.
    for (std::size_t size : {4194305u, 10485760u}) {
        auto bytes = pattern(size);
        auto window = readPDFXMPScanWindow(dir.write("w.pdf", bytes));
        ASSERT_TRUE(window.has_value()) << window.error().text();
        EXPECT_TRUE(window->bounded) << size;
        EXPECT_TRUE(window->head == bytes.substr(0, 2097152)) << size;
        EXPECT_TRUE(window->tail == bytes.substr(size - 2097152)) << size;
    }
    auto missing = readPDFXMPScanWindow(dir.file("gone.pdf"));
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().text(), "open " + dir.file("gone.pdf") + ": no such file or directory");
    std::filesystem::create_directory(dir.file("folder.pdf"));
    auto folder = readPDFXMPScanWindow(dir.file("folder.pdf"));
    ASSERT_FALSE(folder.has_value());
    EXPECT_EQ(folder.error().text(), "read " + dir.file("folder.pdf") + ": is a directory");
}

TEST(InspectXMPParts, PatternsInFixedOrder) {
    // The elements stand in the reverse of the expected order, so a result in packet order would
    // fail. The rdf wrapper is removed for Creator, Title and Description but kept for Subject,
    // whose value is its whole inner markup.
    std::string packet = xmp(
        "<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">Desc</rdf:li></rdf:Alt></dc:description>"
        "<dc:subject><rdf:Bag><rdf:li>a</rdf:li></rdf:Bag></dc:subject>"
        "<dc:creator><rdf:Seq><rdf:li>Ana</rdf:li></rdf:Seq></dc:creator>"
        "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Title</rdf:li></rdf:Alt></dc:title>"
        "<pdf:Producer>Prod</pdf:Producer><xmp:ModifyDate>M</xmp:ModifyDate>"
        "<xmp:CreateDate>C</xmp:CreateDate><xmp:MetadataDate>D</xmp:MetadataDate>"
        "<xmp:CreatorTool>Tool</xmp:CreatorTool>");
    EXPECT_EQ(summary(inspectXMPParts(packet, "", false)),
              (Pairs{{"XMP/XMP Packet", "Present; PDF XMP inspection is partial"},
                     {"XMP/Creator Tool", "Tool"},
                     {"XMP/Metadata Date", "D"},
                     {"XMP/Create Date", "C"},
                     {"XMP/Modify Date", "M"},
                     {"XMP/Producer", "Prod"},
                     {"XMP/Title", "Title"},
                     {"XMP/Creator", "Ana"},
                     {"XMP/Subject", "<rdf:Bag><rdf:li>a</rdf:li></rdf:Bag>"},
                     {"XMP/Description", "Desc"}}));
}

// One pattern per case, scanned whole and without markers; "" = no field.
TEST(InspectXMPParts, MatchingRules) {
    // Tag names match in any case, with one prefix or none, and the closing prefix may differ from
    // the opening one. The name must be complete, so CreatorToolName gives nothing. With two
    // languages in a title the value runs to the last closing rdf:li, so the markup between them
    // stays in. Numeric and unknown entities stay as written.
    const std::pair<std::string, Pairs> cases[] = {
        {"<dc:title>&amp;lt;b&amp;gt;</dc:title>", {{"XMP/Title", "&lt;b&gt;"}}},
        {"<rdf:Description xmp:CreatorTool=\"Word\"/>", {}},
        {"<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">A</rdf:li><rdf:li xml:lang=\"de\">B</rdf:li>"
         "</rdf:Alt></dc:title>",
         {{"XMP/Title", "A</rdf:li><rdf:li xml:lang=\"de\">B"}}},
        {"<XMP:creatortool>\n  Upper\n</xmp:CREATORTOOL>", {{"XMP/Creator Tool", "Upper"}}},
        {"<CreatorTool>No prefix</CreatorTool>", {{"XMP/Creator Tool", "No prefix"}}},
        {"<xmp:CreatorToolName>x</xmp:CreatorToolName>", {}},
        {"<a:b:CreatorTool>x</a:CreatorTool>", {}},
        {"<< <p:Producer_>no</p:Producer_> <pdf:Producer>Yes</pdf:Producer>", {{"XMP/Producer", "Yes"}}},
        {"<" + std::string(5000, 'n') + ":CreatorTool>Long prefix</x:CreatorTool>", {{"XMP/Creator Tool", "Long prefix"}}},
        {"<pdfx:Producer a=\"1\">Line\nbreak</pdfx:Producer>", {{"XMP/Producer", "Line\nbreak"}}},
        // Only the first match counts: an empty first value hides a later one.
        {"<pdf:Producer> </pdf:Producer><pdf:Producer>Later</pdf:Producer>", {}},
        {"<pdf:Producer>First</pdf:Producer><pdf:Producer>Later</pdf:Producer>", {{"XMP/Producer", "First"}}},
        // Bytes that are not UTF-8 are matched as they are.
        {"<dc:subject>caf\xE9 \xFF</dc:subject>", {{"XMP/Subject", "caf\xE9 \xFF"}}},
        {"<dc:title>&#169; &unknown; &amp;amp;</dc:title>", {{"XMP/Title", "&#169; &unknown; &amp;"}}},
        {"<dc:title>unterminated", {}},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(summary(inspectXMPParts(text, "", false)), want) << text;
}

TEST(InspectXMPParts, HeadBeforeTailAndFoundKeysNotSearchedAgain) {
    // The blank ModifyDate in the head does not count as found, so that key is searched again in
    // the tail, while the tail's CreatorTool is ignored. Within one part it is different: there a
    // blank first element hides a later one. The packet marker stands in the tail alone, which is
    // enough.
    std::string head = "<xmp:CreatorTool>Head</xmp:CreatorTool><xmp:ModifyDate>  </xmp:ModifyDate>";
    std::string tail = "<x:xmpmeta><xmp:ModifyDate>Tail date</xmp:ModifyDate><xmp:CreatorTool>Tail</xmp:CreatorTool>"
                       "<xmp:CreateDate>Created</xmp:CreateDate>";
    EXPECT_EQ(summary(inspectXMPParts(head, tail, true)),
              (Pairs{{"XMP/PDF XMP Scan", kScanMarker},
                     {"XMP/XMP Packet", "Present; PDF XMP inspection is partial and bounded to a scan window"},
                     {"XMP/Creator Tool", "Head"},
                     {"XMP/Create Date", "Created"},
                     {"XMP/Modify Date", "Tail date"}}));
    EXPECT_EQ(summary(inspectXMPParts("", "", true)), (Pairs{{"XMP/PDF XMP Scan", kScanMarker}}));
    EXPECT_EQ(summary(inspectXMPParts("", "", false)), Pairs{});
}

// The scan reads in chunks; a marker or tag cut by a chunk edge still counts.
TEST(InspectXMPParts, FindsWhatStraddlesScanChunks) {
    const std::string packet = "Adobe:NS:Meta/<xmp:CreatorTool>Tool</XMP:CreatorTool>";
    const Pairs want{{"XMP/XMP Packet", "Present; PDF XMP inspection is partial"}, {"XMP/Creator Tool", "Tool"}};
    // The packet is 53 bytes long, so pad runs from edge - 55 to edge + 2. For 16384 that is
    // 16329, where the packet ends two bytes before the edge, up to 16386, where it starts two
    // bytes after it, with a cut at each position in between.
    for (std::size_t edge : {16384u, 32736u, 49088u})
        for (std::size_t pad = edge - packet.size() - 2; pad <= edge + 2; ++pad) {
            std::string data(pad, '>');
            data += packet;
            ASSERT_EQ(summary(inspectXMPParts(data, "", false)), want) << pad;
        }
}

TEST(HasXMPPacket, MarkersInAnyCase) {
    const std::pair<const char*, bool> cases[] = {
        {"<?XPACKET begin", true}, {"<X:XmpMeta", true},      {"xmpMETA", true},
        {"<RDF:rdf", true},        {"ADOBE:NS:META/", true},  {"<rdf:Description>", false},
        {"<?xpack", false},        {"", false},
    };
    for (auto [data, want] : cases) EXPECT_EQ(hasXMPPacket(data), want) << data;
}

TEST(StripXML, OnePassOverTheFivePredefinedEntities) {
    // Decoded text is not decoded again, so a doubly escaped entity keeps one level. Numeric
    // entities, unknown names, entities without their semicolon and tags are left as they are.
    const std::pair<const char*, const char*> cases[] = {
        {"&amp;lt;b&amp;gt;", "&lt;b&gt;"},
        {"&lt;&gt;&quot;&apos;&amp;", "<>\"'&"},
        {"&amp;amp;", "&amp;"},
        {"&#38; &#x26; &nbsp; &lt &", "&#38; &#x26; &nbsp; &lt &"},
        {"<b>kept</b>", "<b>kept</b>"},
        {"", ""},
    };
    for (auto [in, want] : cases) EXPECT_EQ(stripXML(in), want) << in;
}

TEST(InspectPath, PDFReadFailures) {
    TempDir dir;
    ZipMemo memo;
    std::filesystem::create_directory(dir.file("x.pdf"));
    auto folder = inspectPath(dir.file("x.pdf"), memo);
    EXPECT_EQ(folder.status, FileStatus::Error);
    EXPECT_EQ(folder.displayStatus, "Couldn\u2019t read this file");
    EXPECT_EQ(folder.error, "read " + dir.file("x.pdf") + ": is a directory");
    EXPECT_EQ(folder.nextAction, "Check that the file still exists and that you have permission to read it.");
    EXPECT_FALSE(folder.fields.has_value());

    auto missing = inspectPath(dir.file("gone.pdf"), memo);
    EXPECT_EQ(missing.status, FileStatus::Error);
    // This path fails at stat, whereas inspectPDF called by itself reports a failed open for a
    // missing file.
    EXPECT_EQ(missing.error, "stat " + dir.file("gone.pdf") + ": no such file or directory");
    EXPECT_EQ(missing.nextAction, "Check that the file still exists and that you have permission to read it.");

    auto garbage = inspectPath(dir.write("bad.pdf", "garbage"), memo);
    EXPECT_EQ(garbage.status, FileStatus::Error);
    EXPECT_EQ(garbage.error, "parse PDF: malformed PDF (unable to find trailer dictionary while recovering damaged file)");
    EXPECT_EQ(garbage.nextAction, "Try opening it in a PDF app and saving a fresh copy.");

    auto clean = inspectPath(dir.write("clean.pdf", TestPDF{.hasInfo = false}.bytes()), memo);
    EXPECT_EQ(clean.status, FileStatus::Ready);
    EXPECT_EQ(clean.summary, "No obvious metadata found");
    EXPECT_EQ(clean.risk.level, "Clean");
}

}  // namespace
}  // namespace blandify
