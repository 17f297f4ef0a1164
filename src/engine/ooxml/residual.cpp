/*
 * Searches the parts of an Office package for metadata outside its document properties and words
 * what it finds as warnings. ooxmlResidualWarnings checks the package structure, then hands each
 * entry that is not a folder to ResidualFindings::add, which judges it by name, tracked-change
 * markup, image metadata, fingerprint terms and identities; warnings() turns the tallies into text
 * at the end. Fingerprint and image answers for stored parts pass through the part memo as short
 * strings, where an empty fingerprint answer means nothing found.
 * checkDocumentPropertiesNoSuspicious covers the opposite side: it reads only the XML under
 * docProps and fails on the first term.
 */
#include "engine/ooxml/residual.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include <fmt/format.h>

#include "engine/fingerprints.hpp"
#include "engine/ooxml/entries.hpp"
#include "engine/ooxml/package_check.hpp"
#include "engine/ooxml/part_memo.hpp"
#include "engine/ooxml/part_survey.hpp"
#include "engine/ooxml/xml.hpp"
#include "util/paths.hpp"
#include "util/text.hpp"

namespace blandify {

namespace {

constexpr std::string_view kInlineLabel = "Word revisions or comment anchors";

bool startsWithAny(std::string_view s, std::initializer_list<std::string_view> prefixes) {
    return std::ranges::any_of(prefixes, [&](std::string_view p) { return s.starts_with(p); });
}

// Length of a multi-byte UTF-8 sequence cut off at the end of s (its lead
// byte and the continuation bytes present), or 0 when s ends on a whole
// character or on bytes that are no valid start anyway.
std::size_t cutSequenceLength(std::string_view s) {
    // A character has at most four bytes, so a cut one leaves at most three. For an ending E2 82,
    // k = 1 is a continuation byte, k = 2 finds the lead E2 that needs 3, and the result is 2. For
    // C3 A9 the need of 2 is met, giving 0.
    for (std::size_t k = 1; k <= 3 && k <= s.size(); ++k) {
        auto b = static_cast<unsigned char>(s[s.size() - k]);
        if ((b & 0xC0) == 0x80) continue;
        std::size_t need = b >= 0xF8 ? 0 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
        return need > k ? k : 0;
    }
    return 0;
}

// The windowed fingerprint scan: each chunk is lower-cased and judged after
// the carried tail of the text before it. Every term is far shorter than the
// carry, so an occurrence split between two chunks lies whole in the next
// window, and its neighbours are the content's own.
class FingerprintScan {
public:
    // Joins the bytes held back last time with the whole characters of this chunk, lower-cases
    // only that new text, and searches it behind the carried tail, which is lower-case already.
    // Returns the first term found, or empty.
    std::string_view feed(std::string_view chunk) {
        // A character cut by the chunk's end waits for its continuation bytes,
        // so that it is lower-cased as one character.
        auto cut = cutSequenceLength(chunk);
        pending_.append(chunk.substr(0, chunk.size() - cut));
        std::string text = std::move(carry_);
        text += toLower(pending_);
        pending_.assign(chunk.substr(chunk.size() - cut));
        auto term = firstWholeWordTerm(text, afterWord_, false);
        // text is moved away before term is returned, so the term handed back must not point into
        // text.
        keepTail(std::move(text));
        return term;
    }

    // To be called once, after the last chunk: it moves the carry out. It passes true where feed
    // passes false, since no byte can follow, so a term that ends together with the content is
    // settled here.
    std::string_view finish() {
        std::string text = std::move(carry_);
        text += toLower(pending_);
        return firstWholeWordTerm(text, afterWord_, true);
    }

private:
    void keepTail(std::string text) {
        // A shorter text is kept whole, and afterWord_ stays right because the text still starts
        // at the same place.
        if (text.size() > suspiciousScanCarry) {
            // Notes the last byte about to be dropped. If text is 5 bytes longer than the carry,
            // that is index 4, and bytes 0 to 4 are erased.
            afterWord_ = isWordByte(static_cast<unsigned char>(text[text.size() - suspiciousScanCarry - 1]));
            text.erase(0, text.size() - suspiciousScanCarry);
        }
        carry_ = std::move(text);
    }

    std::string carry_;
    // Whether the byte just before carry_ was a word byte, so that a term at the start of the
    // window is not taken for a whole word when it continues one. False at first, as nothing
    // precedes the content.
    bool afterWord_ = false;
    // Bytes of a character cut by the last chunk's end, at most three, not yet lower-cased.
    std::string pending_;
};

// Reads the part's stream, ending it after limit + 1 bytes so that a part
// can never feed more than that to a scan.
class LimitedEntryStream {
public:
    // The one byte above the limit lets the caller tell a part of exactly limit bytes from a
    // longer one, whose total then exceeds the limit.
    LimitedEntryStream(PartReader reader, std::uint64_t limit) : reader_(std::move(reader)), left_(limit + 1) {}

    Result<std::size_t> operator()(std::span<char> buffer) {
        // Zero bytes reads as the end of the stream.
        if (left_ == 0) return 0;
        auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), left_));
        auto n = reader_(buffer.first(want));
        if (n) left_ -= *n;
        return n;
    }

private:
    PartReader reader_;
    std::uint64_t left_;
};

// A stored part's answer may have been judged before (part_memo); held bytes
// are always judged afresh.
Result<std::string> rememberedAnswer(const PackagePart& part, std::string_view question,
                                     const std::function<Result<std::string>()>& judge) {
    // Only a stored part has the archive and entry dereferenced below. Each kind of judgement
    // needs its own question text, or their answers could be mixed up.
    if (!part.stored()) return judge();
    return memoizedPartAnswer(*part.archive(), *part.stored(), question, judge);
}

void tally(ResidualSummary& summary, const std::string& entry) {
    // The count is tested before it is raised, so first keeps the earliest entry in the order
    // parts were added.
    if (summary.count++ == 0) summary.first = entry;
}

void tally(std::map<std::string, ResidualSummary>& tallies, std::string_view key, const std::string& entry) {
    tally(tallies[std::string(key)], entry);
}

// count includes the part already named in the warning: 1 adds nothing, 3 gives " and 2 more
// parts".
std::string moreParts(int count) {
    if (count <= 1) return "";
    if (count == 2) return " and 1 more part";
    return fmt::format(" and {} more parts", count - 1);
}

std::string labelWarning(std::string_view label, const ResidualSummary& s) {
    return fmt::format(
        "{} remain outside document properties ({}{}). Blandify created a document-property clean copy, not a full "
        "package scrub.",
        label, s.first, moreParts(s.count));
}

// one, more: the finding after "carries" for one image and after "carry" for more.
std::string imagesWarning(std::string_view one, std::string_view more, const ResidualSummary& s) {
    // Callers pass a count of at least 1. With 3 the text ends in the first image's name "and 2
    // more".
    if (s.count == 1) return fmt::format("1 image carries {} ({}).", one, s.first);
    return fmt::format("{} images carry {} ({} and {} more).", s.count, more, s.first, s.count - 1);
}

std::string termWarning(std::string_view term, const ResidualSummary& s) {
    return fmt::format(
        "Fingerprint {} remains outside document properties ({}{}). Blandify created a document-property clean "
        "copy, not a full package scrub.",
        quoteText(term), s.first, moreParts(s.count));
}

}  // namespace

// The name is lower-cased, so the patterns here must be written in lower case. The first match
// decides, giving a part at most one label; the prefix "word/comments" also takes names such as
// "word/commentsExtended.xml". The labels are literals, so the returned view outlives the call.
std::optional<std::string_view> unhandledOOXMLMetadataPart(std::string_view name) {
    const std::string lower = toLower(name);
    if (lower.starts_with("customxml/") && lower.ends_with(".xml")) return "Custom XML data";
    if (startsWithAny(lower, {"word/embeddings/", "ppt/embeddings/", "xl/embeddings/"})) return "Embedded Office object";
    if (lower.starts_with("word/comments")) return "Word comments";
    if (lower == "word/people.xml" || lower == "word/authors.xml" || lower.starts_with("word/revisions/"))
        return "Word collaboration metadata";
    if (startsWithAny(lower, {"ppt/notesslides/", "ppt/comments/"}) || lower == "ppt/commentauthors.xml")
        return "PowerPoint notes or comments";
    if (startsWithAny(lower, {"xl/comments", "xl/threadedcomments/", "xl/persons/", "xl/revisions/"}))
        return "Excel comments or collaboration metadata";
    return std::nullopt;
}

namespace {

// The first revision or comment-anchor element of a Word body: the label, or
// empty when there is none.
class InlineMarkupQuestion final : public MarkupQuestion {
public:
    std::string question() const override { return "inline metadata"; }
    XmlCharsets charsets() const override { return XmlCharsets::Utf8Only; }
    bool take(const XmlToken& t) override {
        static constexpr std::array<std::string_view, 6> kMarkup = {"ins",    "del",  "moveFrom", "moveTo",
                                                                    "commentRangeStart", "commentRangeEnd"};
        // The namespace is compared rather than the prefix, so an element called "ins" in another
        // vocabulary is no hit. hit_ holds the verdict on the latest token only, so no token may
        // be passed after take has returned true.
        hit_ = t.space == nsWordprocessingML && std::ranges::find(kMarkup, t.local) != kMarkup.end();
        return hit_;
    }
    bool readsToEnd() const override { return false; }
    std::string answer() const override { return std::string(hit_ ? kInlineLabel : ""); }
    Error failure(const PackagePart& part, Error cause) const override {
        return wrap(fmt::format("scan {} for tracked changes", part.name()), std::move(cause));
    }

private:
    bool hit_ = false;
};

bool isWordBody(std::string_view name) { return name == "word/document.xml"; }

}  // namespace

Result<std::optional<std::string_view>> detectInlineOOXMLMetadata(const ZipArchive& archive, const ZipEntry& entry,
                                                                  std::string_view extension) {
    return detectInlineOOXMLMetadata(PackagePart(archive, entry), extension);
}

// Only a .docx has its body read; other packages and parts return none without opening anything.
// The size is checked before the stream is opened, and a body above the limit is an error, not an
// absence of markup.
Result<std::optional<std::string_view>> detectInlineOOXMLMetadata(const PackagePart& part, std::string_view extension) {
    if (toLower(extension) != ".docx" || !isWordBody(part.name())) return std::nullopt;
    if (part.size() > partStreamLimit) return fail(partTooLarge(part.name()));
    InlineMarkupQuestion asked;
    auto found = answerMarkupQuestion(part, asked);
    if (!found) return fail(found.error());
    if (found->empty()) return std::nullopt;
    // Returns the constant, not a view of *found, which is destroyed on return.
    return kInlineLabel;
}

// Null for every part but the Word body, so callers must test it. The package's extension is not
// looked at here, unlike in detectInlineOOXMLMetadata.
std::unique_ptr<MarkupQuestion> inlineMarkupQuestion(std::string_view partName) {
    if (!isWordBody(partName)) return nullptr;
    return std::make_unique<InlineMarkupQuestion>();
}

// Divides the parts between two scans: ResidualFindings::add searches these for fingerprints,
// while packageImageMetadata skips them and looks at the others.
bool isInspectableOOXMLPart(std::string_view name) {
    const std::string lower = toLower(name);
    return lower == "_rels/.rels" || lower.ends_with(".rels") || lower.ends_with(".xml");
}

namespace {

Result<std::string> scanForFingerprint(const PackagePart& part) {
    auto reader = part.open();
    if (!reader) return fail(reader.error());
    LimitedEntryStream stream(std::move(*reader), partStreamLimit);
    FingerprintScan scan;
    auto buffer = std::make_unique_for_overwrite<char[]>(suspiciousScanWindow);  // read back only as far as filled
    std::uint64_t total = 0;
    for (;;) {
        auto n = stream(std::span<char>(buffer.get(), suspiciousScanWindow));
        if (!n) return fail(n.error());
        if (*n == 0) return std::string(scan.finish());
        total += *n;
        // Counts the bytes actually delivered; the caller's check covers only the size the part
        // states.
        if (total > partStreamLimit) return fail(partTooLarge(part.name()));
        // The first term ends the scan, so one part yields at most one term and the rest of it is
        // not read.
        if (auto term = scan.feed(std::string_view(buffer.get(), *n)); !term.empty()) return std::string(term);
    }
}

}  // namespace

Result<std::string> zipFileSuspiciousMatch(const ZipArchive& archive, const ZipEntry& entry) {
    return zipFileSuspiciousMatch(PackagePart(archive, entry));
}

Result<std::string> zipFileSuspiciousMatch(const PackagePart& part) {
    if (part.size() > partStreamLimit) return fail(partTooLarge(part.name()));
    return rememberedAnswer(part, "fingerprint", [&] { return scanForFingerprint(part); });
}

namespace {

// An image's answer as the memo keeps it: format, complete, removable, gps,
// orientation, one character each.
std::string encodeImageMetadata(const ImageMetadata& m) {
    // decodeImageMetadata reads the characters by position, so the two must change together.
    // Format value 1, complete, removable, no GPS and orientation 6 give "11106".
    return {static_cast<char>('0' + static_cast<int>(m.format)), m.complete ? '1' : '0', m.removable ? '1' : '0',
            m.gps ? '1' : '0', static_cast<char>('0' + m.orientation)};
}

ImageMetadata decodeImageMetadata(std::string_view s) {
    // An answer of another length yields the default value, the same as for a part that is not
    // examined.
    if (s.size() != 5) return {};
    return {.format = static_cast<ImageFormat>(s[0] - '0'),
            .complete = s[1] == '1',
            .removable = s[2] == '1',
            .gps = s[3] == '1',
            .orientation = static_cast<std::uint16_t>(s[4] - '0')};
}

Result<std::string> judgeImage(const PackagePart& part) {
    auto reader = part.open();
    if (!reader) return fail(reader.error());
    PartReader& stream = *reader;
    // The lambda refers to the reader held in this function, so it may be used only until
    // judgeImage returns.
    const ImageReader read = [&stream](std::span<char> buffer) { return stream(buffer); };
    auto meta = scanImageMetadata(read);
    if (!meta) return fail(meta.error());
    return encodeImageMetadata(*meta);
}

}  // namespace

Result<ImageMetadata> packageImageMetadata(const PackagePart& part) {
    // A part above the limit is not an error here, unlike in zipFileSuspiciousMatch; it simply
    // reports no metadata.
    if (isInspectableOOXMLPart(part.name()) || part.size() > partStreamLimit) return ImageMetadata{};
    auto answer = rememberedAnswer(part, "image metadata", [&] { return judgeImage(part); });
    if (!answer) return fail(answer.error());
    return decodeImageMetadata(*answer);
}

ResidualFindings::ResidualFindings(std::string_view extension) : extension_(extension) {}

// The checks are independent, so one part can be counted under several findings. The first error
// ends the call and leaves earlier tallies in place, so after a failure the findings are
// incomplete.
Status ResidualFindings::add(const PackagePart& part) {
    const std::string name(part.name());
    // Comes first, so that only names that pass the rules can reach a tally and later a warning.
    if (Status err = validateZipEntryName(name)) return err;
    if (auto label = unhandledOOXMLMetadataPart(name)) tally(byLabel_, *label, name);
    auto inline_ = detectInlineOOXMLMetadata(part, extension_);
    if (!inline_) return inline_.error();
    if (*inline_) tally(byLabel_, **inline_, name);
    auto image = packageImageMetadata(part);
    if (!image) return image.error();
    if (image->removable) {
        // An image with a location enters both tallies and therefore appears in both image
        // warnings.
        if (image->gps) tally(imagesWithGps_, name);
        tally(imagesWithMetadata_, name);
    }
    // Parts under docProps are left out because the warnings speak of what remains outside the
    // document properties.
    if (!toLower(name).starts_with("docprops/") && isInspectableOOXMLPart(name)) {
        auto term = zipFileSuspiciousMatch(part);
        if (!term) return term.error();
        if (!term->empty()) tally(byTerm_, *term, name);
    }
    return identities_.add(part);
}

// Labels and terms come out in the order of their maps, not of the archive, followed by GPS, other
// image metadata and identities.
std::vector<std::string> ResidualFindings::warnings() const {
    std::vector<std::string> warnings;
    for (const auto& [label, summary] : byLabel_) warnings.push_back(labelWarning(label, summary));
    for (const auto& [term, summary] : byTerm_) warnings.push_back(termWarning(term, summary));
    if (imagesWithGps_.count > 0)
        warnings.push_back(imagesWarning("a GPS location in its metadata", "a GPS location in their metadata",
                                         imagesWithGps_));
    if (imagesWithMetadata_.count > 0) {
        constexpr std::string_view details = "metadata such as camera, author or editing details";
        warnings.push_back(imagesWarning(details, details, imagesWithMetadata_));
    }
    for (auto& w : identities_.warnings()) warnings.push_back(std::move(w));
    return warnings;
}

Result<std::vector<std::string>> ooxmlResidualWarnings(const std::string& path, ResidualCheck check, ZipMemo& memo) {
    auto archive = ZipArchive::open(path, memo);
    if (!archive) return fail(wrap("scan Office package", archive.error()));
    const std::string extension = extensionOf(path);
    // The structure is checked before any part is judged; only ResidualCheck::Strict asks for the
    // strict form.
    if (Status err = validateOOXMLPackage(*archive, extension, check == ResidualCheck::Strict)) return fail(*err);
    ResidualFindings findings(extension);
    for (const ZipEntry& entry : archive->entries()) {
        if (isFolderRecord(*archive, entry)) continue;
        // One unreadable part fails the whole scan; warnings gathered so far are not returned.
        if (Status err = findings.add(PackagePart(*archive, entry))) return fail(*err);
    }
    return findings.warnings();
}

// Always uses the strict structure check and opens the archive without a caller's memo.
Status validateOOXMLDocumentPropertiesNoSuspicious(const std::string& path) {
    auto archive = ZipArchive::open(path);
    if (!archive) return wrap("validate Office package", archive.error());
    if (Status err = validateOOXMLPackage(*archive, extensionOf(path), true)) return err;
    return checkDocumentPropertiesNoSuspicious(*archive);
}

Status checkDocumentPropertiesNoSuspicious(const ZipArchive& archive) {
    for (const ZipEntry& entry : archive.entries()) {
        if (isFolderRecord(archive, entry)) continue;
        if (Status err = validateZipEntryName(entry.name)) return err;
        const std::string lower = toLower(entry.name);
        // Both conditions are tested on the lower-cased name, so "docProps/Core.XML" is searched
        // too, while a thumbnail image in that folder is passed over.
        if (!lower.starts_with("docprops/") || !lower.ends_with(".xml")) continue;
        auto term = zipFileSuspiciousMatch(archive, entry);
        if (!term) return term.error();
        if (!term->empty())
            return Error(fmt::format("validate Office document properties: suspicious fingerprint {} remains in {}",
                                     quoteText(*term), entry.name));
    }
    return std::nullopt;
}

}  // namespace blandify
