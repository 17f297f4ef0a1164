// The one boundary between the PDF engine and QPDF: how a PDF reaches it,
// and how whatever it throws becomes an error value.
//
// A source is opened like every other file (openForRead: close-on-exec, and
// a FIFO or a device refused before anything blocks on it) and handed to
// QPDF as a stream over that descriptor. QPDF never learns the path: it
// describes its input as kQPDFInputName, and the file name in its exceptions
// is dropped, so no fault text carries a file or folder name whose words
// could steer the advice. Inspection and cleaning word one fault alike.
//
//   auto source = openPDFSource("in.pdf");  // or "open in.pdf: permission denied"
//   QPDF pdf;
//   auto fault = runQPDF([&] { pdf.processFile(kQPDFInputName, source->file.get(), false); });
//   // fault->error.text() == "malformed PDF (unable to find trailer dictionary while recovering damaged file)"
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "util/error.hpp"

namespace blandify {

// How QPDF is told to describe its input in its own messages.
inline constexpr const char* kQPDFInputName = "PDF";

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

struct PDFSource {
    std::unique_ptr<FILE, FileCloser> file;
    mode_t mode = 0644;      // the file's permission bits, 0644 when it has none
    bool directory = false;  // opens, but reading it fails without a reason QPDF would tell
};

// Opens path for QPDF through openForRead. Errors are openForRead's: "open
// <path>: <reason>", "open <path>: not a regular file".
Result<PDFSource> openPDFSource(const std::string& path);

struct QPDFFault {
    enum class Kind {
        Password,    // a user password is needed
        Encryption,  // the encryption itself is what QPDF could not handle
        Malformed,   // anything else: structure, exhausted memory, a read error
    };
    Kind kind = Kind::Malformed;
    // "encrypted PDF needs a password", "unsupported encryption (<fault>)",
    // or "malformed PDF (<fault>)"; <fault> is QPDF's description without
    // the file name, "out of memory", or "unknown fault".
    Error error;
};

// The exception being handled, in our words. Call only inside a catch block.
QPDFFault currentQPDFFault();

// Runs one QPDF step; nothing it throws gets past here.
template <typename Step>
std::optional<QPDFFault> runQPDF(Step&& step) {
    try {
        step();
        return std::nullopt;
    } catch (...) {
        return currentQPDFFault();
    }
}

}  // namespace blandify
