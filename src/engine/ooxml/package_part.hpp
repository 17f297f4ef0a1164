// One part of an Office package as the readers and scans see it: an entry
// stored in an archive, or the bytes a clean would store under a name, held
// in memory and never written.
//
// The second kind lets a forecast of a clean judge the package it would
// write with the very code that judges a written package, without writing
// it. Both kinds give the same answers for the same content.
//
//   PackagePart stored(archive, entry);                   // read from the archive when asked
//   PackagePart held("word/document.xml", scrubbedText);  // scrubbedText must outlive it
//   auto bytes = held.read();
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "engine/ooxml/zip.hpp"
#include "util/error.hpp"

namespace blandify {

// A stream of one part's content: fills the buffer's front and returns the
// count, 0 at the end, or the reader's error.
class PartReader {
public:
    explicit PartReader(ZipEntryReader reader) : source_(std::move(reader)) {}
    explicit PartReader(std::string_view bytes) : source_(bytes) {}

    Result<std::size_t> operator()(std::span<char> buffer);

private:
    std::variant<ZipEntryReader, std::string_view> source_;
};

class PackagePart {
public:
    // A stored entry; archive and entry must outlive the part.
    PackagePart(const ZipArchive& archive, const ZipEntry& entry)
        : name_(entry.name), archive_(&archive), entry_(&entry) {}
    // Bytes held in memory under name; both must outlive the part.
    PackagePart(std::string_view name, std::string_view bytes) : name_(name), bytes_(bytes) {}

    std::string_view name() const { return name_; }
    // The declared size of a stored entry, the length of held bytes.
    std::uint64_t size() const { return entry_ ? entry_->uncompressedSize : bytes_.size(); }

    // The stored entry, or null for held bytes.
    const ZipArchive* archive() const { return archive_; }
    const ZipEntry* stored() const { return entry_; }
    // The held bytes; empty for a stored entry.
    std::string_view heldBytes() const { return bytes_; }

    // The whole content. A stored entry is read as readZipFile reads it
    // (partReadLimit, its errors unchanged); held bytes are copied.
    Result<std::string> read() const;
    // A stream of the content; a stored entry's open error unchanged.
    Result<PartReader> open() const;

private:
    std::string_view name_;
    const ZipArchive* archive_ = nullptr;
    const ZipEntry* entry_ = nullptr;
    std::string_view bytes_;
};

}  // namespace blandify
