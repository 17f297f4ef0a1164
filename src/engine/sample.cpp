#include "engine/sample.hpp"

#include <cerrno>


#include <string>

#include "engine/ooxml/zip_write.hpp"
#include "util/files.hpp"
#include "util/paths.hpp"
#include "util/temp_files.hpp"
#include "util/user_dirs.hpp"

namespace blandify {
namespace {

constexpr const char* sampleName = "blandify-demo";

// "Blandify" in the per-user cache folder, else in the temporary folder.
// "Blandify" in the per-user cache folder. Without one, a folder made for
// this sample alone (mode 0700, a fresh random name) in the system's
// temporary folder: a shared, predictable folder there could be anyone's.
Result<std::string> defaultSampleFolder() {
    if (auto cache = userCacheDir()) {
        std::string dir = joinPath(*cache, "Blandify");
        if (auto err = createFolders(dir, 0755)) return fail(*err);
        return dir;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string dir = joinPath(systemTempDir(), "blandify-sample-" + randomNamePart());
        auto made = makeFolder(dir, 0700);
        if (!made) return dir;
        if (!hasReason(*made, EEXIST)) return fail(*made);
    }
    return fail(Error("no free name for a private sample folder in " + systemTempDir()));
}

Status writeArchive(const FileDescriptor& fd, const std::string& path) {
    ZipWriter writer(fd, path);
    for (const auto& [name, bytes] : sampleEntries()) {
        ZipHeader header;
        header.name = name;
        header.method = zipDeflate;  // no time: the zero DOS date and time
        header.sizeHint = bytes.size();
        auto entry = writer.addEntry(header);
        if (!entry) return entry.error();
        if (auto err = entry->write(bytes)) return err;
    }
    return writer.close();
}

// The exclusive copy for when the temporary cannot be renamed into place
// (another file system, or a file system that refuses renames).
Status copyInto(const std::string& temporary, const std::string& final) {
    auto source = openForRead(temporary);
    if (!source) return source.error();
    auto target = createExclusive(final, 0644);
    if (!target) return target.error();
    char buf[65536];
    Status err;
    for (;;) {
        auto n = readSome(*source, buf, temporary);
        if (!n) {
            err = n.error();
            break;
        }
        if (*n == 0) break;
        if ((err = writeAll(*target, std::string_view(buf, *n), final))) break;
    }
    if (!err) err = syncAndClose(*target, final);
    if (err) {
        *target = FileDescriptor();
        static_cast<void>(removeFile(final));  // created exclusively above: ours to remove
    }
    return err;
}

}  // namespace

const std::vector<std::pair<std::string, std::string>>& sampleEntries() {
    // Already in ascending byte order of their names, the order they are
    // written in.
    static const std::vector<std::pair<std::string, std::string>> entries = {
        {"[Content_Types].xml",
         R"(<?xml version="1.0" encoding="UTF-8"?>)"
         R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
         R"(<Override PartName="/ppt/presentation.xml" ContentType="application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml"/>)"
         R"(<Override PartName="/docProps/core.xml" ContentType="application/vnd.openxmlformats-package.core-properties+xml"/>)"
         R"(<Override PartName="/docProps/app.xml" ContentType="application/vnd.openxmlformats-officedocument.extended-properties+xml"/>)"
         R"(<Override PartName="/docProps/custom.xml" ContentType="application/vnd.openxmlformats-officedocument.custom-properties+xml"/>)"
         R"(</Types>)"},
        {"_rels/.rels",
         R"(<?xml version="1.0" encoding="UTF-8"?>)"
         R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
         R"(<Relationship Id="rIdOfficeDocument" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="ppt/presentation.xml"/>)"
         R"(<Relationship Id="rIdCoreProps" Type="http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties" Target="docProps/core.xml"/>)"
         R"(<Relationship Id="rIdAppProps" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties" Target="docProps/app.xml"/>)"
         R"(<Relationship Id="rIdCustomProps" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/custom-properties" Target="docProps/custom.xml"/>)"
         R"(</Relationships>)"},
        {"docProps/app.xml",
         R"(<?xml version="1.0" encoding="UTF-8"?>)"
         R"(<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/extended-properties">)"
         R"(<Application>PptxGenJS</Application><Company>Example Company</Company>)"
         R"(</Properties>)"},
        {"docProps/core.xml",
         R"(<?xml version="1.0" encoding="UTF-8"?>)"
         R"(<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties")"
         R"( xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:dcterms="http://purl.org/dc/terms/")"
         R"( xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">)"
         R"(<dc:title>Demo Metadata File</dc:title><dc:creator>Demo User</dc:creator>)"
         R"(<cp:lastModifiedBy>PptxGenJS</cp:lastModifiedBy>)"
         R"(</cp:coreProperties>)"},
        {"docProps/custom.xml",
         R"(<?xml version="1.0" encoding="UTF-8"?>)"
         R"(<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/custom-properties")"
         R"( xmlns:vt="http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes">)"
         R"(<property fmtid="{D5CDD505-2E9C-101B-9397-08002B2CF9AE}" pid="2" name="Generator">)"
         R"(<vt:lpwstr>Demo Generator PptxGenJS</vt:lpwstr></property>)"
         R"(</Properties>)"},
        {"ppt/presentation.xml",
         R"(<?xml version="1.0" encoding="UTF-8"?>)"
         R"(<p:presentation xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main"></p:presentation>)"},
    };
    return entries;
}

std::string uniqueSamplePath(const std::string& folder) {
    auto candidate = joinPath(folder, std::string(sampleName) + ".pptx");
    // lstat, so that even a dangling link keeps its name: a sample must never
    // be written through a link.
    for (int n = 2; lstatPath(candidate); ++n)
        candidate = joinPath(folder, std::string(sampleName) + "-" + std::to_string(n) + ".pptx");
    return candidate;
}

Status finalizeSample(const std::string& temporary, const std::string& final) {
    auto published = publishNoReplace(temporary, final);
    if (!published) return std::nullopt;
    // Someone took the name since it was chosen: a copy would fail the same
    // way, and the caller may choose another name.
    if (hasReason(*published, EEXIST)) return published;
    if (auto err = copyInto(temporary, final)) return err;
    removeTemporary(temporary);
    return std::nullopt;
}

namespace {
constexpr int maxNameRetries = 100;
}  // namespace

Result<std::string> CreateSampleFile(std::string_view folder) {
    std::string dir(folder);
    if (dir.empty()) {
        auto chosen = defaultSampleFolder();
        if (!chosen) return fail(chosen.error());
        dir = std::move(*chosen);
    } else if (auto err = createFolders(dir, 0755)) {
        return fail(*err);
    }
    auto final = uniqueSamplePath(dir);
    auto tmp = createTemporaryBeside(final, 0644);
    if (!tmp) return fail(tmp.error());
    TemporaryGuard guard(tmp->path);
    // Faults in the temporary are reported under the name the user will see.
    auto named = [&](const Error& err) { return fail(renamePath(err, tmp->path, final)); };
    if (auto err = writeArchive(tmp->fd, tmp->path)) return named(*err);
    // The umask may have narrowed the mode; a failure changes nothing that matters.
    static_cast<void>(setPermissions(tmp->fd, 0644, tmp->path));
    if (auto err = syncAndClose(tmp->fd, tmp->path)) return named(*err);
    // Two samples made at once (a double click) choose the same free name;
    // the one that publishes second takes the next free one.
    Status placed = finalizeSample(tmp->path, final);
    for (int attempt = 0; placed && hasReason(*placed, EEXIST) && attempt < maxNameRetries; ++attempt) {
        final = uniqueSamplePath(dir);
        placed = finalizeSample(tmp->path, final);
    }
    if (placed) return named(*placed);
    guard.release();
    return final;
}

}  // namespace blandify
