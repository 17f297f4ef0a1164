#include "engine/pdf/qpdf_boundary.hpp"

#include <fmt/format.h>
#include <qpdf/QPDFExc.hh>

#include <cerrno>
#include <exception>
#include <new>

#include "util/files.hpp"
#include "util/text.hpp"

namespace blandify {
namespace {

// QPDF's description of a fault without the input's name it starts with.
std::string withoutFileName(const QPDFExc& e) {
    return QPDFExc(e.getErrorCode(), "", e.getObject(), e.getFilePosition(), e.getMessageDetail()).what();
}

QPDFFault malformed(std::string_view fault) {
    return {QPDFFault::Kind::Malformed, Error(fmt::format("malformed PDF ({})", fault))};
}

QPDFFault fromQPDF(const QPDFExc& e) {
    const auto fault = withoutFileName(e);
    if (e.getErrorCode() == qpdf_e_password)
        return {QPDFFault::Kind::Password, Error("encrypted PDF needs a password")};
    // Opening is where QPDF reads the encryption dictionary; whatever it
    // cannot make of it stops the file as surely as a password would.
    if (!contains(asciiLower(fault), "encrypt")) return malformed(fault);
    if (e.getErrorCode() == qpdf_e_unsupported)
        return {QPDFFault::Kind::Encryption, Error(fmt::format("unsupported encryption ({})", fault))};
    return {QPDFFault::Kind::Encryption, malformed(fault).error};
}

}  // namespace

Result<PDFSource> openPDFSource(const std::string& path) {
    auto fd = openForRead(path);
    if (!fd) return fail(fd.error());
    PDFSource source;
    if (auto info = statDescriptor(*fd, path)) {
        source.mode = info->mode & 0777;
        if (source.mode == 0) source.mode = 0644;
        source.directory = info->isDirectory();
    }
    FILE* file = ::fdopen(fd->get(), "rb");
    if (!file) return fail(osError("open", path, errno));
    fd->release();
    source.file.reset(file);
    return source;
}

QPDFFault currentQPDFFault() {
    try {
        throw;
    } catch (const QPDFExc& e) {
        return fromQPDF(e);
    } catch (const std::bad_alloc&) {
        return malformed("out of memory");
    } catch (const std::exception& e) {
        return malformed(e.what());
    } catch (...) {
        return malformed("unknown fault");
    }
}

}  // namespace blandify
