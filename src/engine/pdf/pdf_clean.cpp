#include "engine/pdf/pdf_clean.hpp"

#include <fmt/format.h>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFCryptoImpl.hh>
#include <qpdf/QPDFCryptoProvider.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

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

#include "engine/pdf/qpdf_boundary.hpp"
#include "engine/pdf/qpdf_quiet.hpp"
#include "util/files.hpp"
#include "util/temp_files.hpp"
#include "util/text.hpp"

namespace blandify {
namespace {

constexpr std::string_view kInfoMarkers[] = {"/Producer", "/Creator", "/CreationDate", "/ModDate",
                                             "/Title",    "/Author",  "/Subject",      "/Keywords"};
constexpr std::string_view kBlankBody = "\n<<>>\n";

// --- The exception boundary -------------------------------------------------

// Runs one QPDF step in our words (qpdf_boundary.hpp). The words matter:
// callers tell a protected file ("encrypt") from one whose structure cannot
// be rewritten ("malformed").
template <typename Step>
Status guarded(Step&& step) {
    if (auto fault = runQPDF(std::forward<Step>(step))) return fault->error;
    return std::nullopt;
}

// --- Reading and editing ----------------------------------------------------

// Keys that no document-information dictionary has and the structure of a
// document does (catalog, page tree, pages, outline items, annotations).
bool playsStructuralRole(QPDFObjectHandle object) {
    for (const char* key : {"/Type", "/Pages", "/Kids", "/Parent"})
        if (object.hasKey(key)) return true;
    return false;
}

// The old Info object is emptied where it is, since anything else in the
// document that refers to it (a catalog or page key) would still carry it
// into the copy. When a damaged or hostile file names a structural object as
// its Info, that object loses only the identity keys and keeps its role.
void emptyInfoObject(QPDFObjectHandle info) {
    if (!info.isDictionary()) return;
    if (!playsStructuralRole(info)) {
        for (const auto& key : info.getKeys()) info.removeKey(key);
        return;
    }
    for (const char* key : {"/Title", "/Author", "/Subject", "/Keywords", "/Creator", "/Producer", "/CreationDate",
                            "/ModDate", "/Trapped"})
        info.removeKey(key);
}

// Objects load lazily, so damage may throw from here as well.
void stripDocumentInformation(QPDF& pdf) {
    auto trailer = pdf.getTrailer();
    // The trailer gets a fresh empty dictionary, so that the Info dictionary
    // holds no key even when the old object kept its structural ones; an old
    // object nothing else refers to is no longer written at all.
    if (trailer.hasKey("/Info")) {
        emptyInfoObject(trailer.getKey("/Info"));
        trailer.replaceKey("/Info", pdf.makeIndirectObject(QPDFObjectHandle::newDictionary()));
    }
    // The source's document ID would link every copy to it; without one the
    // writer derives both elements from the bytes it writes. An encrypted
    // file keeps its ID: the first element is part of its key.
    if (!pdf.isEncrypted()) trailer.removeKey("/ID");
    auto catalog = pdf.getRoot();  // throws when there is none: nothing could be written
    // Replacing the XMP stream by null removes it wherever else it is used
    // too; QPDF then leaves out every key that refers to it.
    auto metadata = catalog.getKey("/Metadata");
    if (metadata.isIndirect()) pdf.replaceObject(metadata.getObjGen(), QPDFObjectHandle::newNull());
    for (const char* key : {"/Metadata", "/PieceInfo", "/Perms"}) catalog.removeKey(key);
}

// The writer copies the trailer's keys and puts the real object count only
// under a /Size that is already there. A trailer QPDF rebuilt from a damaged
// file, or one written without the key, has none; readers need it to size
// the cross-reference table, so the key is added (its value is the writer's).
void keepTrailerSize(QPDF& pdf) {
    auto trailer = pdf.getTrailer();
    if (!trailer.hasKey("/Size")) trailer.replaceKey("/Size", QPDFObjectHandle::newInteger(0));
}

// --- Which written objects play no role in the document ----------------------

std::uint64_t keyOf(QPDFObjGen og) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(og.getObj())) << 32) |
           static_cast<std::uint32_t>(og.getGen());
}

// Removes /Metadata, /PieceInfo and pdfTeX's private /PTEX.* keys from every
// dictionary and stream the trailer reaches: pages, image and form XObjects
// however deeply nested in resources, annotation appearances, fonts, colour
// profiles. None changes what a page shows. pdfTeX and LuaTeX put on the
// form made of each included PDF figure the figure's file name (often an
// absolute home path), its page number and its information dictionary; no
// viewer reads them, so the keys go rather than being blanked, and the
// figure's information dictionary is then no longer written at all. A metadata stream is replaced by null, as the catalog's
// is, so that no other key carries it into the copy; one the document also
// uses as something else (a hostile file may name a page's content as its
// metadata) keeps that role and loses only the keys. The encryption
// dictionary is QPDF's to write. Iterative, and each object is seen once:
// hostile files nest deeply and refer in circles.
void stripObjectMetadata(QPDF& pdf) {
    std::unordered_set<std::uint64_t> seen;
    std::unordered_set<std::uint64_t> usedOtherwise;
    std::vector<QPDFObjectHandle> metadata;
    std::vector<QPDFObjectHandle> pending;
    for (auto item : pdf.getTrailer().ditems())
        if (item.first != "/Encrypt") pending.push_back(item.second);
    auto follow = [&](QPDFObjectHandle value) {
        if (value.isIndirect()) usedOtherwise.insert(keyOf(value.getObjGen()));
        pending.push_back(std::move(value));
    };
    while (!pending.empty()) {
        auto object = std::move(pending.back());
        pending.pop_back();
        if (object.isIndirect() && !seen.insert(keyOf(object.getObjGen())).second) continue;
        if (object.isArray()) {
            for (auto item : object.aitems()) follow(item);
            continue;
        }
        auto dictionary = object.isStream() ? object.getDict() : object;
        if (!dictionary.isDictionary()) continue;
        dictionary.removeKey("/PieceInfo");
        for (const auto& key : dictionary.getKeys())
            if (key.starts_with("/PTEX.")) dictionary.removeKey(key);
        if (dictionary.hasKey("/Metadata")) {
            auto value = dictionary.getKey("/Metadata");
            if (value.isStream()) metadata.push_back(value);
            dictionary.removeKey("/Metadata");
        }
        for (auto item : dictionary.ditems()) follow(item.second);
    }
    for (auto& stream : metadata)
        if (!usedOtherwise.contains(keyOf(stream.getObjGen())))
            pdf.replaceObject(stream.getObjGen(), QPDFObjectHandle::newNull());
}

// The key under which a dictionary refers to an information dictionary (the
// one pdfTeX keeps for a figure, /PTEX.InfoDict, is gone before this walk).
bool isInfoKey(const std::string& key) { return key == "/Info"; }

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

// The offset after "startxref" in the tail of a classic file that starts
// at byte base of the file.
std::optional<std::size_t> xrefOffset(std::string_view bytes, std::size_t base) {
    auto at = bytes.rfind("startxref");
    if (at == std::string_view::npos) return std::nullopt;
    std::size_t i = at + 9;
    while (i < bytes.size() && (bytes[i] == '\r' || bytes[i] == '\n' || bytes[i] == ' ')) ++i;
    std::size_t value = 0;
    std::size_t digits = 0;
    for (; i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9' && digits < 18; ++i, ++digits)
        value = value * 10 + static_cast<std::size_t>(bytes[i] - '0');
    if (digits == 0 || value >= base + at) return std::nullopt;
    return value;
}

// Where the writer put the loose objects; each ends where the next object or
// the cross-reference table (at xref) begins.
std::vector<PDFObjectSpan> looseSpans(const std::vector<QPDFObjGen>& loose, QPDFWriter& writer, std::size_t xref) {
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
        spans.push_back({number, found->second, next == starts.end() ? xref : *next});
    }
    return spans;
}

// --- Writing ----------------------------------------------------------------

// Gathers QPDF's many small writes into large ones on the destination. It
// never throws: QPDF finishes pipelines from destructors. After a failed
// write it keeps the platform's text and drops the rest.
class DescriptorSink : public Pipeline {
public:
    DescriptorSink(const FileDescriptor& fd, const std::string& path)
        : Pipeline("cleaned PDF", nullptr), fd_(fd), path_(path) {
        buffer_.reserve(kChunk);
    }
    void write(unsigned char const* data, size_t length) override {
        while (length > 0 && !error_) {
            auto n = std::min(length, kChunk - buffer_.size());
            buffer_.append(reinterpret_cast<const char*>(data), n);
            data += n;
            length -= n;
            if (buffer_.size() == kChunk) flush();
        }
    }
    void finish() override { flush(); }
    const Status& error() const { return error_; }
    std::size_t size() const { return flushed_ + buffer_.size(); }

private:
    static constexpr std::size_t kChunk = std::size_t{1} << 20;
    void flush() {
        if (buffer_.empty() || error_) return;
        error_ = writeAll(fd_, buffer_, path_);
        if (!error_) flushed_ += buffer_.size();
        buffer_.clear();
    }
    const FileDescriptor& fd_;
    std::string path_;
    std::string buffer_;
    std::size_t flushed_ = 0;
    Status error_;
};

// The written file through a descriptor of its own (ours is write-only),
// refused if another file has taken its name meanwhile.
Result<FileDescriptor> reopen(const FileDescriptor& written, const std::string& path) {
    auto fd = openForRead(path);
    if (!fd) return fail(fd.error());
    auto ours = identityOf(written, path);
    auto found = identityOf(*fd, path);
    if (!ours || !found || *ours != *found)
        return fail(atPath("reopen", path, Error("file was replaced while being written")));
    return fd;
}

Result<std::string> readSpan(const FileDescriptor& fd, std::size_t begin, std::size_t end, const std::string& path) {
    std::string bytes(end - begin, '\0');
    auto n = readAt(fd, bytes, static_cast<std::int64_t>(begin), path);
    if (!n) return fail(n.error());
    if (*n != bytes.size()) return fail(atPath("read", path, Error("unexpected EOF")));
    return bytes;
}

// The byte pass, on the written file: reads each loose object back and
// writes it again only when its body was blanked. Tells whether it did.
Result<bool> scrubWritten(const std::vector<QPDFObjGen>& loose, QPDFWriter& writer, const FileDescriptor& out,
                          const std::string& path, std::size_t size) {
    auto in = reopen(out, path);
    if (!in) return fail(in.error());
    std::size_t tailStart = size - std::min<std::size_t>(size, 1024);
    auto tail = readSpan(*in, tailStart, size, path);
    if (!tail) return fail(tail.error());
    auto xref = xrefOffset(*tail, tailStart);
    if (!xref) return fail("cross-reference table not found");
    bool changed = false;
    for (const auto& span : looseSpans(loose, writer, *xref)) {
        if (span.end > size || span.begin >= span.end)
            return fail(fmt::format("object {} not found at the start of its span", span.number));
        auto bytes = readSpan(*in, span.begin, span.end, path);
        if (!bytes) return fail(bytes.error());
        const PDFObjectSpan local{span.number, 0, bytes->size()};
        auto wiped = wipePDFInfoDict(*bytes, std::span(&local, 1));
        if (!wiped) return fail(wiped.error());
        if (*wiped == *bytes) continue;
        if (auto err = writeAt(out, *wiped, span.begin, path)) return fail(*err);
        changed = true;
    }
    return changed;
}

// The document ID as QPDF derives it when asked to: the MD5 of the hex MD5
// of every byte before the ID's first element, followed by " QPDF " (and
// the Info dictionary's strings, of which a cleaned file has none). Written
// as <first><second>, both the same for a file that had no ID before.
constexpr std::string_view kIDMarker = "/ID [<";
constexpr std::size_t kIDHexSize = 32;

std::string md5Hex(QPDFCryptoImpl& md5) {
    QPDFCryptoImpl::MD5_Digest digest;
    md5.MD5_finalize();
    md5.MD5_digest(digest);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char b : digest) hex += {kHex[b >> 4], kHex[b & 15]};
    return hex;
}

// After the byte pass has changed the written file, its ID (a digest of
// the bytes before the pass) is made again from the final bytes, in place:
// a copy must never carry a digest of what the pass removed, and two
// sources that differ only there must give the same copy.
Status refreshDocumentID(const FileDescriptor& out, const std::string& path, std::size_t size) {
    auto in = reopen(out, path);
    if (!in) return in.error();
    std::size_t tailStart = size - std::min<std::size_t>(size, 1024);
    auto tail = readSpan(*in, tailStart, size, path);
    if (!tail) return tail.error();
    auto marker = tail->rfind(kIDMarker);
    const std::size_t idSize = 2 * kIDHexSize + 3;  // "<hex><hex" after the marker, then ">"
    if (marker == std::string::npos || tail->size() - marker < kIDMarker.size() + idSize ||
        tail->compare(marker + kIDMarker.size() + kIDHexSize, 2, "><") != 0)
        return Error("document ID not found in the trailer");
    const std::size_t hashed = tailStart + marker + kIDMarker.size() - 1;  // up to "[", not its "<"
    auto md5 = QPDFCryptoProvider::getImpl();
    md5->MD5_init();
    constexpr std::size_t kChunk = std::size_t{1} << 20;
    for (std::size_t at = 0; at < hashed; at += kChunk) {
        auto bytes = readSpan(*in, at, std::min(hashed, at + kChunk), path);
        if (!bytes) return bytes.error();
        md5->MD5_update(reinterpret_cast<const unsigned char*>(bytes->data()), bytes->size());
    }
    const std::string seed = md5Hex(*md5) + " QPDF ";
    md5->MD5_init();
    md5->MD5_update(reinterpret_cast<const unsigned char*>(seed.data()), seed.size());
    const std::string id = md5Hex(*md5);
    return writeAt(out, id + "><" + id, hashed + 1, path);
}

// The pages QPDF finds in the written file, read through a descriptor of
// its own.
Result<std::size_t> writtenPages(const FileDescriptor& out, const std::string& path) {
    auto fd = reopen(out, path);
    if (!fd) return fail(fd.error());
    std::unique_ptr<FILE, FileCloser> file(::fdopen(fd->get(), "rb"));
    if (!file) return fail(osError("open", path, errno));
    fd->release();
    QPDF written;
    silenceQPDF(written);
    std::size_t pages = 0;
    auto err = guarded([&] {
        written.processFile("cleaned PDF", file.get(), false);
        pages = written.getAllPages().size();
    });
    if (err) return fail(*err);
    return pages;
}

// Recovery can read a damaged file without its page tree (a catalog that
// lost /Pages): the copy would be a valid PDF showing nothing, and in
// overwrite mode it would replace the document. The source is counted as
// QPDF read it, only after writing, so that counting cannot change what is
// written.
Status checkPagesKept(QPDF& pdf, const FileDescriptor& out, const std::string& path) {
    std::size_t source = 0;
    if (auto err = guarded([&] { source = pdf.getAllPages().size(); })) return err;
    auto written = writtenPages(out, path);
    if (!written) return written.error();
    if (*written == 0) return Error("malformed PDF (no page could be read)");
    if (*written < source)
        return Error(fmt::format("malformed PDF ({} of {} pages could be read back)", *written, source));
    return std::nullopt;
}

// Serialises the model into out, then runs the byte pass over what was
// written. Errors come wrapped in their step's context.
Status writeCleaned(QPDF& pdf, const FileDescriptor& out, const std::string& path) {
    DescriptorSink sink(out, path);
    QPDFWriter writer(pdf);
    auto err = guarded([&] {
        writer.setOutputPipeline(&sink);
        writer.setObjectStreamMode(qpdf_o_disable);  // with it, a classic xref table
        writer.setStreamDataMode(qpdf_s_preserve);
        // QPDF cannot derive the ID from the content of a file it encrypts.
        writer.setDeterministicID(!pdf.isEncrypted());
        writer.write();
    });
    sink.finish();  // in case QPDF stopped before finishing its pipelines
    if (sink.error()) err = sink.error();
    // QPDF seals an encrypted file again with what it read of the encryption
    // dictionary; after any repair, that guess can leave every stream
    // unreadable, so such a file is not rewritten.
    if (!err && pdf.isEncrypted() && pdf.anyWarnings())
        err = Error("malformed PDF (damage in a password-protected file; it cannot be sealed again safely)");
    if (err) return wrap("write cleaned PDF", *err);
    std::vector<QPDFObjGen> loose;
    if (auto walk = guarded([&] { loose = looseObjects(pdf); })) return wrap("scrub PDF info dictionary", *walk);
    auto scrubbed = scrubWritten(loose, writer, out, path, sink.size());
    if (!scrubbed) return wrap("scrub PDF info dictionary", scrubbed.error());
    if (*scrubbed && !pdf.isEncrypted()) {
        if (auto id = refreshDocumentID(out, path, sink.size())) return wrap("scrub PDF info dictionary", *id);
    }
    if (auto pages = checkPagesKept(pdf, out, path)) return wrap("validate cleaned PDF", *pages);
    return std::nullopt;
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
    auto opened = openPDFSource(source);
    // A folder fails at its first read, or at once where the platform
    // refuses it when opening (Windows): a read failure either way.
    if (!opened) return wrap(hasReason(opened.error(), EISDIR) ? "read PDF" : "open PDF", opened.error());
    if (opened->directory) return wrap("read PDF", osError("read", source, EISDIR));
    QPDF pdf;  // declared after the source, so it never outlives the file it reads
    silenceQPDF(pdf);
    auto err = guarded([&] {
        pdf.setAttemptRecovery(true);
        pdf.processFile(kQPDFInputName, opened->file.get(), false);
        stripDocumentInformation(pdf);
        stripObjectMetadata(pdf);
        keepTrailerSize(pdf);
    });
    if (err) return wrap("read PDF", *err);
    auto fd = createInFlight(destination, opened->mode);
    if (!fd) return wrap("create output", fd.error());
    // The umask has narrowed the bits given to open; the copy, and an
    // original it replaces, carries the source's own.
    if (auto chmod = setPermissions(*fd, opened->mode, destination)) err = wrap("create output", *chmod);
    if (!err) err = writeCleaned(pdf, *fd, destination);
    if (!err) {
        if (auto closed = syncAndClose(*fd, destination)) err = wrap("write cleaned PDF", *closed);
    }
    if (!err) return std::nullopt;
    *fd = FileDescriptor();
    static_cast<void>(removeFile(destination));  // this call created it
    return err;
}

Result<std::string> wipePDFInfoDict(std::string data, std::span<const PDFObjectSpan> looseObjects) {
    for (const auto& span : looseObjects) {
        std::optional<std::size_t> start;
        if (span.begin < span.end && span.end <= data.size()) start = bodyStart(data, span);
        auto stop = start ? std::string_view(data).substr(0, span.end).rfind("endobj") : std::string_view::npos;
        if (!start || stop == std::string_view::npos || stop < *start)
            return fail(fmt::format("object {} not found at the start of its span", span.number));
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

}  // namespace blandify
