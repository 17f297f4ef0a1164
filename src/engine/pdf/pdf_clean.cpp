#include "engine/pdf/pdf_clean.hpp"

#include <fmt/format.h>
#include <qpdf/Pl_String.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFLogger.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "util/files.hpp"
#include "util/text.hpp"

namespace blandify {
namespace {

constexpr std::string_view kInfoMarkers[] = {"/Producer", "/Creator", "/CreationDate", "/ModDate",
                                             "/Title",    "/Author",  "/Subject",      "/Keywords"};
constexpr std::string_view kBlankBody = "\n<<>>\n";

// --- The exception boundary -------------------------------------------------

// QPDF's failures as error values. The words matter: callers tell a protected
// file ("encrypt") from one whose structure cannot be rewritten ("malformed")
// from anything else (the platform's own texts).
Error qpdfError(const QPDFExc& e) {
    std::string what = e.what();
    switch (e.getErrorCode()) {
        case qpdf_e_password:
            return Error("encrypted PDF needs a password");
        case qpdf_e_system:
            return Error(what);
        case qpdf_e_unsupported:
            if (contains(asciiLower(what), "encrypt")) return Error(fmt::format("unsupported encryption ({})", what));
            break;
        default:
            break;
    }
    return Error(fmt::format("malformed PDF ({})", what));
}

// Runs one QPDF step; nothing it throws gets past here.
template <typename Step>
Status guarded(Step&& step) {
    try {
        step();
        return std::nullopt;
    } catch (const QPDFExc& e) {
        return qpdfError(e);
    } catch (const std::bad_alloc&) {
        return Error("out of memory");
    } catch (const std::exception& e) {
        return Error(fmt::format("malformed PDF ({})", e.what()));
    } catch (...) {
        return Error("malformed PDF (unknown fault)");
    }
}

// --- Reading and editing ----------------------------------------------------

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

struct Source {
    std::unique_ptr<FILE, FileCloser> file;
    mode_t mode = 0644;
    std::size_t size = 0;
};

mode_t permissionsOrDefault(mode_t mode) {
    mode &= 0777;
    return mode == 0 ? 0644 : mode;
}

Result<Source> openSource(const std::string& path) {
    auto fd = openForRead(path);
    if (!fd) return fail(fd.error());
    Source source;
    if (auto info = statDescriptor(*fd, path)) {
        source.mode = permissionsOrDefault(info->mode);
        source.size = static_cast<std::size_t>(std::max<std::int64_t>(info->size, 0));
    }
    FILE* file = ::fdopen(fd->get(), "rb");
    if (!file) return fail(osError("open", path, errno));
    fd->release();
    source.file.reset(file);
    return source;
}

// QPDF must print nothing; damage it recovers from is not worth a word here.
void silence(QPDF& pdf) {
    auto logger = QPDFLogger::create();
    logger->setWarn(logger->discard());
    logger->setError(logger->discard());
    logger->setInfo(logger->discard());
    pdf.setLogger(logger);
    pdf.setSuppressWarnings(true);
}

// Objects load lazily, so damage may throw from here as well.
void stripDocumentInformation(QPDF& pdf) {
    auto trailer = pdf.getTrailer();
    // A fresh empty dictionary rather than the old one emptied: an Info object
    // that the document also uses elsewhere is never stripped of its keys, and
    // the old one is no longer written unless something else refers to it.
    if (trailer.hasKey("/Info"))
        trailer.replaceKey("/Info", pdf.makeIndirectObject(QPDFObjectHandle::newDictionary()));
    auto catalog = pdf.getRoot();  // throws when there is none: nothing could be written
    // Replacing the XMP stream by null removes it wherever else it is used
    // too; QPDF then leaves out every key that refers to it.
    auto metadata = catalog.getKey("/Metadata");
    if (metadata.isIndirect()) pdf.replaceObject(metadata.getObjGen(), QPDFObjectHandle::newNull());
    for (const char* key : {"/Metadata", "/PieceInfo", "/Perms"}) catalog.removeKey(key);
}

// --- Which written objects play no role in the document ----------------------

std::uint64_t keyOf(QPDFObjGen og) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(og.getObj())) << 32) |
           static_cast<std::uint32_t>(og.getGen());
}

// Keys under which a dictionary refers to an information dictionary: the
// trailer's Info, and the Info of a PDF figure that pdfTeX and LuaTeX keep
// beside the form they made of it.
bool isInfoKey(const std::string& key) { return key == "/Info" || key == "/PTEX.InfoDict"; }

struct Walk {
    std::unordered_set<std::uint64_t> seen;
    std::vector<QPDFObjectHandle> infoDicts;  // reached under an Info key, not yet walked
};

// Walks every object reachable from start that is not yet seen, adding the
// indirect ones to seen (and to found, when given). Information dictionaries
// are set aside, so that they count as reached only if something else refers
// to them too. Iterative: hostile files nest deeply.
void reach(QPDFObjectHandle start, Walk& walk, std::vector<QPDFObjGen>* found) {
    std::vector<QPDFObjectHandle> pending{std::move(start)};
    while (!pending.empty()) {
        auto object = std::move(pending.back());
        pending.pop_back();
        if (object.isIndirect()) {
            if (!walk.seen.insert(keyOf(object.getObjGen())).second) continue;
            if (found) found->push_back(object.getObjGen());
        }
        if (object.isStream()) {
            pending.push_back(object.getDict());
        } else if (object.isDictionary()) {
            for (auto item : object.ditems()) {
                bool infoDict = isInfoKey(item.first) && item.second.isIndirect();
                (infoDict ? walk.infoDicts : pending).push_back(item.second);
            }
        } else if (object.isArray()) {
            for (auto item : object.aitems()) pending.push_back(item);
        }
    }
}

// Objects that play no role in the document: what the trailer reaches other
// than through the catalog (the Info dictionary, whatever a trailer key no
// reader knows refers to), and information dictionaries nothing but an Info
// key refers to. Everything else the catalog reaches (pages, outlines,
// annotations, structure elements, file specifications, forms) plays a role.
// The encryption dictionary is written by QPDF itself.
std::vector<QPDFObjGen> looseObjects(QPDF& pdf) {
    auto trailer = pdf.getTrailer();
    Walk walk;
    reach(trailer.getKey("/Root"), walk, nullptr);
    std::vector<QPDFObjGen> loose;
    for (auto item : trailer.ditems())
        if (item.first != "/Root" && item.first != "/Encrypt") reach(item.second, walk, &loose);
    for (std::size_t i = 0; i < walk.infoDicts.size(); ++i) reach(walk.infoDicts[i], walk, &loose);
    return loose;
}

// The offset after "startxref" at the end of a classic file.
std::optional<std::size_t> xrefOffset(std::string_view bytes) {
    auto at = bytes.rfind("startxref");
    if (at == std::string_view::npos) return std::nullopt;
    std::size_t i = at + 9;
    while (i < bytes.size() && (bytes[i] == '\r' || bytes[i] == '\n' || bytes[i] == ' ')) ++i;
    std::size_t value = 0;
    std::size_t digits = 0;
    for (; i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9' && digits < 18; ++i, ++digits)
        value = value * 10 + static_cast<std::size_t>(bytes[i] - '0');
    if (digits == 0 || value > at) return std::nullopt;
    return value;
}

// Where the writer put the loose objects; each ends where the next object or
// the cross-reference table begins.
Result<std::vector<PDFObjectSpan>> looseSpans(const std::vector<QPDFObjGen>& loose, QPDFWriter& writer,
                                              std::string_view bytes) {
    auto end = xrefOffset(bytes);
    if (!end) return fail("cross-reference table not found");
    std::vector<std::size_t> starts;
    std::unordered_map<int, std::size_t> offsetOf;
    for (const auto& [og, entry] : writer.getWrittenXRefTable()) {
        if (entry.getType() != 1) continue;
        auto offset = static_cast<std::size_t>(entry.getOffset());
        starts.push_back(offset);
        offsetOf[og.getObj()] = offset;
    }
    std::sort(starts.begin(), starts.end());
    std::vector<PDFObjectSpan> spans;
    for (auto og : loose) {
        int number = writer.getRenumberedObjGen(og).getObj();
        auto found = offsetOf.find(number);
        if (number == 0 || found == offsetOf.end()) continue;
        auto next = std::upper_bound(starts.begin(), starts.end(), found->second);
        spans.push_back({number, found->second, next == starts.end() ? *end : *next});
    }
    return spans;
}

// --- Writing ----------------------------------------------------------------

Result<std::string> serialise(QPDF& pdf, std::size_t sizeHint) {
    std::string bytes;
    bytes.reserve(sizeHint + sizeHint / 8 + 4096);
    Pl_String sink("cleaned PDF", nullptr, bytes);
    QPDFWriter writer(pdf);
    std::vector<QPDFObjGen> loose;
    auto err = guarded([&] {
        writer.setOutputPipeline(&sink);
        writer.setObjectStreamMode(qpdf_o_disable);  // with it, a classic xref table
        writer.setStreamDataMode(qpdf_s_preserve);
        // QPDF cannot derive the ID from the content of a file it encrypts.
        writer.setDeterministicID(!pdf.isEncrypted());
        writer.write();
    });
    // QPDF seals an encrypted file again with what it read of the encryption
    // dictionary; after any repair, that guess can leave every stream
    // unreadable, so such a file is not rewritten.
    if (!err && pdf.isEncrypted() && pdf.anyWarnings())
        err = Error("malformed PDF (damage in a password-protected file; it cannot be sealed again safely)");
    if (err) return fail(wrap("write cleaned PDF", *err));
    if (auto walk = guarded([&] { loose = looseObjects(pdf); })) return fail(wrap("scrub PDF info dictionary", *walk));
    auto spans = looseSpans(loose, writer, bytes);
    if (!spans) return fail(wrap("scrub PDF info dictionary", spans.error()));
    auto wiped = wipePDFInfoDict(std::move(bytes), *spans);
    if (!wiped) return fail(wrap("scrub PDF info dictionary", wiped.error()));
    return wiped;
}

Result<std::string> cleanedBytes(const std::string& path, Source& source) {
    QPDF pdf;
    silence(pdf);
    auto err = guarded([&] {
        pdf.setAttemptRecovery(true);
        pdf.processFile(path.c_str(), source.file.get(), false);
        stripDocumentInformation(pdf);
    });
    if (err) return fail(wrap("read PDF", *err));
    return serialise(pdf, source.size);
}

// Removes the destination on failure: this call created it.
Status writeOutput(const std::string& destination, std::string_view bytes, mode_t mode) {
    auto fd = createExclusive(destination, mode);
    if (!fd) return wrap("create output", fd.error());
    Status err = writeAll(*fd, bytes, destination);
    if (!err) err = syncAndClose(*fd, destination);
    if (!err) return std::nullopt;
    *fd = FileDescriptor();
    ::unlink(destination.c_str());
    return wrap("write cleaned PDF", *err);
}

// Finds "N G obj" at the start of the span and returns the offset after it.
std::optional<std::size_t> bodyStart(std::string_view bytes, const PDFObjectSpan& span) {
    auto digits = [&](std::size_t& i) {
        std::size_t from = i;
        while (i < span.end && bytes[i] >= '0' && bytes[i] <= '9') ++i;
        return bytes.substr(from, i - from);
    };
    auto blanks = [&](std::size_t& i) {
        std::size_t from = i;
        while (i < span.end && (bytes[i] == ' ' || bytes[i] == '\n' || bytes[i] == '\r')) ++i;
        return i > from;
    };
    std::size_t i = span.begin;
    if (digits(i) != std::to_string(span.number) || !blanks(i) || digits(i).empty() || !blanks(i)) return std::nullopt;
    if (bytes.substr(i, std::min<std::size_t>(3, span.end - i)) != "obj") return std::nullopt;
    return i + 3;
}

bool isPDFWhiteSpace(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\v' || c == '\0';
}

}  // namespace

Status cleanPDF(const std::string& source, const std::string& destination) {
    auto opened = openSource(source);
    if (!opened) return wrap("open PDF", opened.error());
    auto bytes = cleanedBytes(source, *opened);
    opened->file.reset();
    if (!bytes) return bytes.error();
    return writeOutput(destination, *bytes, opened->mode);
}

Result<std::string> wipePDFInfoDict(std::string data, std::span<const PDFObjectSpan> looseObjects) {
    for (const auto& span : looseObjects) {
        std::optional<std::size_t> start;
        if (span.begin < span.end && span.end <= data.size()) start = bodyStart(data, span);
        auto stop = start ? std::string_view(data).substr(0, span.end).rfind("endobj") : std::string_view::npos;
        if (!start || stop == std::string_view::npos || stop < *start)
            return fail(fmt::format("object {} not found at offset {}", span.number, span.begin));
        std::string_view body(data.data() + *start, stop - *start);
        if (!looksLikeInfoDict(body)) continue;
        if (body.size() < kBlankBody.size())
            return fail(fmt::format("info dict body too short ({} < {})", body.size(), kBlankBody.size()));
        auto first = data.begin() + static_cast<std::ptrdiff_t>(*start);
        std::fill(std::copy(kBlankBody.begin(), kBlankBody.end(), first), first + static_cast<std::ptrdiff_t>(body.size()), ' ');
    }
    return data;
}

bool looksLikeInfoDict(std::string_view body) {
    while (!body.empty() && isPDFWhiteSpace(body.front())) body.remove_prefix(1);
    while (!body.empty() && isPDFWhiteSpace(body.back())) body.remove_suffix(1);
    if (!body.starts_with("<<")) return false;
    for (auto at = body.find('/'); at != std::string_view::npos; at = body.find('/', at + 1))
        for (auto marker : kInfoMarkers)
            if (body.substr(at).starts_with(marker)) return true;
    return false;
}

mode_t sourceFileMode(const std::string& path) {
    auto info = statPath(path);
    return info ? permissionsOrDefault(info->mode) : 0644;
}

}  // namespace blandify
