// Arbitrary bytes as an Office package, through what the inspector runs on
// one: the archive reader, the lenient structure check and the property
// reading, then the strict check the writer's output must pass. Checks:
// - no crash, hang or blow-up;
// - inspection fails exactly when the lenient check or a property part
//   fails, and a failed check fails inspection with the check's own text;
// - a package that passes the strict check passes the lenient one;
// - every field has a known section and a value, and an inspected report is
//   "Ready" with its fields set.
// The extension follows the main part named in the bytes, so real documents
// are seeds as they are.
//
//   ninja -C build-fuzz package_check_fuzz
//   build-fuzz/package_check_fuzz -max_len=65536 fuzz/corpus/package_check
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "check.hpp"
#include "engine/inspect.hpp"
#include "engine/ooxml/package_check.hpp"
#include "engine/ooxml/properties_read.hpp"
#include "engine/ooxml/zip.hpp"
#include "scratch.hpp"

namespace {

using namespace blandify;

using fuzzing::check;

std::string_view extensionFor(std::string_view bytes) {
    if (bytes.find("ppt/presentation.xml") != std::string_view::npos) return ".pptx";
    if (bytes.find("xl/workbook.xml") != std::string_view::npos) return ".xlsx";
    return ".docx";
}

bool knownSection(std::string_view s) {
    return s == "Core" || s == "Application" || s == "Custom" || s == "Office Package";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string extension(extensionFor(bytes));
    const std::string path = fuzzing::writeScratch("input" + extension, data, size);

    auto archive = ZipArchive::open(path);
    Status lenient, strict;
    if (archive) {
        lenient = validateOOXMLPackage(*archive, extension, false);
        strict = validateOOXMLPackage(*archive, extension, true);
        check(strict.has_value() || !lenient.has_value());
    }

    // One memo per input, as one call has: no input steers the next.
    ZipMemo memo;
    auto fields = inspectOOXML(path, memo);
    if (!archive) check(!fields && fields.error().text().starts_with("open Office package: "));
    if (lenient) check(!fields && fields.error().text() == lenient->text());
    if (!fields) {
        check(!fields.error().text().empty());
    } else {
        for (const MetadataField& f : *fields) check(knownSection(f.section) && !f.key.empty() && !f.value.empty());
        check(std::ranges::is_sorted(*fields, [](const MetadataField& a, const MetadataField& b) {
            return std::tie(a.section, a.key) < std::tie(b.section, b.key);
        }));
    }

    // The whole inspection of the file agrees with the reader it dispatches to.
    FileReport report = inspectPath(path, memo);
    check(report.status == (fields ? FileStatus::Ready : FileStatus::Error));
    if (fields) check(report.fields && report.fields->size() == fields->size() && report.error.empty());
    else check(!report.error.empty() && !report.nextAction.empty());
    return 0;
}
