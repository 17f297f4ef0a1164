// The engine's three doors called from several threads at once, as a desktop
// window calls them while an earlier call is still running: each call must
// give exactly what it gives alone. The ThreadSanitizer build runs this test
// to catch data races the results cannot show.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "engine/inspect.hpp"
#include "engine/preview.hpp"
#include "engine/process.hpp"
#include "engine/records_json.hpp"
#include "support/office_package.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "util/files.hpp"
#include "util/hash.hpp"
#include "util/platform.hpp"

namespace blandify {
namespace {

using testing::appProperties;
using testing::coreProperties;
using testing::OfficePackage;
using testing::TempDir;
using testing::wordBody;

namespace fs = std::filesystem;

// A package whose parts of more than 1 MiB go through what a call keeps:
// the body and a notes part are read, judged and copied verbatim (the
// personal preset keeps the body as it is), a stored image is proven and
// copied, and the body names a generator for the residual scan to find.
std::string largePackage() {
    OfficePackage p;
    p.core = coreProperties("<dc:creator>alice</dc:creator><dc:title>Plan</dc:title>");
    p.app = appProperties("<Application>LibreOffice/7.6</Application><Company>Acme</Company>");
    std::string body, notes;
    for (int i = 0; body.size() < (3u << 19); ++i)
        body += "<w:p><w:r><w:t>Paragraph " + std::to_string(i) + " of the plan.</w:t></w:r></w:p>";
    for (int i = 0; notes.size() < (5u << 18); ++i) notes += "<note n=\"" + std::to_string(i) + "\">keep</note>";
    p.main = wordBody("<w:body>" + body + "<w:p><w:r><w:t>Drafted in Google Docs</w:t></w:r></w:p></w:body>");
    std::string image(5u << 18, '\0');
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>((i * 2654435761u) >> 13);
    p.extra = {{.name = "docs/notes.xml", .data = "<notes>" + notes + "</notes>"},
               {.name = "word/media/image1.bin", .data = image, .method = 0}};
    return p.build();
}

// One file's round through the engine in a folder of its own: inspected,
// previewed and cleaned once into an output folder (privacy) and once in
// place (personal, with a fixed modification time, so nothing depends on the
// clock).
struct Job {
    std::string name;   // the input's file name
    std::string bytes;  // its content
    std::string folder;

    // Puts the input back as it was before a round, with a fixed time.
    void reset() const {
        fs::remove_all(folder);
        fs::create_directories(folder + "/in");
        fs::create_directories(folder + "/inplace");
        for (const char* sub : {"/in/", "/inplace/"}) {
            const std::string path = folder + sub + name;
            ASSERT_TRUE(writeBytes(path, bytes));
            ASSERT_FALSE(setModificationTime(path, 1704067200000000000));
        }
    }

    static bool writeBytes(const std::string& path, const std::string& data) {
        auto fd = createExclusive(path, 0644);
        return fd && !writeAll(*fd, data, path) && !syncAndClose(*fd, path);
    }

    // Everything the round returned, as JSON (the report's time of writing
    // left out), and the digest of every file the folder holds afterwards.
    std::string run() const {
        BatchRequest copy;
        copy.paths = std::vector<std::string>{folder + "/in/" + name};
        copy.preset = "privacy";
        copy.outputDir = folder + "/out";
        BatchRequest inPlace;
        inPlace.paths = std::vector<std::string>{folder + "/inplace/" + name};
        inPlace.preset = "personal";
        inPlace.personalName = "Ana";
        inPlace.settings.modified = "2024-01-01T00:00:00Z";
        inPlace.overwrite = true;

        std::string out = dumpJSON(toJson(InspectPaths(*copy.paths)));
        for (const BatchRequest* request : {&copy, &inPlace}) {
            auto previews = PreviewBatch(*request);
            if (!previews) return "preview refused: " + previews.error().text();
            out += dumpJSON(toJson(*previews));
            auto results = ProcessBatch(*request);
            if (!results) return "process refused: " + results.error().text();
            for (ProcessReport& r : *results) r.report.timestamp.clear();
            out += dumpJSON(toJson(*results));
        }
        std::vector<std::string> files;
        for (const auto& f : fs::recursive_directory_iterator(folder))
            if (f.is_regular_file()) files.push_back(f.path().string());
        std::ranges::sort(files);
        for (const std::string& f : files) out += f + " " + sha256File(f).value_or("unreadable") + "\n";
        return out;
    }
};

TEST(Concurrency, EachCallGivesWhatItGivesAlone) {
    BLANDIFY_REQUIRE_CORPUS(corpus);
    TempDir dir;
    std::vector<std::pair<std::string, std::string>> inputs = {{"large.docx", largePackage()}};
    for (const char* f : {"docx/mammoth__comments.docx", "xlsx/tika__testEXCEL_poi.xlsx",
                          "pptx/pypptx__prs-properties.pptx", "pdf/qpdf__c-info2-in.pdf", "pdf/pdfcpu__Annotations.pdf"}) {
        auto bytes = readFile(corpus + "/" + f, 1 << 20);
        ASSERT_TRUE(bytes) << f;
        inputs.emplace_back(fs::path(f).filename().string(), *bytes);
    }
    // Every input twice, so that the same content is also cleaned in two
    // places at once.
    std::vector<Job> jobs;
    for (int copy = 0; copy < 2; ++copy)
        for (const auto& [name, bytes] : inputs)
            jobs.push_back({name, bytes, dir.file("job" + std::to_string(jobs.size()))});

    std::vector<std::string> alone;
    for (const Job& job : jobs) {
        job.reset();
        alone.push_back(job.run());
        EXPECT_NE(alone.back().find("\"status\": \"Blandified\""), std::string::npos) << job.name << alone.back();
    }

    for (const Job& job : jobs) job.reset();
    std::vector<std::string> together(jobs.size());
    std::latch start(static_cast<std::ptrdiff_t>(jobs.size()));
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < jobs.size(); ++i)
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            together[i] = jobs[i].run();
        });
    for (std::thread& t : threads) t.join();
    for (std::size_t i = 0; i < jobs.size(); ++i) EXPECT_EQ(together[i], alone[i]) << jobs[i].name;
}

// Files that compete for one output name, cleaned at once: each takes the
// name a run of one file after another gives it, in input order, and the
// backups of one original's two spellings likewise.
TEST(Concurrency, CompetingNamesFollowInputOrder) {
    testing::ScopedEnv env;
    env.set("BLANDIFY_JOBS", "4");
    TempDir dir;
    OfficePackage p;
    p.core = coreProperties("<dc:creator>alice</dc:creator>");
    const std::string bytes = p.build();
    BatchRequest request;
    request.paths.emplace();
    request.preset = "privacy";
    request.outputDir = dir.file("out");
    for (int round = 0; round < 3; ++round) {
        fs::remove_all(dir.file("out"));
        request.paths->clear();
        for (char sub : std::string("abcdef")) {
            const std::string folder = dir.file(std::string("in") + sub);
            fs::create_directories(folder);
            // Letter case differs on purpose: a folder that ignores it would
            // see one name.
            const std::string path = folder + (sub == 'c' ? "/Report.docx" : "/report.docx");
            if (round == 0) {
                ASSERT_TRUE(Job::writeBytes(path, bytes));
            }
            request.paths->push_back(path);
        }
        auto results = ProcessBatch(request);
        ASSERT_TRUE(results);
        std::vector<std::string> names;
        for (const auto& r : *results) names.push_back(fs::path(r.outputPath).filename().string());
        // A folder that ignores case (Windows) sees one name in all six.
        const std::vector<std::string> want =
            kWindowsBuild ? std::vector<std::string>{"report.blandified.docx", "report.blandified-2.docx",
                                                     "Report.blandified-3.docx", "report.blandified-4.docx",
                                                     "report.blandified-5.docx", "report.blandified-6.docx"}
                          : std::vector<std::string>{"report.blandified.docx", "report.blandified-2.docx",
                                                     "Report.blandified.docx", "report.blandified-3.docx",
                                                     "report.blandified-4.docx", "report.blandified-5.docx"};
        EXPECT_EQ(names, want) << "round " << round;
    }

    // One original reached through two folders (one a link to the other):
    // the first spelling takes the first backup name, the second the next.
    // Windows lets only privileged users make symbolic links.
    if (kWindowsBuild) return;
    fs::create_directory_symlink(dir.file("ina"), dir.file("link"));
    BatchRequest inPlace;
    inPlace.paths = std::vector<std::string>{dir.file("ina/report.docx"), dir.file("link/report.docx")};
    inPlace.preset = "privacy";
    inPlace.overwrite = true;
    auto results = ProcessBatch(inPlace);
    ASSERT_TRUE(results);
    ASSERT_EQ(results->size(), 2u);
    EXPECT_EQ((*results)[0].backupPath, dir.file("ina/report.docx.bak")) << (*results)[0].error;
    EXPECT_EQ((*results)[1].backupPath, dir.file("link/report.docx.bak-2")) << (*results)[1].error;
    EXPECT_EQ((*results)[1].status, ResultStatus::Blandified) << (*results)[1].error;
}

}  // namespace
}  // namespace blandify
