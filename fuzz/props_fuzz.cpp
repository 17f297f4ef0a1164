// Feeds arbitrary bytes to the property parsers and the residual rules and
// checks their promises:
// - parseSimpleXML and parseCustomXML never crash; every field they return
//   has its fixed section, a key from the table (core and extended) and a
//   value that is not blank and already trimmed; a refused DOCTYPE has the
//   one fixed text.
// - The entry-name rules are pure functions of the lower-cased name.
// - The windowed fingerprint scan of a part finds a term exactly when the
//   test on the whole content does, wherever the window edges fall: the
//   input (after two bytes that pick the filler and the offset) is placed
//   just before the first edge behind a run of filler bytes.
//
//   ninja -C build-fuzz props_fuzz && build-fuzz/props_fuzz fuzz/corpus/props
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "check.hpp"
#include "engine/fingerprints.hpp"
#include "engine/ooxml/properties_read.hpp"
#include "engine/ooxml/residual.hpp"
#include "engine/ooxml/zip.hpp"
#include "util/files.hpp"
#include "util/text.hpp"

namespace {

using namespace blandify;

using fuzzing::check;

constexpr std::string_view kRejected = "potentially unsafe XML: rejected DOCTYPE declaration";

void checkFields(const Result<std::vector<MetadataField>>& fields, std::string_view section, const FieldKeys* keys) {
    if (!fields) {
        check(!fields.error().text().empty());
        return;
    }
    for (const MetadataField& f : *fields) {
        check(f.section == section);
        check(!f.value.empty() && trimSpace(f.value) == f.value);
        // Custom keys are the document's own names; the others come from the table.
        if (keys) check(std::ranges::any_of(*keys, [&](const auto& k) { return k.second == f.key; }));
    }
}

void parsers(std::string_view data) {
    const FieldKeys core = coreFieldKeys, app = appFieldKeys;
    auto c = parseSimpleXML("Core", data, core);
    checkFields(c, "Core", &core);
    checkFields(parseSimpleXML("Application", data, app), "Application", &app);
    auto custom = parseCustomXML(data);
    checkFields(custom, "Custom", nullptr);
    // Both readers refuse a document type declaration the same way.
    const bool coreRefused = !c && c.error().text() == kRejected;
    const bool customRefused = !custom && custom.error().text() == kRejected;
    check(coreRefused == customRefused);
}

void nameRules(std::string_view name) {
    const std::string lower = toLower(name);
    check(unhandledOOXMLMetadataPart(name) == unhandledOOXMLMetadataPart(lower));
    check(isInspectableOOXMLPart(name) == isInspectableOOXMLPart(lower));
    if (lower.ends_with(".xml") || lower.ends_with(".rels")) check(isInspectableOOXMLPart(name));
}

// The content as the single stored entry of an archive in memory.
Result<ZipArchive> oneEntryArchive(const std::string& content) {
    FileDescriptor fd(memfd_create("props_fuzz", MFD_CLOEXEC));
    if (!fd.valid()) return fail("memfd");
    {
        ZipWriter writer(fd, "part.zip");
        auto entry = writer.addEntry({.name = "part.xml", .method = zipStore});
        if (!entry) return fail(entry.error());
        if (Status st = entry->write(content)) return fail(*st);
        if (Status st = writer.close()) return fail(*st);
    }
    return ZipArchive::open(std::move(fd), "part.zip");
}

// b0 and b1 pick the filler and how many bytes before the first window's
// edge the data begins (0 to 511: the carried tail is the last 256 bytes).
void windowedScan(std::string_view data, std::uint8_t b0, std::uint8_t b1) {
    // Fillers: a boundary byte, a word byte, and the lead byte of a
    // three-byte character (so characters straddle the edge).
    static constexpr char kFillers[] = {' ', 'x', '\xE2'};
    const std::size_t before = static_cast<std::size_t>((b0 & 0x1F) << 4 | (b1 & 0x0F));
    std::string content(suspiciousScanWindow - before, kFillers[(b1 >> 4) % 3]);
    content.append(data);
    auto archive = oneEntryArchive(content);
    if (!archive) return;
    auto term = zipFileSuspiciousMatch(*archive, archive->entries().at(0));
    check(term.has_value());
    check(term->empty() == suspiciousMatch(content).empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string_view data(reinterpret_cast<const char*>(bytes), size);
    parsers(data);
    nameRules(data);
    // The scan writes and reads a 64 KiB part: only for some inputs, so that
    // the parsers still see many per second.
    if (size > 1 && size <= 4096 && bytes[0] >= 0xA0) windowedScan(data.substr(2), bytes[0], bytes[1]);
    return 0;
}
