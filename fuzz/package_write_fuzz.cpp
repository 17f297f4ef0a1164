// Arbitrary bytes as an Office package, through the writer of cleaned
// copies. For an input that inspects as Ready, a copy is written under each
// preset (privacy, morvantel, personal with a name). Checks:
// - no crash, hang or blow-up;
// - the source's bytes are never changed;
// - a failed write has an error text and leaves nothing at the destination;
// - a written copy passes the strict structure check, inspects as Ready,
//   and holds none of the values its preset removes: no property value
//   names a document generator under any preset; under privacy no Custom
//   field, Company or Manager is left; under personal Company and Manager
//   are gone and Creator and Last Modified By (where present) are the name.
// The extension follows the main part named in the bytes, so real documents
// are seeds as they are.
//
//   ninja -C build-fuzz package_write_fuzz
//   build-fuzz/package_write_fuzz -max_len=1048576 fuzz/corpus/package_write
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "check.hpp"
#include "engine/fingerprints.hpp"
#include "engine/inspect.hpp"
#include "engine/ooxml/package_check.hpp"
#include "engine/ooxml/package_write.hpp"
#include "engine/ooxml/zip.hpp"
#include "engine/presets.hpp"
#include "scratch.hpp"
#include "util/files.hpp"

namespace {

using namespace blandify;

using fuzzing::check;

constexpr std::string_view kPersonalName = "Ana Lima";

std::string_view extensionFor(std::string_view bytes) {
    if (bytes.find("ppt/presentation.xml") != std::string_view::npos) return ".pptx";
    if (bytes.find("xl/workbook.xml") != std::string_view::npos) return ".xlsx";
    return ".docx";
}

bool isPropertySection(std::string_view s) { return s == "Core" || s == "Application" || s == "Custom"; }

void failWith(const MetadataField& f, const std::string& preset) {
    std::fprintf(stderr, "under %s the copy keeps %s/%s = \"%s\"\n", preset.c_str(), f.section.c_str(),
                 f.key.c_str(), f.value.c_str());
    std::abort();
}

// The copy's fields against what the preset promises to remove.
void checkCopyFields(const std::vector<MetadataField>& fields, const std::string& preset) {
    for (const MetadataField& f : fields) {
        if (!isPropertySection(f.section)) continue;
        const bool organisation = f.section == "Application" && (f.key == "Company" || f.key == "Manager");
        const bool person = f.section == "Core" && (f.key == "Creator" || f.key == "Last Modified By");
        if (!suspiciousMatch(f.value).empty()) failWith(f, preset);
        if (preset == "privacy" && (f.section == "Custom" || organisation)) failWith(f, preset);
        if (preset == "personal" && (organisation || (person && f.value != kPersonalName))) failWith(f, preset);
    }
}

void writeUnder(const std::string& preset, const std::string& source, const std::string& extension,
                const FileReport& report, ZipMemo& memo) {
    const std::string destination = fuzzing::scratchDir() + "/cleaned" + extension;
    ::unlink(destination.c_str());
    BatchRequest request;
    request.preset = preset;
    if (preset == "personal") request.personalName = std::string(kPersonalName);

    if (Status err = writeOOXML(source, destination, request, report, memo)) {
        check(!err->text().empty());
        check(::access(destination.c_str(), F_OK) != 0);  // nothing partial left behind
        return;
    }
    auto archive = ZipArchive::open(destination);
    if (!archive) {
        std::fprintf(stderr, "copy under %s does not open: %s\n", preset.c_str(), archive.error().text().c_str());
        std::abort();
    }
    if (Status err = validateOOXMLPackage(*archive, extension, true)) {
        std::fprintf(stderr, "copy under %s fails the strict check: %s\n", preset.c_str(), err->text().c_str());
        std::abort();
    }
    FileReport copy = inspectPath(destination, memo);
    if (copy.status != FileStatus::Ready || !copy.fields) {
        std::fprintf(stderr, "copy under %s does not inspect: %s\n", preset.c_str(), copy.error.c_str());
        std::abort();
    }
    checkCopyFields(*copy.fields, preset);
    ::unlink(destination.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string extension(extensionFor(bytes));
    const std::string source = fuzzing::writeScratch("input" + extension, data, size);

    // One memo per input, as one engine call has: no input affects the next.
    ZipMemo memo;
    const FileReport report = inspectPath(source, memo);
    if (report.status != FileStatus::Ready) return 0;
    for (std::string_view preset : presetKeys) writeUnder(std::string(preset), source, extension, report, memo);

    auto after = readFile(source, size + 1);
    check(after && *after == bytes);
    return 0;
}
