// The order in which a file writes the keys of one of its dictionaries.
//
// QPDF keeps a dictionary's keys sorted by name, but what a producer wrote
// first is usually what it thought most of (Company before SourceModified),
// so inspection lists an information dictionary's own keys in file order.
// The order is read from the object's bytes with QPDF's tokenizer; nothing
// here changes the file or fails: what cannot be read gives fewer keys.
//
//   dictionaryKeysInOrder("12 0 obj\n<< /Zeta (z) /Alpha [1 2] >>\nendobj")
//   // {"/Zeta", "/Alpha"}
#pragma once

#include <qpdf/QPDF.hh>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace blandify {

// The keys (with their "/", #xx escapes decoded as QPDF decodes them) of the
// dictionary at the start of text, which may be preceded by "N G obj", in
// the order written, each once. Reading stops at the dictionary's end, at
// the end of text, or at the first token that cannot belong to a
// dictionary; the keys read until then are returned. Never throws.
std::vector<std::string> dictionaryKeysInOrder(std::string_view text);

// How far into the file the bytes of one object are read for its key order.
inline constexpr std::size_t kKeyOrderWindow = 262144;

// The keys of the indirect dictionary og in pdf in file order: its bytes
// read through readAt(offset, length) (fewer bytes, or none, may come back)
// for an object stored on its own, or taken from its object stream, which
// QPDF has decoded already to read the object. Empty when the object is not
// in the cross-reference table. May throw what QPDF throws on a damaged
// object stream.
using ReadAt = std::function<std::string(std::int64_t offset, std::size_t length)>;
std::vector<std::string> indirectKeysInOrder(QPDF& pdf, QPDFObjGen og, const ReadAt& readAt);

}  // namespace blandify
