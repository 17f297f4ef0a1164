#include "engine/ooxml/package_write.hpp"


#include <cerrno>
#include <optional>
#include <utility>
#include <vector>

#include "engine/ooxml/entries.hpp"
#include "engine/ooxml/image_metadata.hpp"
#include "engine/ooxml/package_check.hpp"
#include "engine/ooxml/part_memo.hpp"
#include "engine/ooxml/privacy_scrub.hpp"
#include "engine/ooxml/properties_build.hpp"
#include "engine/ooxml/properties_read.hpp"
#include "engine/ooxml/relationships.hpp"
#include "engine/ooxml/residual.hpp"
#include "engine/ooxml/xml.hpp"
#include "engine/ooxml/zip.hpp"
#include "engine/presets.hpp"
#include "util/clock.hpp"
#include "util/files.hpp"
#include "util/paths.hpp"
#include "util/temp_files.hpp"
#include "util/text.hpp"

namespace blandify {

namespace {

constexpr std::string_view corePart = "docProps/core.xml";
constexpr std::string_view appPart = "docProps/app.xml";
constexpr std::string_view customPart = "docProps/custom.xml";

// The file this write created, removed again unless the write succeeds.
class CreatedOutput {
public:
    CreatedOutput(std::string path, FileDescriptor fd) : path_(std::move(path)), fd_(std::move(fd)) {}
    ~CreatedOutput() {
        if (!kept_) {
            fd_ = FileDescriptor();
            static_cast<void>(removeFile(path_));
        }
    }
    CreatedOutput(const CreatedOutput&) = delete;
    CreatedOutput& operator=(const CreatedOutput&) = delete;

    const FileDescriptor& fd() const { return fd_; }
    const std::string& path() const { return path_; }

    Status sync() { return syncFile(fd_, path_); }
    Status setMode(mode_t mode) { return setPermissions(fd_, mode, path_); }
    // Closes the file; it stays only when the close itself succeeds.
    Status keep() {
        if (auto err = fd_.close(path_)) return err;
        kept_ = true;
        return std::nullopt;
    }

private:
    std::string path_;
    FileDescriptor fd_;
    bool kept_ = false;
};

struct WritePlan {
    const FileReport& report;
    const BatchRequest& request;
    EditSettings settings;
    // The modification time stamped when none remains; "" stamps none.
    std::string now;
    bool includeCustom = false;
    DroppedParts dropped;
};

constexpr std::string_view extraPropertiesLabel = "Extra document properties";

// True for a part whose root is that of a property part: a second set of
// document properties, which the rebuilt parts would leave untouched. A
// package may hold one of each kind; readers use the first they find.
Result<bool> repeatsDocumentProperties(const ZipArchive& archive, const ZipEntry& entry) {
    auto bytes = readZipFile(archive, entry);
    if (!bytes) return fail(bytes.error());
    bool repeats = false;
    auto firstElement = [&](const XmlToken& t) {
        if (t.kind != XmlTokenKind::StartElement) return XmlNext::Continue;
        for (const PropertyPartRule& rule : propertyPartRules)
            repeats = repeats || (t.space == rule.rootNamespace && t.local == rule.rootLocal);
        return XmlNext::Stop;
    };
    // A part that is not well-formed before its first element is no set of
    // properties any reader would take, so a failed scan answers "no".
    static_cast<void>(scanXML(*bytes, firstElement, XmlOptions{.text = false}));
    return repeats;
}

bool isRebuiltPart(std::string_view name) { return name == corePart || name == appPart || name == customPart; }

Result<DroppedParts> droppedPartsFor(const ZipArchive& archive, const BatchRequest& request,
                                     std::vector<std::string>& warnings) {
    DroppedParts dropped;
    for (const ZipEntry& e : archive.entries()) {
        if (auto label = dropForPrivacy(e.name, request)) {
            dropped.emplace(e.name, *label);
            continue;
        }
        if (!e.name.starts_with("docProps/") || !toLower(e.name).ends_with(".xml") || isRebuiltPart(e.name)) continue;
        auto repeats = repeatsDocumentProperties(archive, e);
        if (!repeats) return fail(repeats.error());
        if (!*repeats) continue;
        dropped.emplace(e.name, extraPropertiesLabel);
        warnings.push_back("Removed " + e.name + ", a second set of document properties.");
    }
    // A relationships part whose own part is gone describes nothing; its
    // targets may still name what was dropped.
    DroppedParts described;
    for (const ZipEntry& e : archive.entries())
        if (!dropped.contains(e.name))
            if (auto label = dropWithDescribedPart(e.name, dropped)) described.emplace(e.name, *label);
    dropped.merge(described);
    return dropped;
}

// Every decision a clean makes once per package. Sentences about parts left
// out beyond the preset's removals go to warnings.
Result<WritePlan> planWrite(const ZipArchive& archive, const BatchRequest& request, const FileReport& report,
                            std::string now, std::vector<std::string>& warnings) {
    WritePlan plan{report, request, effectiveSettings(report, request), std::move(now)};
    bool hasCustom = false;
    for (const ZipEntry& e : archive.entries()) hasCustom = hasCustom || e.name == customPart;
    plan.includeCustom = hasCustom || plan.settings.clearCustom;
    auto dropped = droppedPartsFor(archive, request, warnings);
    if (!dropped) return fail(dropped.error());
    plan.dropped = std::move(*dropped);
    return plan;
}

struct Written {
    bool core = false;
    bool app = false;
    bool custom = false;
};

// Under the privacy preset, a JPEG or PNG without the metadata a strip
// removes; none when the image stays as it is. One the walker cannot read
// to its end, or one too large to hold in memory, stays whole and gets a
// sentence in warnings.
Result<std::optional<std::string>> imageStrippedForPrivacy(const ZipArchive& archive, const ZipEntry& entry,
                                                           const BatchRequest& request,
                                                           std::vector<std::string>& warnings) {
    if (!isPrivacyPreset(request.preset)) return std::nullopt;
    auto image = packageImageMetadata(PackagePart(archive, entry));
    if (!image) return fail(image.error());
    if (!image->removable) return std::nullopt;
    if (!image->complete) {
        warnings.push_back("Image metadata in " + entry.name +
                           " stays: Blandify could not read the image to its end, so it left the image as it is.");
        return std::nullopt;
    }
    if (entry.uncompressedSize > partReadLimit) {
        warnings.push_back("Image metadata in " + entry.name +
                           " stays: Blandify strips images up to 16 MiB and left this larger one as it is.");
        return std::nullopt;
    }
    auto bytes = readZipFile(archive, entry);
    if (!bytes) return fail(bytes.error());
    return stripImageMetadata(*bytes);
}

// What the cleaned package stores for one kept source entry: new bytes, or
// nothing when the entry is stored as it is. Every sentence a scrub returns
// goes to warnings, so the result and the preview carry it alike.
Result<std::optional<std::string>> cleanedContent(const ZipArchive& archive, const ZipEntry& entry,
                                                  const WritePlan& plan, Written& written,
                                                  std::vector<std::string>& warnings) {
    const std::string& name = entry.name;
    auto rewrite = [&](auto change) -> Result<std::optional<std::string>> {
        auto bytes = readZipFile(archive, entry);
        if (!bytes) return fail(bytes.error());
        Result<std::string> changed = change(*bytes);
        if (!changed) return fail(changed.error());
        return std::move(*changed);
    };
    if (name == packageRelationshipsPart)
        return rewrite([&](const std::string& bytes) -> Result<std::string> {
            return removeRelationshipsForTargets(ensureDocPropsRelationships(bytes, true, true, plan.includeCustom),
                                                 name, plan.dropped);
        });
    if (name == appPart) {
        written.app = true;
        return buildAppXML(plan.report, plan.request);
    }
    if (name == corePart) {
        written.core = true;
        return buildCoreXML(plan.report, plan.request, plan.now);
    }
    if (name == contentTypesPart)
        return rewrite([&](const std::string& bytes) -> Result<std::string> {
            return removeContentTypesOverridesFor(ensureDocPropsContentTypes(bytes, true, true, plan.includeCustom),
                                                  plan.dropped);
        });
    if (name == customPart) {
        written.custom = true;
        auto bytes = rewriteCustomXML(archive, entry, plan.request, plan.report);
        if (!bytes) return fail(bytes.error());
        return std::move(*bytes);
    }
    if (toLower(name).ends_with(".rels"))
        return rewrite([&](const std::string& bytes) -> Result<std::string> {
            return removeRelationshipsForTargets(scrubRelationshipsForPrivacy(name, bytes, plan.request), name,
                                                 plan.dropped);
        });
    if (shouldScrubBodyForPrivacy(name, plan.request))
        return rewrite([&](const std::string& bytes) -> Result<std::string> {
            auto scrubbed = scrubPartForPrivacy(name, bytes);
            if (!scrubbed) return fail(scrubbed.error());
            warnings.insert(warnings.end(), scrubbed->warnings.begin(), scrubbed->warnings.end());
            return std::move(scrubbed->text);
        });
    return imageStrippedForPrivacy(archive, entry, plan.request, warnings);
}

// Hands each part of the cleaned package to store, in the order the copy
// holds them: the kept source entries in archive order (stored ones as they
// are, changed ones as their new bytes), then the property parts the source
// lacked. The one walk that both writing and forecasting take. The first
// error, of the plan or of store, is returned at once.
template <typename Store>
Status forEachCleanedPart(const ZipArchive& archive, const WritePlan& plan, Store store,
                          std::vector<std::string>& warnings) {
    Written written;
    for (const ZipEntry& entry : archive.entries()) {
        if (isFolderRecord(archive, entry)) continue;
        if (auto err = validateZipEntryName(entry.name)) return err;
        if (plan.dropped.contains(entry.name)) continue;
        auto content = cleanedContent(archive, entry, plan, written, warnings);
        if (!content) return content.error();
        if (auto err = *content ? store(PackagePart(entry.name, **content)) : store(PackagePart(archive, entry)))
            return err;
    }
    if (!written.core) {
        const std::string core = buildCoreXML(plan.report, plan.request, plan.now);
        if (auto err = store(PackagePart(corePart, core))) return err;
    }
    if (!written.app) {
        const std::string app = buildAppXML(plan.report, plan.request);
        if (auto err = store(PackagePart(appPart, app))) return err;
    }
    if (!written.custom && plan.settings.clearCustom) {
        const std::string custom = buildCustomXML(plan.report, plan.request);
        if (auto err = store(PackagePart(customPart, custom))) return err;
    }
    return std::nullopt;
}

Status writePackage(ZipWriter& writer, const ZipArchive& archive, const WritePlan& plan,
                    std::vector<std::string>& warnings) {
    auto store = [&](const PackagePart& part) -> Status {
        const ZipEntry* entry = part.stored();
        if (!entry) return writeZipEntry(writer, part.name(), part.heldBytes());
        // The copy stores these very bytes, and the scan of the copy for what
        // remains will ask about them: asked now, in the read that also
        // proves the entry for the copy, the answers wait in the memo under
        // the bytes' content key (part_memo). A failed scan keeps nothing,
        // and the scan of the copy meets the fault again.
        if (entry->uncompressedSize >= partMemoMinimum && archive.memo())
            static_cast<void>(ResidualFindings(plan.report.extension).add(part));
        return copyZipEntry(writer, archive, *entry);
    };
    if (auto err = forEachCleanedPart(archive, plan, store, warnings)) return err;
    return writer.close();
}

// The written file, proven with the source's kind: the destination is
// usually a temporary name whose extension says nothing.
Status checkWritten(const std::string& destination, std::string_view extension, const EditSettings& settings,
                    ZipMemo& memo) {
    auto written = ZipArchive::open(destination, memo);
    if (!written) return wrap("validate Office package", written.error());
    if (auto err = validateOOXMLPackage(*written, extension, true)) return err;
    if (settings.removeSuspicious)
        if (auto err = checkDocumentPropertiesNoSuspicious(*written)) return err;
    return std::nullopt;
}

}  // namespace

Status writeOOXML(const std::string& source, const std::string& destination, const BatchRequest& request,
                  const FileReport& report, ZipMemo& memo) {
    std::vector<std::string> warnings;
    return writeOOXML(source, destination, request, report, warnings, memo);
}

Status writeOOXML(const std::string& source, const std::string& destination, const BatchRequest& request,
                  const FileReport& report, std::vector<std::string>& warnings, ZipMemo& memo) {
    auto archive = ZipArchive::open(source, memo);
    if (!archive) return wrap("open Office package", archive.error());
    const std::string extension = extensionOf(source);
    if (auto err = validateOOXMLPackage(*archive, extension, false)) return err;

    const mode_t mode = sourceFileMode(source);
    auto fd = createInFlight(destination, mode);
    if (!fd) return fd.error();
    CreatedOutput output(destination, std::move(*fd));

    std::vector<std::string> pending;
    auto plan = planWrite(*archive, request, report, nowRFC3339(), pending);
    if (!plan) return plan.error();
    {
        ZipWriter writer(output.fd(), destination);
        if (auto err = writePackage(writer, *archive, *plan, pending)) return err;
    }
    if (auto err = output.sync()) return err;
    if (auto err = output.setMode(mode)) return err;
    if (auto err = checkWritten(destination, extension, plan->settings, memo)) return err;
    if (auto err = output.keep()) return err;
    warnings.insert(warnings.end(), pending.begin(), pending.end());
    return std::nullopt;
}

Result<CleanForecast> forecastOOXML(const std::string& source, const BatchRequest& request, const FileReport& report,
                                    ZipMemo& memo) {
    auto archive = ZipArchive::open(source, memo);
    if (!archive) return fail(wrap("open Office package", archive.error()));
    const std::string extension = extensionOf(source);
    if (auto err = validateOOXMLPackage(*archive, extension, false)) return fail(*err);

    CleanForecast forecast;
    auto plan = planWrite(*archive, request, report, "", forecast.writeWarnings);
    if (!plan) return fail(plan.error());
    ResidualFindings findings(extension);
    bool findingsComplete = true;
    auto read = [&](const PackagePart& part) -> Status {
        if (auto err = appendPartFields(forecast.fields, part, extension)) return err;
        // A residual scan that fails leaves a written copy without residual
        // warnings; the forecast says the same.
        if (findingsComplete && findings.add(part)) findingsComplete = false;
        return std::nullopt;
    };
    if (auto err = forEachCleanedPart(*archive, *plan, read, forecast.writeWarnings)) return fail(*err);
    sortOOXMLFields(forecast.fields);
    if (findingsComplete) forecast.residualWarnings = findings.warnings();
    return forecast;
}

}  // namespace blandify
