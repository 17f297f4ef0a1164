// The ZIP container: a reader and a writer over zlib, made for packages that
// may be damaged or hostile.
//
// Reading never trusts a number from the file. Offsets, sizes and counts are
// checked against the file and against each other before they are used
// (overflow-safe), memory is bounded by the size of the central directory
// and a cap on the number of entries, and an entry's data is streamed: an
// entry that inflates past its declared size fails as soon as it does ("zip:
// not a valid zip file"), one that ends early fails with "unexpected EOF",
// and a CRC-32 that differs fails at the end ("zip: checksum error"). Only
// Store (0) and Deflate (8) are read; any other method and encrypted entries
// fail with "zip: unsupported compression algorithm". A file that is not a
// ZIP archive fails with "zip: not a valid zip file" (with a plain
// explanation for encrypted or legacy Office files).
//
// Writing goes into a descriptor that the caller created and still owns. Each
// entry's local header is completed in place once its data is written, so no
// data descriptors are needed and nothing is held whole in memory; Zip64
// records are added when sizes, offsets or counts need them.
//
// The layer keeps no state of its own between archives: what is learnt about
// entries' content lives in a ZipMemo the caller owns and opens archives
// with, one per call into the engine.
//
// zip_read.hpp, zip_verify.hpp, zip_write.hpp and zip_memo.hpp hold the
// declarations by aspect; callers include this header.
//
//   ZipMemo memo;
//   auto archive = ZipArchive::open("in.docx", memo);
//   if (!archive) return archive.error();
//   ZipWriter writer(out, "out.docx");
//   for (const ZipEntry& e : archive->entries()) {
//       auto verified = verifyZipEntry(*archive, e, limit);   // inflates, checks size and CRC
//       if (!verified) return verified.error();
//       if (auto err = writer.copyVerified(headerFrom(e), *archive, *verified)) return *err;
//   }
//   if (auto err = writer.close()) return *err;
#pragma once

#include "engine/ooxml/zip_memo.hpp"
#include "engine/ooxml/zip_read.hpp"
#include "engine/ooxml/zip_verify.hpp"
#include "engine/ooxml/zip_write.hpp"
