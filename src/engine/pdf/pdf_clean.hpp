// PDF cleaning: a rewritten copy of a PDF without its document information.
//
// cleanPDF reads the source with QPDF (recovering commonly damaged files),
// empties the old Info object where it is (every key goes, custom ones such as
// /Company too, also when something else in the document refers to it) and
// points the trailer at an empty dictionary, drops the catalog's Perms, and
// drops XMP metadata streams, PieceInfo and pdfTeX's /PTEX.* figure keys (file
// paths) wherever they hang (catalog, pages, images, forms, annotation
// appearances). It then serialises the whole document again, straight into the
// destination: plain numbered objects, a classic cross-reference table, stream
// data copied as it was (metadata inside image or font data stays). A full
// rewrite carries no earlier revision over. A last pass over the written bytes
// blanks, in place, any information dictionary left among the objects that
// play no role in the document (one an unknown trailer key keeps); outlines,
// annotations, structure elements and everything else the catalog reaches are
// never touched. The written file is read back and must show as many pages as
// QPDF read in the source. Files that open without a password keep their
// encryption as it was, and with it the first element of their document ID,
// which the key is made from. Every other copy gets a new ID derived from its
// own final bytes (as QPDF derives a deterministic one), so nothing links it
// to the source's ID and unencrypted input gives byte-identical output on
// every run.
//
//   if (auto err = cleanPDF("in.pdf", "out.pdf")) std::cerr << err->text();
//   // e.g. "read PDF: encrypted PDF needs a password"
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "util/error.hpp"
#include "util/files.hpp"

namespace blandify {

// Writes the cleaned copy of source to destination, which must not exist; it
// gets exactly the source's permission bits, whatever the umask (0644 when
// they are zero). Nothing is left
// at destination on failure, and a destination this call did not create is
// never removed; the written file is flushed to stable storage before
// success is returned. Errors, by step:
//   "open PDF: open <path>: <reason>"
//   "read PDF: encrypted PDF needs a password"
//   "read PDF: unsupported encryption (<reason>)"
//   "read PDF: malformed PDF (<reason>)"  structure QPDF cannot rewrite,
//       worded as inspectPDF words the same fault (qpdf_boundary.hpp)
//   "create output: open <path>: <reason>" (or "chmod <path>: <reason>")
//   "write cleaned PDF: malformed PDF (<reason>)", also for an encrypted
//       file that needed repairs, or a platform write error
//   "scrub PDF info dictionary: <reason>", also "... document ID not found
//       in the trailer" when the ID cannot be written again after blanking
//   "validate cleaned PDF: malformed PDF (no page could be read)", or
//       "... (<n> of <m> pages could be read back)" when the written file
//       has no page or fewer than QPDF read in the source
Status cleanPDF(const std::string& source, const std::string& destination);

// One object of a serialised PDF: bytes [begin, end) hold "N G obj ... endobj"
// (and whatever separates it from the next object or the xref table).
struct PDFObjectSpan {
    int number = 0;
    std::size_t begin = 0;
    std::size_t end = 0;
};

// Blanks, in data, the body of each listed object that looksLikeInfoDict: its
// first six bytes become "\n<<>>\n", the rest spaces, so the length and every
// offset stay as they were. Only objects that play no other role in the
// document may be listed; all other bytes are left alone. Errors: "info dict
// body too short (<length> < 6)", or "object <n> not found at the start of
// its span" when a span does not hold that object.
Result<std::string> wipePDFInfoDict(std::string data, std::span<const PDFObjectSpan> looseObjects);

// True when the body, white space trimmed, starts with "<<" and contains one
// of /Producer, /Creator, /CreationDate, /ModDate, /Title, /Author, /Subject,
// /Keywords anywhere (a plain byte search).
bool looksLikeInfoDict(std::string_view body);


}  // namespace blandify
