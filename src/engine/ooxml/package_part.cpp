/*
 * Reads a package part, whole or in pieces, from either a ZIP entry or bytes already in memory.
 */
#include "engine/ooxml/package_part.hpp"

#include <algorithm>
#include <cstring>

#include "engine/ooxml/entries.hpp"

namespace blandify {

Result<std::size_t> PartReader::operator()(std::span<char> buffer) {
    if (auto* reader = std::get_if<ZipEntryReader>(&source_)) return reader->read(buffer);
    // A reference, so remove_prefix moves the stored view on: 10 bytes through an 8-byte buffer
    // give 8, then 2, then 0.
    auto& rest = std::get<std::string_view>(source_);
    const std::size_t n = std::min(buffer.size(), rest.size());
    if (n > 0) std::memcpy(buffer.data(), rest.data(), n);
    rest.remove_prefix(n);
    return n;
}

Result<std::string> PackagePart::read() const {
    if (entry_) return readZipFile(*archive_, *entry_);
    return std::string(bytes_);
}

Result<PartReader> PackagePart::open() const {
    if (!entry_) return PartReader(bytes_);
    auto reader = archive_->open(*entry_);
    if (!reader) return fail(reader.error());
    return PartReader(std::move(*reader));
}

}  // namespace blandify
