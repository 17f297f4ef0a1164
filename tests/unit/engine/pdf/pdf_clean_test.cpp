/*
 * Exercises cleanPDF end to end, then looksLikeInfoDict and wipePDFInfoDict on plain strings. An
 * end-to-end test typically builds a small PDF in memory with makePDF and passes it to the
 * fixture's clean, which returns the copy's bytes and leaves in.pdf and out.pdf in dir for
 * openPDF. Results are judged in two ways: a search of the raw bytes shows that a text is gone
 * wherever it stood, and reopening the copy with QPDF shows that the structure survived. The raw
 * search works because these copies hold plain, uncompressed objects; the encrypted case is
 * checked through QPDF alone.
 */
#include "engine/pdf/pdf_clean.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFCryptoImpl.hh>
#include <qpdf/QPDFCryptoProvider.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFOutlineDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <filesystem>
#include <functional>
#include <memory>

#include "engine/pdf/pdf_clean_fixture.hpp"
#include "support/temp_dir.hpp"

namespace blandify {
namespace {

using testing::addEverything;
using testing::CleanPDF;
using testing::deflate;
using testing::dict;
using testing::makePDF;
using testing::quietQPDF;
using testing::readBytes;
using testing::setInfo;
using testing::TempDir;

// Puts a zero byte before each character, so "Al" becomes 00 41 00 6C. No byte order mark is
// added, so the result can be searched for in the middle of a longer string. Input must be ASCII.
std::string utf16BE(std::string_view ascii) {
    std::string out;
    for (char c : ascii) out += {'\0', c};
    return out;
}

// Throws when QPDF cannot read the file, which fails the calling test. Object handles taken from
// the result read from this QPDF object, so keep the pointer alive while they are in use.
std::unique_ptr<QPDF> openPDF(const std::string& path) {
    auto pdf = quietQPDF();
    pdf->processFile(path.c_str());
    return pdf;
}

// at(0) throws on a document without pages instead of reading past the end of the list.
QPDFObjectHandle firstPage(QPDF& pdf) { return pdf.getAllPages().at(0); }

// Counts bookmarks at every depth, not just the top level, so a lost child changes the number too.
int outlineCount(QPDF& pdf) {
    int count = 0;
    // A std::function, because the lambda must call itself: it captures walk by reference, which a
    // variable declared with auto could not do in its own initializer.
    std::function<void(std::vector<QPDFOutlineObjectHelper>)> walk = [&](std::vector<QPDFOutlineObjectHelper> items) {
        for (auto& item : items) {
            ++count;
            walk(item.getKids());
        }
    };
    walk(QPDFOutlineDocumentHelper(pdf).getTopLevelOutlines());
    return count;
}

// The body of object n in a classic file, between "n 0 obj" and "endobj".
std::string bodyOf(const std::string& bytes, int number) {
    // The newline in front keeps object 2 from matching inside "12 0 obj". Generation 0 is
    // assumed.
    auto header = "\n" + std::to_string(number) + " 0 obj";
    auto at = bytes.find(header);
    if (at == std::string::npos) return "<missing>";
    at += header.size();
    // Stops at the first "endobj" after the header, so this suits objects whose strings and
    // streams do not contain that word. The line breaks on both sides of the body are part of the
    // result.
    return bytes.substr(at, bytes.find("endobj", at) - at);
}

// Returns the two ID strings as raw bytes, not hex. A missing or malformed ID gives two empty
// strings, so a test that compares IDs should also make sure that they are there.
std::pair<std::string, std::string> documentID(QPDF& pdf) {
    auto id = pdf.getTrailer().getKey("/ID");
    if (!id.isArray() || id.getArrayNItems() != 2) return {};
    return {id.getArrayItem(0).getStringValue(), id.getArrayItem(1).getStringValue()};
}

// The fixture fills several places with look-alike keys. The test first proves that the
// information texts are gone from the bytes, then that bookmark, note, thread and attachment still
// have theirs.
TEST_F(CleanPDF, RemovesDocumentInformationAndKeepsEveryOtherRole) {
    auto out = clean(makePDF(addEverything));
    for (std::string gone : {"Quarterly Plan", "Alice Anders", "ProdWriter", "Writer Deluxe", "D:20240101120000Z",
                             "Acme Widgets", "D:20231231", "alpha", "xmpmeta", "Illustrator", "Signer Sam"})
        EXPECT_EQ(out.find(gone), std::string::npos) << gone;
    // The plain search above cannot see a UTF-16 string, since zero bytes stand between its
    // letters, so the author is looked for in that form as well.
    EXPECT_EQ(out.find(utf16BE("Alice Anders")), std::string::npos);

    auto pdf = openPDF(dir.file("out.pdf"));
    // The trailer keeps an Info entry that refers to an object of its own, but the dictionary
    // there has no keys left.
    auto info = pdf->getTrailer().getKey("/Info");
    EXPECT_TRUE(info.isIndirect());
    ASSERT_TRUE(info.isDictionary());
    EXPECT_TRUE(info.getKeys().empty());
    auto root = pdf->getRoot();
    for (auto key : {"/Metadata", "/PieceInfo", "/Perms"}) EXPECT_FALSE(root.hasKey(key)) << key;

    // The bookmark, the note, the thread's info and the attachment's dates
    // look like information dictionaries but stay as they were written.
    EXPECT_EQ(outlineCount(*pdf), 1);
    // Object numbers are taken from the reopened copy, since writing may renumber objects. The
    // expected text is then exact, down to spaces and key order, so a dropped or rewritten key
    // fails the comparison.
    auto item = QPDFOutlineDocumentHelper(*pdf).getTopLevelOutlines().at(0).getObjectHandle();
    EXPECT_EQ(bodyOf(out, item.getObjectID()),
              fmt::format("\n<< /Dest [ {} 0 R /Fit ] /Parent {} 0 R /Title (Chapter One) >>\n",
                          pdf->getAllPages().at(0).getObjectID(), root.getKey("/Outlines").getObjectID()));
    auto note = firstPage(*pdf).getKey("/Annots").getArrayItem(0);
    EXPECT_EQ(bodyOf(out, note.getObjectID()),
              "\n<< /Contents (Check figures) /CreationDate (D:20200202020202Z) /Rect [ 72 600 92 620 ]"
              " /Subtype /Text /T (Reviewer Rita) /Type /Annot >>\n");
    auto thread = root.getKey("/Threads").getArrayItem(0);
    EXPECT_EQ(thread.getKey("/I").getKey("/Author").getUTF8Value(), "Thread Writer");
    // Index 1 is the file specification: a name tree's /Names array alternates between key and
    // value.
    auto attachment = root.getKey("/Names").getKey("/EmbeddedFiles").getKey("/Names").getArrayItem(1)
                          .getKey("/EF").getKey("/F");
    EXPECT_EQ(attachment.getDict().getKey("/Params").getKey("/ModDate").getUTF8Value(), "D:20190304");
    EXPECT_EQ(attachment.getRawStreamData()->getSize(), 14U);
}

// Pointing the trailer elsewhere is not enough when the document itself also
// refers to the Info object: it is still written, so its keys must go from it.
// An object the file also uses as its catalog or a page keeps its structure.
TEST_F(CleanPDF, EmptiesAnInformationDictionaryThatTheDocumentAlsoRefersTo) {
    // The same Info object is reachable in four ways. In the first two it is a plain dictionary
    // that must end up without its author; in the last two it is also the catalog or the page,
    // where emptying it would destroy the document.
    const struct {
        const char* name;
        std::function<QPDFObjectHandle(QPDF&)> shared;  // the Info object, also referred to elsewhere
        std::function<QPDFObjectHandle(QPDF&)> reach;   // finds it again in the cleaned file
    } cases[] = {
        {"under a catalog key",
         [](QPDF& pdf) {
             // Includes keys outside the standard set, one of them with an array as its value, so
             // removing just the well-known names would leave "Acme Secret" or "alpha secret"
             // behind.
             auto info = pdf.makeIndirectObject(dict(pdf, "<< /Author (Alice Secret) /Company (Acme Secret) "
                                                          "/AAPL:Keywords [(alpha secret)] >>"));
             pdf.getRoot().replaceKey("/X", info);
             return info;
         },
         [](QPDF& pdf) { return pdf.getRoot().getKey("/X"); }},
        {"as a page's private key",
         [](QPDF& pdf) {
             auto info = pdf.makeIndirectObject(dict(pdf, "<< /Title (Secret Plan) /Author (Alice Secret) >>"));
             firstPage(pdf).replaceKey("/PrivateInfo", info);
             return info;
         },
         [](QPDF& pdf) { return firstPage(pdf).getKey("/PrivateInfo"); }},
        {"as the catalog itself",
         [](QPDF& pdf) {
             auto root = pdf.getRoot();
             root.replaceKey("/Author", QPDFObjectHandle::newUnicodeString("Alice Secret"));
             return root;
         },
         [](QPDF& pdf) { return pdf.getRoot(); }},
        {"as the page itself",
         [](QPDF& pdf) {
             auto page = firstPage(pdf);
             page.replaceKey("/Author", QPDFObjectHandle::newUnicodeString("Alice Secret"));
             return page;
         },
         [](QPDF& pdf) { return firstPage(pdf); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // c.shared runs while the source is being built and returns the object it has also hooked
        // in elsewhere; making that the trailer's Info gives the object its two roles.
        auto out = clean(makePDF([&](QPDF& pdf) { pdf.getTrailer().replaceKey("/Info", c.shared(pdf)); }));
        for (std::string gone : {"Alice Secret", "Acme Secret", "alpha secret", "Secret Plan"})
            EXPECT_EQ(out.find(gone), std::string::npos) << gone;
        auto pdf = openPDF(dir.file("out.pdf"));
        // In the last two cases this also shows that the roles were separated: the trailer's Info
        // is empty, while the catalog or page found below still has its structural keys.
        EXPECT_TRUE(pdf->getTrailer().getKey("/Info").getKeys().empty());
        // The reference from the document must still lead to a dictionary; a dangling reference
        // would read as null and fail the assertion.
        auto kept = c.reach(*pdf);
        ASSERT_TRUE(kept.isDictionary());
        EXPECT_FALSE(kept.hasKey("/Author"));
        ASSERT_EQ(pdf->getAllPages().size(), 1U);
        // Emptying the catalog would lose the page, and emptying the page would lose its
        // /Contents. These two checks catch both.
        EXPECT_TRUE(firstPage(*pdf).getKey("/Contents").isStream());
    }
}

// The stream is left without a filter, so creator stands readable in the source and a byte search
// can tell whether it was carried over. The text is inserted unescaped and must not contain XML
// markup characters.
QPDFObjectHandle xmpStream(QPDF& pdf, const std::string& creator) {
    auto xmp = QPDFObjectHandle::newStream(&pdf,
        "<?xpacket begin=\"\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><dc:creator>" + creator +
        "</dc:creator></x:xmpmeta><?xpacket end=\"w\"?>");
    xmp.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/Metadata"));
    xmp.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/XML"));
    return xmp;
}

// Has no /Resources; a caller whose content draws another object must add them. The stream is an
// indirect object, which lets several places refer to the same form.
QPDFObjectHandle formXObject(QPDF& pdf, const std::string& content) {
    auto form = QPDFObjectHandle::newStream(&pdf, content);
    form.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    form.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
    form.getDict().replaceKey("/BBox", dict(pdf, "[0 0 10 10]"));
    return form;
}

// XMP and private application data hang on pages, images, forms nested in
// forms and annotation appearances. A form that draws itself (a cycle) must
// not hang the walk, and a stream that a hostile file names both as a page's
// content and as metadata keeps its first role.
void addObjectMetadata(QPDF& pdf) {
    auto page = firstPage(pdf);
    page.replaceKey("/Metadata", xmpStream(pdf, "Bob Page"));
    page.replaceKey("/PieceInfo", dict(pdf, "<< /InDesign << /DocumentID (xmp.did:InDesignPieceId) >> >>"));
    page.replaceKey("/LastModified", QPDFObjectHandle::newString("D:20200101"));

    // Three bytes are exactly one RGB pixel at 8 bits per component, which matches the width,
    // height and colour space set below.
    auto image = QPDFObjectHandle::newStream(&pdf, std::string(3, '\x7f'));
    image.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    image.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    for (auto [key, value] : {std::pair{"/Width", 1}, {"/Height", 1}, {"/BitsPerComponent", 8}})
        image.getDict().replaceKey(key, QPDFObjectHandle::newInteger(value));
    image.getDict().replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceRGB"));
    image.getDict().replaceKey("/Metadata", xmpStream(pdf, "Image Ida"));

    auto inner = formXObject(pdf, "/Im0 Do");
    inner.getDict().replaceKey("/Metadata", xmpStream(pdf, "Inner Ivo"));
    inner.getDict().replaceKey("/PieceInfo", dict(pdf, "<< /Illustrator << /Private (Inner Piece) >> >>"));
    inner.getDict().replaceKey("/Resources", dict(pdf, "<< /XObject << >> >>"));
    // getKey hands back a handle to the dictionary stored in the form, not a copy, so replaceKey
    // on the result changes the form itself.
    inner.getDict().getKey("/Resources").getKey("/XObject").replaceKey("/Im0", image);
    // Closes the cycle: inner lists itself among its own resources, so a walk that does not
    // remember visited objects would never end.
    inner.getDict().getKey("/Resources").getKey("/XObject").replaceKey("/Self", inner);
    auto outer = formXObject(pdf, "/Fm1 Do");
    outer.getDict().replaceKey("/Resources", dict(pdf, "<< /XObject << >> >>"));
    outer.getDict().getKey("/Resources").getKey("/XObject").replaceKey("/Fm1", inner);
    // Gives the page's content stream its second role. Deleting whatever a /Metadata key points to
    // would blank the page; just the key on this form may go.
    outer.getDict().replaceKey("/Metadata", page.getKey("/Contents"));
    // The empty /XObject dictionary has to be in place before the next line can add /Fm0 to it.
    page.getKey("/Resources").replaceKey("/XObject", dict(pdf, "<< >>"));
    page.getKey("/Resources").getKey("/XObject").replaceKey("/Fm0", outer);

    auto appearance = formXObject(pdf, "0 0 10 10 re f");
    appearance.getDict().replaceKey("/Metadata", xmpStream(pdf, "Stamp Sten"));
    auto stamp = pdf.makeIndirectObject(dict(pdf, "<< /Type /Annot /Subtype /Stamp /Rect [0 0 10 10] /AP << >> >>"));
    stamp.getKey("/AP").replaceKey("/N", appearance);
    page.replaceKey("/Annots", QPDFObjectHandle::newArray({stamp}));
}

// Each planted text carries its own name, so a failure tells which place was missed: page, image,
// nested form or annotation appearance.
TEST_F(CleanPDF, RemovesMetadataStreamsAndPieceInfoWhereverTheyHang) {
    auto out = clean(makePDF(addObjectMetadata));
    for (std::string gone : {"xmpmeta", "Bob Page", "Image Ida", "Inner Ivo", "Stamp Sten", "InDesignPieceId",
                             "Inner Piece"})
        EXPECT_EQ(out.find(gone), std::string::npos) << gone;
    auto pdf = openPDF(dir.file("out.pdf"));
    EXPECT_FALSE(pdf->anyWarnings());
    // Goes through the objects of the copy rather than following the page, so a leftover key is
    // found even on an object the page no longer refers to. A stream keeps its keys in its
    // dictionary, hence the switch to getDict.
    for (auto& object : pdf->getAllObjects()) {
        auto d = object.isStream() ? object.getDict() : object;
        if (!d.isDictionary()) continue;
        EXPECT_FALSE(d.hasKey("/Metadata")) << object.unparse();
        EXPECT_FALSE(d.hasKey("/PieceInfo")) << object.unparse();
    }
    // Everything the page shows is still there.
    auto page = firstPage(*pdf);
    // This is the stream that was also named as metadata. Comparing raw data with the deflated
    // original proves both that it survived and that its compressed bytes were not redone.
    auto contents = page.getKey("/Contents").getRawStreamData();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(contents->getBuffer()), contents->getSize()),
              deflate("BT /F1 12 Tf 72 720 Td (Quarterly figures) Tj ET"));
    auto outer = page.getKey("/Resources").getKey("/XObject").getKey("/Fm0");
    auto inner = outer.getDict().getKey("/Resources").getKey("/XObject").getKey("/Fm1");
    // Equal object numbers show that the self-reference still points to the same form and was not
    // turned into a copy of it.
    EXPECT_EQ(inner.getDict().getKey("/Resources").getKey("/XObject").getKey("/Self").getObjGen(), inner.getObjGen());
    EXPECT_TRUE(inner.getDict().getKey("/Resources").getKey("/XObject").getKey("/Im0").isStream());
    EXPECT_TRUE(page.getKey("/Annots").getArrayItem(0).getKey("/AP").getKey("/N").isStream());
}

// The source packs objects into compressed object streams, where a byte search or blanking pass
// could not see them. The copy must unpack them into plain numbered objects with a classic table,
// and two runs must agree byte for byte.
TEST_F(CleanPDF, IsDeterministicAndWritesClassicPlainObjects) {
    auto fixture = makePDF(addEverything, [](QPDFWriter& w) { w.setObjectStreamMode(qpdf_o_generate); });
    // Guards the premise: without object streams in the source, their absence from the copy would
    // prove nothing.
    ASSERT_NE(fixture.find("/ObjStm"), std::string::npos);
    auto first = clean(fixture);
    EXPECT_EQ(clean(fixture), first);
    EXPECT_EQ(first.find("/ObjStm"), std::string::npos);
    EXPECT_EQ(first.find("/XRef"), std::string::npos);
    EXPECT_NE(first.find("\nxref\n0 "), std::string::npos);
    EXPECT_NE(first.find("\ntrailer <<"), std::string::npos);
    EXPECT_EQ(first.find("Alice Anders"), std::string::npos);
}

// Covers both directions: the page content arrives compressed and must stay so, byte for byte,
// while /Extra arrives without a filter and must not gain one.
TEST_F(CleanPDF, CopiesStreamDataWithoutDecodingOrCompressing) {
    auto fixture = makePDF([](QPDF& pdf) {
        auto plain = QPDFObjectHandle::newStream(&pdf, "plain stream bytes");
        pdf.getRoot().replaceKey("/Extra", plain);
    });
    auto out = clean(fixture);
    auto before = openPDF(dir.file("in.pdf"));
    auto after = openPDF(dir.file("out.pdf"));
    auto contents = [](QPDF& pdf) { return firstPage(pdf).getKey("/Contents"); };
    EXPECT_EQ(contents(*after).getDict().getKey("/Filter").getName(), "/FlateDecode");
    // Reads the data as stored, before any filter is undone; decoded data would be equal even
    // after a recompression.
    auto raw = [](QPDFObjectHandle stream) {
        auto data = stream.getRawStreamData();
        return std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
    };
    EXPECT_EQ(raw(contents(*after)), raw(contents(*before)));
    EXPECT_FALSE(after->getRoot().getKey("/Extra").getDict().hasKey("/Filter"));
    EXPECT_NE(out.find("plain stream bytes"), std::string::npos);
    EXPECT_FALSE(after->getTrailer().hasKey("/Info"));  // none is made up
}

// An unknown trailer key keeps an old information dictionary alive, and
// pdfTeX keeps the one of each PDF figure beside the form made of it. Neither
// plays a role in the document: the byte pass blanks both, keeping offsets.
TEST_F(CleanPDF, BlanksInformationDictionariesThatPlayNoOtherRole) {
    auto out = clean(makePDF([](QPDF& pdf) {
        pdf.getTrailer().replaceKey("/OldInfo", pdf.makeIndirectObject(dict(pdf, "<< /Author (Old Bob) >>")));
    }));
    EXPECT_EQ(out.find("Old Bob"), std::string::npos);
    auto pdf = openPDF(dir.file("out.pdf"));
    EXPECT_FALSE(pdf->anyWarnings());
    auto blanked = pdf->getTrailer().getKey("/OldInfo");
    ASSERT_TRUE(blanked.isDictionary());
    EXPECT_TRUE(blanked.getKeys().empty());
    // Blanking keeps the length. "\n<< /Author (Old Bob) >>\n" is 25 bytes, so it becomes the 6
    // bytes of "\n<<>>\n" and 19 spaces, and the cross-reference offsets of later objects stay
    // right.
    auto body = bodyOf(out, blanked.getObjectID());
    EXPECT_EQ(body, "\n<<>>\n" + std::string(body.size() - 6, ' '));
}

// pdfTeX and LuaTeX keep, on the form made of each included PDF figure, the
// figure's path, page and information dictionary. The keys go; the figure
// is drawn as before.
TEST_F(CleanPDF, RemovesPdfTeXFigureKeys) {
    auto out = clean(makePDF([](QPDF& pdf) {
        auto figure = formXObject(pdf, "0 0 10 10 re f");
        figure.getDict().replaceKey("/PTEX.FileName", QPDFObjectHandle::newString("/home/ana/thesis/fig1.pdf"));
        figure.getDict().replaceKey("/PTEX.PageNumber", QPDFObjectHandle::newInteger(1));
        // An indirect object, so removing the key from the form is what cuts its link to the
        // document. The search below checks that neither the key nor the dictionary's texts
        // remain.
        figure.getDict().replaceKey("/PTEX.InfoDict",
            pdf.makeIndirectObject(dict(pdf, "<< /Author (Ana Example) /Creator (Figure Maker) /Title (Torus) >>")));
        firstPage(pdf).getKey("/Resources").replaceKey("/XObject", QPDFObjectHandle::newDictionary());
        firstPage(pdf).getKey("/Resources").getKey("/XObject").replaceKey("/Fm1", figure);
    }));
    for (std::string gone : {"/home/ana", "fig1.pdf", "PTEX", "Ana Example", "Figure Maker", "Torus"})
        EXPECT_EQ(out.find(gone), std::string::npos) << gone;
    auto pdf = openPDF(dir.file("out.pdf"));
    EXPECT_FALSE(pdf->anyWarnings());
    auto figure = firstPage(*pdf).getKey("/Resources").getKey("/XObject").getKey("/Fm1");
    ASSERT_TRUE(figure.isStream());
    EXPECT_EQ(figure.getDict().getKey("/Subtype").getName(), "/Form");
    auto data = figure.getRawStreamData();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize()), "0 0 10 10 re f");
}

// The source's ID would link every copy to it. The copy's ID is a digest of
// its own final bytes: two sources that differ only in what the byte pass
// blanks give the same copy, and a file without anything to blank gets the
// ID QPDF derives from the same bytes.
TEST_F(CleanPDF, GivesTheCopyAFreshIDFromItsOwnFinalBytes) {
    // The names passed in must be equally long. Blanking keeps lengths, so "Old Bob" and "Old Eve"
    // both leave the same padding; a longer name would shift offsets and change the digest. The
    // captured pointer is a string literal's, so it outlives the returned lambda.
    auto withOldInfo = [](const char* author) {
        return [author](QPDF& pdf) {
            addEverything(pdf);
            pdf.getTrailer().replaceKey("/OldInfo",
                pdf.makeIndirectObject(dict(pdf, fmt::format("<< /Author ({}) >>", author))));
        };
    };
    auto fixture = makePDF(withOldInfo("Old Bob"));
    auto first = clean(fixture);
    auto source = documentID(*openPDF(dir.file("in.pdf")));
    auto copy = documentID(*openPDF(dir.file("out.pdf")));
    // Both halves must differ, since either one left as it was would still tie the copy to its
    // source.
    EXPECT_NE(copy.first, source.first);
    EXPECT_NE(copy.second, source.second);
    // An MD5 digest is 16 bytes. The check also rules out the empty strings documentID returns for
    // a missing ID, which would satisfy the two comparisons above.
    EXPECT_EQ(copy.first.size(), 16u);
    EXPECT_EQ(clean(fixture), first);
    EXPECT_EQ(clean(makePDF(withOldInfo("Old Eve"))), first);
    // A source that differs only in its own (random) ID gives the same copy.
    EXPECT_EQ(clean(makePDF(withOldInfo("Old Bob"), [](QPDFWriter& w) { w.setStaticID(false); })), first);

    // Uses QPDF's own crypto provider. Finalize has to come before the digest is read.
    auto md5 = [](std::string_view bytes) {
        auto impl = QPDFCryptoProvider::getImpl();
        impl->MD5_init();
        impl->MD5_update(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        impl->MD5_finalize();
        QPDFCryptoImpl::MD5_Digest digest;
        impl->MD5_digest(digest);
        return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
    };
    auto hex = [](std::string_view bytes) {
        std::string out;
        for (unsigned char b : bytes) out += fmt::format("{:02x}", b);
        return out;
    };
    // The same derivation whether QPDF wrote the ID (nothing to blank) or
    // the byte pass wrote it again.
    for (const auto& bytes : {first, clean(makePDF(addEverything))}) {
        // The search text is 6 characters long, so adding 5 lands on its "<". The digest therefore
        // covers the file up to and including "[", and leaves out the ID itself, which could not
        // be part of its own input.
        const auto marker = bytes.rfind("/ID [<") + 5;
        // Two rounds: the hex digest of the bytes before the ID, followed by " QPDF ", is digested
        // again, and the hex form of that result is the ID.
        const auto expected = hex(md5(hex(md5(std::string_view(bytes).substr(0, marker))) + " QPDF "));
        // Each half is 32 hex digits in angle brackets, 34 characters, so the pair takes 68. Both
        // halves are the same.
        EXPECT_EQ(bytes.substr(marker, 68), "<" + expected + "><" + expected + ">");
    }
}

// Appends a revision whose Info names someone else; the first revision's
// Info stays behind in the source's bytes.
std::string withIncrementalUpdate(const std::string& base) {
    auto pdf = quietQPDF();
    pdf->processMemoryFile("base", base.data(), base.size());
    // /Size is one more than the highest object number in use, so it serves as the number of the
    // new Info object.
    int size = pdf->getTrailer().getKey("/Size").getIntValueAsInt();
    // Skips the 9 letters of "startxref" and the line break after it; the next line cuts at the
    // end of the number. What is left is the offset of the first table, needed for /Prev.
    auto prev = base.substr(base.rfind("startxref") + 10);
    prev = prev.substr(0, prev.find('\n'));
    std::string update = base;
    // Taken before the new object is appended, so it is the offset at which that object starts.
    // The table's own offset is taken the same way below.
    auto offset = update.size();
    update += std::to_string(size) + " 0 obj\n<< /Author (Later Author) /Producer (Later Producer) >>\nendobj\n";
    auto xref = update.size();
    // A section with a single entry. Entries must be 20 bytes long: 10 digits, a space, 5 digits,
    // a space, "n", and a space with the line break.
    update += "xref\n" + std::to_string(size) + " 1\n" + fmt::format("{:010d} 00000 n \n", offset);
    // /Size grows by one for the added object, and /Prev links back to the first table, through
    // which the older objects are still found.
    update += "trailer\n<< /Size " + std::to_string(size + 1) + " /Root " +
              std::to_string(pdf->getRoot().getObjectID()) + " 0 R /Info " + std::to_string(size) +
              " 0 R /Prev " + prev + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return update;
}

// The early Info is no longer what the trailer names, but its bytes are still in the source.
// Copying the source and cleaning just the current Info would carry it along.
TEST_F(CleanPDF, CarriesNoEarlierRevisionOver) {
    auto fixture = withIncrementalUpdate(
        makePDF([](QPDF& pdf) { setInfo(pdf, "<< /Author (Early Author) /Producer (Early Producer) >>"); }));
    auto source = openPDF(dir.write("check.pdf", fixture));
    // Makes sure that the hand-written update is really in force; otherwise the test would pass on
    // a file with one revision.
    ASSERT_EQ(source->getTrailer().getKey("/Info").getKey("/Author").getUTF8Value(), "Later Author");
    auto out = clean(fixture);
    for (std::string gone : {"Early Author", "Early Producer", "Later Author", "Later Producer"})
        EXPECT_EQ(out.find(gone), std::string::npos) << gone;
    // The first and the last end marker are the same one, so the copy consists of a single
    // revision.
    EXPECT_EQ(out.find("%%EOF"), out.rfind("%%EOF"));
}

TEST_F(CleanPDF, RecoversADamagedCrossReferenceTable) {
    auto fixture = makePDF(addEverything);
    // "startxref\n" is 10 characters, so at is the first digit of the offset. Replacing the number
    // with 9 points near the start of the file, where there is no table, and forces QPDF to
    // rebuild it.
    auto at = fixture.rfind("startxref\n") + 10;
    fixture.replace(at, fixture.find('\n', at) - at, "9");
    auto out = clean(fixture);
    EXPECT_EQ(out.find("Alice Anders"), std::string::npos);
    auto pdf = openPDF(dir.file("out.pdf"));
    // The damage must end with the source: the copy has to open without a repair.
    EXPECT_FALSE(pdf->anyWarnings());
    EXPECT_EQ(outlineCount(*pdf), 1);
}

// The writer fills in /Size only where the trailer already has the key, and
// a trailer recovered from a file without one has none: the cleaned file
// then lacked it, and strict readers refuse a trailer without /Size.
TEST_F(CleanPDF, WritesTheTrailerSizeWhenTheSourceTrailerHasNone) {
    std::string sizeless = makePDF([](QPDF& pdf) { setInfo(pdf, "<< /Author (Alice) >>"); });
    auto size = sizeless.rfind("/Size ");
    // Removes the key and its number up to the next "/" or ">"; the search starts one character on
    // to skip the key's own slash. The trailer lies behind the objects and the table, so their
    // offsets remain valid.
    sizeless.erase(size, sizeless.find_first_of("/>", size + 1) - size);
    // The same without its table, so that QPDF rebuilds it and the trailer.
    auto table = sizeless.rfind("\nxref\n") + 1;
    // The second variant joins the objects directly to the trailer dictionary, dropping both the
    // table and startxref.
    auto trailer = sizeless.find("trailer", table);
    const std::string noTable =
        sizeless.substr(0, table) + sizeless.substr(trailer, sizeless.rfind("startxref") - trailer) + "%%EOF\n";
    for (const std::string& fixture : {sizeless, noTable}) {
        SCOPED_TRACE(fixture.substr(fixture.rfind("trailer")));
        auto out = clean(fixture);
        // The search text is 8 characters long, so the number read is the entry count that follows
        // "xref" and the first object number 0.
        auto entries = std::stoll(out.substr(out.rfind("\nxref\n0 ") + 8));
        auto pdf = quietQPDF();
        // With recovery on, QPDF would quietly rebuild a bad table or trailer, and the test would
        // pass on a file that strict readers refuse.
        pdf->setAttemptRecovery(false);
        ASSERT_NO_THROW(pdf->processFile(dir.file("out.pdf").c_str()));
        auto written = pdf->getTrailer().getKey("/Size");
        ASSERT_TRUE(written.isInteger()) << out.substr(out.rfind("trailer"));
        // The table starts at object 0 and has one section, so its entry count must equal /Size.
        EXPECT_EQ(written.getIntValue(), entries);
        EXPECT_FALSE(pdf->anyWarnings());
    }
}

// Callers vary just the user password, which decides whether the file opens without one. One
// permission, other modifications, is refused, so the permission bits are not simply those of an
// unrestricted file.
void encryptFor(QPDFWriter& w, const char* user) {
    w.setR6EncryptionParameters(user, "owner secret", true, true, true, true, true, false, qpdf_r3p_full, true);
}

TEST_F(CleanPDF, KeepsTheEncryptionOfAFileThatOpensWithoutPassword) {
    auto fixture = makePDF(addEverything, [](QPDFWriter& w) { encryptFor(w, ""); });
    // The returned bytes are ignored: strings in them are encrypted, so not finding a name there
    // would prove nothing. The checks go through the opened copy instead.
    clean(fixture);
    auto pdf = openPDF(dir.file("out.pdf"));
    int R = 0, P = 0, sourceR = 0, sourceP = 0;
    ASSERT_TRUE(pdf->isEncrypted(R, P));
    ASSERT_TRUE(openPDF(dir.file("in.pdf"))->isEncrypted(sourceR, sourceP));
    EXPECT_EQ(R, 6);
    // P holds the permission bits. They must come through unchanged, or cleaning would loosen or
    // tighten what the source allows.
    EXPECT_EQ(std::pair(R, P), std::pair(sourceR, sourceP));
    EXPECT_TRUE(pdf->getTrailer().getKey("/Info").getKeys().empty());
    EXPECT_FALSE(pdf->getRoot().hasKey("/Metadata"));
    EXPECT_EQ(outlineCount(*pdf), 1);
    // The first ID element is part of the key: it stays the source's.
    EXPECT_EQ(documentID(*pdf).first, documentID(*openPDF(dir.file("in.pdf"))).first);
}

// With its key length misspelt, QPDF reads the file but would seal the copy
// with a key no reader can use.
std::string damagedEncryption() {
    auto bytes = makePDF(nullptr, [](QPDFWriter& w) {
        w.setR3EncryptionParametersInsecure("", "owner secret", true, true, true, true, true, true, qpdf_r3p_full);
    });
    // Starts at the encryption dictionary's filter, because "/Length" also occurs in the
    // dictionary of every stream.
    auto at = bytes.find("/Length", bytes.find("/Filter /Standard"));
    // Turns "/Length" into "/Wength". Overwriting one letter keeps the file's size, so the offsets
    // stay valid and the key name is the sole damage.
    bytes[at + 1] = 'W';
    return bytes;
}

// The expected texts name the step that gave up: opening, reading, writing or validating.
// Whichever it was, no output may remain.
TEST_F(CleanPDF, ReportsFailuresAndLeavesNothingBehind) {
    // Shared by the cases on purpose: a leftover from one would be caught at once by the check
    // that follows it.
    auto out = dir.file("out.pdf");
    struct Case {
        std::string name;
        std::string bytes;
        std::string error;
    };
    const Case cases[] = {
        {"locked.pdf", makePDF(nullptr, [](QPDFWriter& w) { encryptFor(w, "user secret"); }),
         "read PDF: encrypted PDF needs a password"},
        {"notes.pdf", "just some notes, no PDF at all\n",
         "read PDF: malformed PDF (unable to find trailer dictionary while recovering damaged file)"},
        {"resealed.pdf", damagedEncryption(),
         "write cleaned PDF: malformed PDF (damage in a password-protected file; it cannot be sealed again safely)"},
        // What recovery makes of a catalog that lost its page tree.
        {"pageless.pdf",
         makePDF([](QPDF& pdf) {
             setInfo(pdf, "<< /Author (Alice) >>");
             // The catalog stays but leads to no page, so the failure is reported by the
             // validation step rather than while reading.
             pdf.getRoot().removeKey("/Pages");
         }),
         "validate cleaned PDF: malformed PDF (no page could be read)"},
    };
    for (const auto& c : cases) {
        auto err = cleanPDF(dir.write(c.name, c.bytes), out);
        ASSERT_TRUE(err) << c.name;
        EXPECT_EQ(err->text(), c.error);
        EXPECT_FALSE(std::filesystem::exists(out)) << c.name;
    }
    // A directory and a missing file fail at different points: the missing one on opening, the
    // directory on the first read.
    std::filesystem::create_directory(dir.file("folder.pdf"));
    const std::pair<std::string, std::string> unreadable[] = {
        {dir.file("gone.pdf"), "open PDF: open " + dir.file("gone.pdf") + ": no such file or directory"},
        {dir.file("folder.pdf"), "read PDF: read " + dir.file("folder.pdf") + ": is a directory"},
    };
    for (const auto& [source, error] : unreadable) {
        auto err = cleanPDF(source, out);
        ASSERT_TRUE(err) << source;
        EXPECT_EQ(err->text(), error);
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

// Removing the partial output after a failure must be limited to a file that cleanPDF itself
// created. Here creation is refused because the name is taken, and the existing file must keep its
// content.
TEST_F(CleanPDF, NeverTouchesADestinationItDidNotCreate) {
    auto source = dir.write("in.pdf", makePDF(addEverything));
    auto taken = dir.write("taken.pdf", "someone else's file");
    auto err = cleanPDF(source, taken);
    ASSERT_TRUE(err);
    EXPECT_EQ(err->text(), "create output: open " + taken + ": file exists");
    EXPECT_EQ(readBytes(taken), "someone else's file");
}

TEST(LooksLikeInfoDict, NeedsADictionaryWithAnInformationKey) {
    // The body must start with "<<" after optional white space; a marker key may then stand
    // anywhere, even in stream data, so the test errs towards true. Shortened names such as
    // "/Creat" do not count, and the last rows check that very short or empty bodies are handled.
    const std::pair<std::string_view, bool> cases[] = {
        {"<< /Title (Plan) >>", true},
        {" \r\n\t<</Author(A)>>\n ", true},
        {"<< /TitleFont 3 >>", true},  // a longer name that starts with a marker counts
        {"<< /Length 9 >>\nstream\n/Producer\nendstream\n", true},
        {"<< /Type /Page /Rotate 90 >>", false},
        {"[ /Title (Plan) ]", false},
        {"(Plan) << /Title >>", false},
        {"<< /Creat (x) /Autho (y) >>", false},
        {"<<", false},
        {"   ", false},
        {"", false},
    };
    for (const auto& [body, expected] : cases) EXPECT_EQ(looksLikeInfoDict(body), expected) << body;
}

// Spans as cleanPDF lists them: up to the next object or the trailer.
PDFObjectSpan spanOf(std::string_view data, int number) {
    // Adding 1 steps over the line break, so begin is the object number's first digit. end is
    // exclusive and lies just past the line break before the next object. Objects must be numbered
    // consecutively, since the next one is looked up as number + 1.
    auto begin = data.find("\n" + std::to_string(number) + " 0 obj") + 1;
    auto next = data.find("\n" + std::to_string(number + 1) + " 0 obj");
    auto end = (next == std::string_view::npos ? data.find("\ntrailer") : next) + 1;
    return {number, begin, end};
}

// Object 2 looks like an information dictionary but is not listed, so it stays. Object 4 is listed
// but has nothing to remove and stays as it is. Object 5 has "endobj" in its stream data, so
// blanking must run to the last one in the span, not the first.
TEST(WipePDFInfoDict, BlanksListedInformationDictionariesOnly) {
    const std::string data =
        "%PDF-1.4\n"
        "1 0 obj\n<< /Type /Catalog /Outlines 2 0 R >>\nendobj\n"
        "2 0 obj\n<< /Title (Bookmark) >>\nendobj\n"
        "3 0 obj\n<< /Author (A) /Producer (P) >>\nendobj\n"
        "4 0 obj\n<< >>\nendobj\n"
        "5 0 obj\n<< /Length 21 /Title (T) >>\nstream\nendobj endobj endobj\nendstream\nendobj\n"
        "trailer\n";
    const PDFObjectSpan loose[] = {spanOf(data, 3), spanOf(data, 4), spanOf(data, 5)};
    auto wiped = wipePDFInfoDict(data, loose);
    ASSERT_TRUE(wiped) << wiped.error().text();
    // A change of length would make the offsets of everything behind it wrong.
    ASSERT_EQ(wiped->size(), data.size());
    auto expected = data;
    // Builds the expectation by the same rule: object 3's body is 33 bytes, so it becomes the 6
    // bytes of "\n<<>>\n" and 27 spaces.
    auto blank = [&](std::string_view body) {
        auto at = expected.find(body);
        expected.replace(at, body.size(), "\n<<>>\n" + std::string(body.size() - 6, ' '));
    };
    blank("\n<< /Author (A) /Producer (P) >>\n");
    blank("\n<< /Length 21 /Title (T) >>\nstream\nendobj endobj endobj\nendstream\n");
    EXPECT_EQ(*wiped, expected);
}

TEST(WipePDFInfoDict, RefusesSpansThatDoNotHoldTheirObject) {
    const std::string data = "%PDF-1.4\n3 0 obj\n<< /Author (A) >>\nendobj\n";
    // The header line takes 9 bytes, so object 3 starts at offset 9. The spans are wrong in turn
    // by their start, their number, an end past the data, and an end at 20, which cuts the object
    // off right after "<< " and before its "endobj".
    const PDFObjectSpan cases[] = {{3, 0, data.size()}, {4, 9, data.size()}, {3, 9, data.size() + 1}, {3, 9, 20}};
    for (const auto& span : cases) {
        // A bad span makes the whole call fail with an error naming the object, instead of
        // returning data in which it was skipped.
        auto wiped = wipePDFInfoDict(data, std::span(&span, 1));
        ASSERT_FALSE(wiped);
        EXPECT_EQ(wiped.error().text(), fmt::format("object {} not found at the start of its span", span.number));
    }
}

}  // namespace
}  // namespace blandify
