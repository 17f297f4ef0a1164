// Cleans every PDF of the shared corpus and asks real consumers about each
// result: qpdf --check, pdftotext, ExifTool, and QPDF's page, outline and
// annotation counts. Prints the figures. Files are cleaned in parallel; the
// consumers run as separate processes.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFLogger.hh>
#include <qpdf/QPDFOutlineDocumentHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QUtil.hh>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>

#include "engine/pdf/pdf_clean.hpp"
#include "support/temp_dir.hpp"
#include "util/text.hpp"

namespace blandify {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Single quotes stop the shell from expanding anything inside. A quote within the text closes the
// string, adds an escaped quote and reopens it, so a'b becomes 'a'\''b'.
std::string shellQuote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The code stays -1 when the pipe could not be opened or the shell did not exit normally, so a
// caller testing for 0 treats both as failure.
struct Run {
    int code = -1;
    std::string out;
};

Run run(const std::string& command) {
    Run result;
    FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe) return result;
    char buffer[65536];
    // Reads until end of file before pclose, so the child never stalls on a full pipe. Appending n
    // bytes rather than a C string keeps NUL bytes in the output.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) result.out.append(buffer, n);
    int status = ::pclose(pipe);
    // pclose gives a wait status, not an exit code; qpdf's 3 only becomes 3 after WEXITSTATUS.
    result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// The name goes into the command unquoted, so pass plain tool names.
bool haveTool(const std::string& name) { return run("command -v " + name).code == 0; }

// A file that cannot be opened gives an empty string, not an error.
std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// What QPDF sees of a document: the consumer's view of its structure.
struct Shape {
    // -1 means not read. shapeOf fills the counts late, so an exception leaves those it had not
    // reached at -1.
    int pages = -1;
    int outlines = -1;
    int annotations = -1;
    bool objectLevelXMP = false;  // XMP streams, or /Metadata keys, other than the catalog's
    bool pieceInfo = false;       // private application data anywhere
    std::map<std::string, std::string> info;  // Author, Creator, Producer as stored
    std::set<std::string> annotationAuthors;
};

// Walks the outline tree depth first and counts each object number once. The seen set also ends
// the recursion when a damaged outline links back to an item already visited.
int countOutlines(QPDF& pdf) {
    int count = 0;
    std::set<QPDFObjGen> seen;
    std::function<void(std::vector<QPDFOutlineObjectHelper>)> walk = [&](std::vector<QPDFOutlineObjectHelper> items) {
        for (auto& item : items) {
            if (!seen.insert(item.getObjectHandle().getObjGen()).second) continue;
            ++count;
            walk(item.getKids());
        }
    };
    walk(QPDFOutlineDocumentHelper(pdf).getTopLevelOutlines());
    return count;
}

// Never lets a standard exception out: whatever was read before the failure is returned, and the
// rest keeps its defaults.
Shape shapeOf(const std::string& path) {
    Shape shape;
    try {
        QPDF pdf;
        // The document gets a logger of its own because the default one is shared by the whole
        // process, and this runs on several threads. It must be set before processFile, which may
        // already warn while parsing.
        auto logger = QPDFLogger::create();
        logger->setWarn(logger->discard());
        logger->setError(logger->discard());
        pdf.setLogger(logger);
        pdf.setSuppressWarnings(true);
        pdf.processFile(path.c_str());
        auto info = pdf.getTrailer().getKey("/Info");
        for (const char* key : {"Author", "Creator", "Producer"})
            if (info.isDictionary() && info.getKey(std::string("/") + key).isString())
                shape.info[key] = info.getKey(std::string("/") + key).getStringValue();
        // Without a catalog /Metadata this is the null object's 0/0, which no indirect stream has,
        // so every XMP stream then counts as object-level.
        auto catalogXMP = pdf.getRoot().getKey("/Metadata").getObjGen();
        for (auto& object : pdf.getAllObjects()) {
            // A stream keeps its keys in its dictionary, so streams and plain dictionaries go
            // through the same tests; arrays, numbers and other objects are skipped.
            auto dictionary = object.isStream() ? object.getDict() : object;
            if (!dictionary.isDictionary()) continue;
            bool xmpStream = object.isStream() && dictionary.getKey("/Type").isNameAndEquals("/Metadata");
            // Two separate signs: an XMP stream that is not the catalog's, even if nothing points
            // to it, or a /Metadata key on anything but the catalog, even if it points to the
            // catalog's own stream.
            if ((xmpStream && object.getObjGen() != catalogXMP) ||
                (dictionary.hasKey("/Metadata") && object.getObjGen() != pdf.getRoot().getObjGen()))
                shape.objectLevelXMP = true;
            if (dictionary.hasKey("/PieceInfo")) shape.pieceInfo = true;
        }
        auto pages = QPDFPageDocumentHelper(pdf).getAllPages();
        shape.pages = static_cast<int>(pages.size());
        // Moves from "not read" to zero before adding; summing from -1 would give a total one too
        // low.
        shape.annotations = 0;
        for (auto& page : pages) {
            auto annotations = page.getObjectHandle().getKey("/Annots");
            if (!annotations.isArray()) continue;
            shape.annotations += annotations.getArrayNItems();
            for (auto annotation : annotations.aitems())
                if (annotation.isDictionary() && annotation.getKey("/T").isString())
                    shape.annotationAuthors.insert(annotation.getKey("/T").getStringValue());
        }
        shape.outlines = countOutlines(pdf);
    } catch (const std::exception&) {
    }
    return shape;
}

// Occurrences of needle that are not the tail of a PDF name ("/Pages").
bool occursOutsideNames(std::string_view haystack, std::string_view needle) {
    // A hit right after a slash is passed over and the search resumes one byte on. For "Pages" in
    // "/Pages /Title (Pages)" the hit at 1 follows a slash, the one at 15 follows a parenthesis
    // and returns true. Testing for position 0 first avoids reading before the start.
    for (auto at = haystack.find(needle); at != std::string_view::npos; at = haystack.find(needle, at + 1))
        if (at == 0 || haystack[at - 1] != '/') return true;
    return false;
}

// The byte forms a value may take in a file: as stored, as UTF-8, and as
// UTF-16BE with and without its byte-order mark.
std::vector<std::string> byteForms(const std::string& stored) {
    QPDFObjectHandle string = QPDFObjectHandle::newString(stored);
    auto utf8 = string.getUTF8Value();
    // The result starts with the two-byte mark: "Alice" is 5 bytes in UTF-8, 12 here and 10 once
    // the mark is cut off. A value that is only the mark adds no empty form, which would match
    // everywhere.
    auto utf16 = QUtil::utf8_to_utf16(utf8);
    std::vector<std::string> forms{stored, utf8, utf16};
    if (utf16.size() > 2) forms.push_back(utf16.substr(2));
    return forms;
}

// The result for one source file; its index in the vector is also the name of its output, so
// outcome 12 belongs to 12.pdf. Problems fail the test, while notes are only printed.
struct Outcome {
    std::string name;
    std::string error;  // empty when cleaned
    std::vector<std::string> problems;
    std::vector<std::string> notes;
    bool keptWarnings = false;
    // Describes the source, so the report can tell how many files gave the XMP removal something
    // to do.
    bool objectLevelXMP = false;
    int valuesChecked = 0;
    int valuesSkipped = 0;
};

// qpdf --check on the output: clean, or no worse than on the source.
void checkStructure(const std::string& source, const std::string& output, Outcome& o) {
    int after = run("qpdf --check " + shellQuote(output)).code;
    if (after == 0) return;
    int before = run("qpdf --check " + shellQuote(source)).code;
    o.keptWarnings = true;
    // qpdf exits with 0 when clean, 3 for warnings and 2 for errors. Source 3 and output 3 passes,
    // as does source 2 and output 3; source 0 and output 3 fails, and so does source 3 and output
    // 2. Any other code, such as -1, fails whatever the source gave.
    if ((after == 3 && before == 0) || (after == 2 && before != 2) || (after != 2 && after != 3))
        o.problems.push_back(fmt::format("qpdf --check exit {}, {} on the source", after, before));
}

// When the texts differ, QPDF and poppler may read the source differently
// (a free entry in an update hides an object from QPDF only); the output
// then matches QPDF's own rewrite of the source.
bool sameTextAsQPDFRewrite(const std::string& source, const std::string& output, const std::string& text) {
    auto rewrite = output + ".qpdf.pdf";
    // The exit code is ignored because qpdf returns 3 for mere warnings although it wrote the
    // file. If no usable file came out, pdftotext fails on it below.
    run("qpdf --object-streams=disable " + shellQuote(source) + " " + shellQuote(rewrite));
    auto rewritten = run("pdftotext -q " + shellQuote(rewrite) + " -");
    return rewritten.code == 0 && rewritten.out == text;
}

// The checks that need only the source and the output.
void checkOutput(const std::string& source, const std::string& output, Outcome& o) {
    checkStructure(source, output, o);
    auto textBefore = run("pdftotext -q " + shellQuote(source) + " -");
    auto textAfter = run("pdftotext -q " + shellQuote(output) + " -");
    // With no readable source text there is nothing to compare, so this is a note and not a
    // problem.
    if (textBefore.code != 0) {
        o.notes.push_back("pdftotext cannot read the source");
    } else if (textAfter.out != textBefore.out) {
        if (sameTextAsQPDFRewrite(source, output, textAfter.out))
            o.notes.push_back("text as QPDF reads the source, which poppler reads differently");
        else
            o.problems.push_back("pdftotext output differs");
    }

    auto before = shapeOf(source);
    auto after = shapeOf(output);
    o.objectLevelXMP = before.objectLevelXMP;
    // An output that could not be read shows up here too: 3 pages would be reported as having
    // become -1.
    if (after.pages != before.pages || after.outlines != before.outlines || after.annotations != before.annotations)
        o.problems.push_back(fmt::format("pages/outlines/annotations {}/{}/{} became {}/{}/{}", before.pages,
                                         before.outlines, before.annotations, after.pages, after.outlines,
                                         after.annotations));
    if (after.objectLevelXMP) o.problems.push_back("an XMP stream is left on a page or object");
    if (after.pieceInfo) o.problems.push_back("PieceInfo is left on a page or object");

    auto bytes = readBytes(output);
    for (const auto& [key, stored] : before.info) {
        auto utf8 = std::string(trimSpace(QPDFObjectHandle::newString(stored).getUTF8Value()));
        // Too short to search for, on the page itself, or the author of a
        // note (annotations keep their own /T): not information left behind.
        if (utf8.size() < 4 || contains(textBefore.out, utf8) || before.annotationAuthors.contains(stored)) {
            ++o.valuesSkipped;
            continue;
        }
        ++o.valuesChecked;
        // The forms come from the stored value, not the trimmed one. The length limit applies
        // again to each form, and the first hit ends the search, so a key is reported once.
        for (const auto& form : byteForms(stored))
            if (form.size() >= 4 && occursOutsideNames(bytes, form)) {
                o.problems.push_back(fmt::format("old {} {} left in the output", key, quoteText(utf8)));
                break;
            }
    }
}

// ExifTool reads every output in one run. Allowed: what describes the file
// rather than its information.
void checkWithExifTool(const std::string& folder, std::vector<Outcome>& outcomes) {
    static const std::set<std::string> kStructural = {"PDFVersion", "Linearized", "PageCount", "Encryption",
                                                      "UserAccess", "HasXFA",     "Language",  "PageLayout",
                                                      "PageMode",   "TaggedPDF"};
    std::ofstream list(folder + "/exiftool.args");
    // Failed files have no output and are left out. The list holds one path per line, built from
    // the index rather than the source's name.
    for (std::size_t i = 0; i < outcomes.size(); ++i)
        if (outcomes[i].error.empty()) list << folder << "/" << i << ".pdf\n";
    // Closing flushes the list; exiftool is started next and would otherwise read an incomplete
    // file.
    list.close();
    auto result = run("exiftool -j -G1 -a -q -@ " + shellQuote(folder + "/exiftool.args"));
    // With exceptions off, bad or empty output gives a discarded value, which the assertion turns
    // into a test failure. That assertion leaves only this function; the calling test goes on.
    auto entries = nlohmann::json::parse(result.out, nullptr, false);
    ASSERT_TRUE(entries.is_array()) << "exiftool gave no JSON";
    for (const auto& entry : entries) {
        auto index = std::stoul(fs::path(entry.value("SourceFile", "")).stem().string());
        auto& o = outcomes.at(index);
        for (const auto& [tag, value] : entry.items()) {
            // "PDF:Author" splits into "PDF" and "Author". SourceFile has no colon: npos + 1 wraps
            // to 0, both parts become the whole tag, and neither test below matches.
            auto group = tag.substr(0, tag.find(':'));
            auto name = tag.substr(tag.find(':') + 1);
            if (group == "PDF" && !kStructural.contains(name))
                o.problems.push_back("ExifTool still reads " + tag);
            // A prefix test, because -G1 names the XMP groups by namespace, as in XMP-dc.
            if (group.starts_with("XMP")) o.problems.push_back("ExifTool still reads " + tag);
        }
    }
}

std::vector<fs::path> pdfsIn(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".pdf") files.push_back(entry.path());
    // Directory order is unspecified; sorting keeps the numbering of outputs and the order of the
    // report stable.
    std::sort(files.begin(), files.end());
    return files;
}

// Cleans files[i] into folder/i.pdf on a few threads; check runs on success.
std::vector<Outcome> cleanAll(const std::vector<fs::path>& files, const std::string& folder,
                              const std::function<void(const std::string&, const std::string&, Outcome&)>& check) {
    // Sized up front so each worker writes to its own element without a lock and no reference
    // moves.
    std::vector<Outcome> outcomes(files.size());
    std::atomic<std::size_t> next{0};
    auto worker = [&] {
        // The atomic increment hands each index to one thread only. Each thread stops at its first
        // index past the end.
        for (std::size_t i; (i = next++) < files.size();) {
            auto& o = outcomes[i];
            o.name = files[i].filename().string();
            auto output = folder + "/" + std::to_string(i) + ".pdf";
            if (auto err = cleanPDF(files[i].string(), output)) {
                o.error = err->text();
                // A refused clean must not leave a file at the output path; the check is skipped,
                // as there is nothing to read.
                if (fs::exists(output)) o.problems.push_back("output left behind after: " + o.error);
                continue;
            }
            check(files[i].string(), output, o);
        }
    };
    std::vector<std::thread> threads;
    // hardware_concurrency may return 0, which the clamp raises to 4; 3 cores give 6 threads and
    // 16 give 8.
    for (unsigned n = std::clamp(2 * std::thread::hardware_concurrency(), 4U, 8U); n > 0; --n) threads.emplace_back(worker);
    // The workers refer to this function's locals, so all must finish before it returns.
    for (auto& t : threads) t.join();
    return outcomes;
}

// Sorts an error by words in its text, with encryption tested first. An empty result means no
// accepted reason: report counts the file as failed, and the hostile test fails on it.
std::string skipReason(const std::string& error) {
    auto lower = toLower(error);
    if (contains(lower, "encrypt")) return "protected";
    if (contains(lower, "corrupt") || contains(lower, "validate") || contains(lower, "malformed")) return "malformed";
    return "";
}

void report(const std::string& title, const std::vector<Outcome>& outcomes) {
    std::map<std::string, int> skipped;
    int cleaned = 0, failed = 0, warnings = 0, xmp = 0, checked = 0, skippedValues = 0;
    for (const auto& o : outcomes) {
        if (o.error.empty()) {
            ++cleaned;
        } else if (auto reason = skipReason(o.error); !reason.empty()) {
            ++skipped[reason];
        } else {
            ++failed;
        }
        warnings += o.keptWarnings;
        xmp += o.error.empty() && o.objectLevelXMP;
        checked += o.valuesChecked;
        skippedValues += o.valuesSkipped;
        if (!o.error.empty()) std::cout << "  " << o.name << ": " << o.error << "\n";
        for (const auto& note : o.notes) std::cout << "  " << o.name << ": " << note << "\n";
    }
    // Indexing the map adds a zero for a reason that never occurred.
    std::cout << title << ": " << outcomes.size() << " files, " << cleaned << " cleaned, " << skipped["protected"]
              << " skipped as protected, " << skipped["malformed"] << " skipped as malformed, " << failed
              << " failed; " << warnings << " outputs keep qpdf --check findings their source had; " << xmp
              << " had XMP on pages or objects; " << checked << " Author/Creator/Producer values checked, "
              << skippedValues << " skipped (short, on the page, or a note's author)\n";
}

// The sweep runs the consumers a few hundred times; quick local runs skip it.
bool quickRun() {
    const char* quick = std::getenv("BLANDIFY_QUICK");
    // Only the exact value "1" counts. The null test comes first because a string_view cannot be
    // built from a null pointer.
    return quick && std::string_view(quick) == "1";
}

TEST(PdfCleanCorpus, CleanedFilesKeepTheirContentAndLoseTheirInformation) {
    if (quickRun()) GTEST_SKIP() << "slow consumer sweep; skipped with BLANDIFY_QUICK=1";
    BLANDIFY_REQUIRE_CORPUS(corpus);
    for (const char* tool : {"qpdf", "pdftotext", "exiftool"})
        if (!haveTool(tool)) GTEST_SKIP() << tool << " not installed; skipped";
    TempDir dir;
    auto outcomes = cleanAll(pdfsIn(fs::path(corpus) / "pdf"), dir.path(), checkOutput);
    // Runs once all workers have joined, and adds to the same outcomes, so it must come before the
    // loop that reports problems.
    checkWithExifTool(dir.path(), outcomes);
    // Recovery finds no page tree in this one (its catalog lost /Pages): a
    // copy would show nothing, so the clean is refused.
    const std::map<std::string, std::string> refused = {
        {"pypdf-samples__unreadablemetadata.pdf", "validate cleaned PDF: malformed PDF (no page could be read)"},
    };
    for (const auto& o : outcomes) {
        auto expected = refused.find(o.name);
        // Works both ways: an unexpected error fails, and so does a listed file that now cleans or
        // gives another message.
        EXPECT_EQ(o.error, expected == refused.end() ? "" : expected->second) << o.name;
        for (const auto& problem : o.problems) ADD_FAILURE() << o.name << ": " << problem;
    }
    report("corpus/pdf", outcomes);
}

// Damaged and protected files: each either cleans into a file qpdf accepts or
// fails with an error that says why, leaving nothing behind.
TEST(PdfCleanCorpus, HostileFilesCleanOrFailWithAReason) {
    if (quickRun()) GTEST_SKIP() << "slow consumer sweep; skipped with BLANDIFY_QUICK=1";
    BLANDIFY_REQUIRE_CORPUS(corpus);
    if (!haveTool("qpdf")) GTEST_SKIP() << "qpdf not installed; skipped";
    TempDir dir;
    // Only the structure check runs here, which is why qpdf is the one tool this test requires.
    auto outcomes = cleanAll(pdfsIn(fs::path(corpus) / "hostile"), dir.path(),
                             checkStructure);
    for (const auto& o : outcomes) {
        if (!o.error.empty()) {
            EXPECT_NE(skipReason(o.error), "") << o.name << ": " << o.error;
        }
        for (const auto& problem : o.problems) ADD_FAILURE() << o.name << ": " << problem;
    }
    report("corpus/hostile", outcomes);
}

}  // namespace
}  // namespace blandify
