// A small Office-like package written once per benchmark process into the
// temporary folder (and removed at exit), for benchmarks that need a real
// file under ZipArchive: package relationships, a Word body of bodyBytes
// deflated paragraphs, a core property part, and mediaBytes of stored, incompressible "pictures" in
// 1 MiB entries.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "engine/ooxml/zip.hpp"
#include "util/files.hpp"

namespace bench {

// Whole paragraphs are appended until the length reaches bytes, and the closing tags come after
// that, so the result always ends up longer than asked, by less than one paragraph plus those
// tags. A size below the prologue's own length, such as 0, gives a body with no paragraph at all.
inline std::string wordBody(std::size_t bytes) {
    std::string d = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
                    "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>";
    while (d.size() < bytes) {
        d += "<w:p w:rsidR=\"00AB12CD\"><w:r><w:t xml:space=\"preserve\">Quarterly figures &amp; notes, "
             "line ";
        // The length so far serves as the line number; it grows with every append, so no two
        // paragraphs carry the same text.
        d += std::to_string(d.size());
        d += " of plain text with nothing to find</w:t></w:r></w:p>\r\n";
    }
    return d + "</w:body></w:document>";
}

// The standard fixes the output of mt19937, so one seed gives the same bytes in every run. Each
// character takes the low 8 bits of its own 32-bit draw.
inline std::string randomBytes(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(rng());
    return s;
}

// Owns the file at path_ from construction to destruction. Copying is deleted because two owners
// would both remove the same path.
class TempPackage {
public:
    TempPackage(std::size_t bodyBytes, std::size_t mediaBytes) {
        // Shared by all packages of the process, while the process id separates processes running
        // side by side: the second package of process 4242 ends in "4242-2.docx".
        static int serial = 0;
        path_ = (std::filesystem::temp_directory_path() /
                 ("blandify-bench-" + std::to_string(::getpid()) + "-" + std::to_string(++serial) + ".docx"))
                    .string();
        auto fd = blandify::createExclusive(path_, 0600);
        if (!fd) std::abort();
        blandify::ZipWriter writer(*fd, path_);
        // The two calls signal failure in opposite ways: addEntry gives a false result, write
        // gives a true one. Either aborts, so no benchmark runs on a partial package. The entry is
        // destroyed when the lambda returns, before the next one is added.
        auto add = [&](const std::string& name, const std::string& data, std::uint16_t method) {
            auto entry = writer.addEntry({.name = name, .method = method});
            if (!entry || entry->write(data)) std::abort();
        };
        add("[Content_Types].xml",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types xmlns=\"http://schemas.openxmlformats.org/"
            "package/2006/content-types\"><Default Extension=\"xml\" ContentType=\"application/xml\"/>"
            "<Override PartName=\"/word/document.xml\" ContentType=\"application/vnd.openxmlformats-"
            "officedocument.wordprocessingml.document.main+xml\"/></Types>",
            blandify::zipDeflate);
        add("_rels/.rels",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/"
            "package/2006/relationships\"><Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/"
            "officeDocument/2006/relationships/officeDocument\" Target=\"word/document.xml\"/></Relationships>",
            blandify::zipDeflate);
        add("word/document.xml", wordBody(bodyBytes), blandify::zipDeflate);
        // For 2.5 MiB of media this adds entries of 1, 1 and 0.5 MiB; for 0 the condition fails at
        // once and none is added. The index doubles as the seed, so the pictures differ from each
        // other but not between runs.
        for (std::size_t i = 0; i * (1u << 20) < mediaBytes; ++i)
            add("word/media/image" + std::to_string(i + 1) + ".jpeg",
                randomBytes(std::min<std::size_t>(1u << 20, mediaBytes - i * (1u << 20)), std::uint32_t(i)),
                blandify::zipStore);
        add("docProps/core.xml",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><cp:coreProperties xmlns:cp=\"http://schemas."
            "openxmlformats.org/package/2006/metadata/core-properties\" xmlns:dc=\"http://purl.org/dc/"
            "elements/1.1/\"><dc:creator>Bench Author</dc:creator></cp:coreProperties>",
            blandify::zipDeflate);
        // The writer finishes first because it writes through the descriptor, and a ZIP file ends
        // with its central directory.
        if (writer.close() || fd->close(path_)) std::abort();
    }
    ~TempPackage() { std::filesystem::remove(path_); }
    TempPackage(const TempPackage&) = delete;
    TempPackage& operator=(const TempPackage&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// A fresh scratch name in the temporary folder for outputs.
inline std::string scratchPath(const std::string& tag) {
    // Only builds a name and creates nothing. The same tag gives the same name throughout a
    // process, so callers remove the file themselves before creating it and after use.
    return (std::filesystem::temp_directory_path() /
            ("blandify-bench-" + std::to_string(::getpid()) + "-" + tag))
        .string();
}

}  // namespace bench
