// QPDF must print nothing of its own: damage it recovers from is not worth a
// word, and what it cannot recover from reaches the user in our words.
#pragma once

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFLogger.hh>

namespace blandify {

inline void silenceQPDF(QPDF& pdf) {
    auto logger = QPDFLogger::create();
    logger->setInfo(logger->discard());
    logger->setWarn(logger->discard());
    logger->setError(logger->discard());
    pdf.setLogger(logger);
    pdf.setSuppressWarnings(true);
}

}  // namespace blandify
