// What a PDF says about people beyond its document information, and that a
// clean leaves in place because removing it would change the document: the
// authors of its comments (a viewer shows them beside each comment), XFA
// form data (the form itself, with whatever metadata its producer put in
// it), a signature (its value names the signer; the clean breaks it but
// cannot take it out without changing the form), and the document ID an
// encrypted file must keep. Found on a source for the preview and on the
// written copy for the result, so that neither reads as clean while these
// remain. Never changes the file and never prints.
//
//   auto warnings = pdfResidualWarnings("reviewed.pdf");
//   // {"Comments by 2 people remain in this PDF: Ana Example, Ben Example."}
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "util/error.hpp"

namespace blandify {

struct PDFResidue {
    // Distinct /T values of markup annotations (notes, highlights, stamps,
    // ink and the like; never links, widgets or popups), in page order,
    // trimmed, empty ones left out.
    std::vector<std::string> commentAuthors;
    bool xfa = false;  // the AcroForm dictionary has /XFA
    bool signedForm = false;  // a signature field holds a value
    std::vector<std::string> signers;  // distinct /Name values of those signatures
    bool encrypted = false;
};

// Reads the PDF at path as inspection does (the same opening and the same
// errors: "parse PDF: ..."), following each page's annotations and the
// AcroForm field tree; loops and repeats are followed once.
Result<PDFResidue> findPDFResidue(const std::string& path);

// One sentence per finding, in the order of PDFResidue's members; names are
// cut to kResidueNameLimit characters and escaped for a terminal, and at
// most kResidueNamesShown are named, the rest counted.
std::vector<std::string> pdfResidualWarnings(const PDFResidue& residue);

// The warnings for the PDF at path; empty when it cannot be read (its
// inspection says why).
std::vector<std::string> pdfResidualWarnings(const std::string& path);

inline constexpr std::size_t kResidueNameLimit = 40;
inline constexpr std::size_t kResidueNamesShown = 5;

}  // namespace blandify
