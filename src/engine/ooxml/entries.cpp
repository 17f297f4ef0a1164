/*
 * Refuses dangerous entry names and bounds sizes before any package data is read or written. Name
 * checks go from the whole string down to its segments, and both functions that add to an archive
 * start with them. Reading uses a buffer one byte larger than the declared size, so an entry that
 * yields too much is caught and not cut short. A Status that holds a value is an error and an
 * empty one is success, so a true test on it is the failure path. No state is kept between calls.
 */
#include "engine/ooxml/entries.hpp"

#include <array>
#include <span>

#include "util/files.hpp"
#include "util/paths.hpp"
#include "util/text.hpp"

namespace blandify {

namespace {

constexpr std::array<std::string_view, 22> reservedDeviceNames = {
    "con",  "prn",  "aux",  "nul",  "com1", "com2", "com3", "com4", "com5", "com6", "com7",
    "com8", "com9", "lpt1", "lpt2", "lpt3", "lpt4", "lpt5", "lpt6", "lpt7", "lpt8", "lpt9",
};

// Neither slash is listed: '/' separates segments and '\\' is refused earlier by isCleanRelative.
constexpr std::string_view windowsReservedChars = "\"*:<>?|";

// U+202A..U+202E and U+2066..U+2069 as UTF-8.
constexpr std::array<std::string_view, 9> bidiControlCharacters = {
    "\xE2\x80\xAA", "\xE2\x80\xAB", "\xE2\x80\xAC", "\xE2\x80\xAD", "\xE2\x80\xAE",
    "\xE2\x81\xA6", "\xE2\x81\xA7", "\xE2\x81\xA8", "\xE2\x81\xA9",
};

Error unsafeEntry(std::string_view name, std::string_view reason = {}) {
    std::string msg = "invalid Office package: unsafe zip entry " + quoteText(name);
    if (!reason.empty()) {
        msg += " (";
        msg += reason;
        msg += ')';
    }
    return Error(std::move(msg));
}

bool isCleanRelative(std::string_view name) {
    if (name.empty() || name.find('\\') != std::string_view::npos || name.front() == '/') return false;
    const std::string cleaned = cleanPath(name, PathStyle::posix);
    // Equality refuses a name that cleaning would change, but "..", "." and "../x" can already be
    // clean, so they need tests of their own.
    return cleaned == name && cleaned != "." && cleaned != ".." && !startsWith(cleaned, "../");
}

// The part of a lower-cased segment Windows matches against device names:
// the text before the last dot, unless the only dot is the first character.
bool isReservedDeviceName(std::string_view segment) {
    const std::string lower = toLower(segment);
    std::string_view base = lower;
    const auto dot = base.rfind('.');
    // "Con.xml" is reduced to "con" and matches, while ".con" keeps its dot and does not.
    if (dot != std::string_view::npos && dot > 0) base = base.substr(0, dot);
    for (std::string_view reserved : reservedDeviceNames)
        if (base == reserved) return true;
    return false;
}

}  // namespace

Error partTooLarge(std::string_view name) {
    return Error("Office package part " + std::string(name) + " is too large");
}

Status validateZipEntryName(std::string_view name) {
    if (!isCleanRelative(name)) return unsafeEntry(name);
    for (char ch : name) {
        // Where char is signed, a UTF-8 byte such as 0xE2 is negative and would pass for a control
        // character without this cast.
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x20) return unsafeEntry(name, "control character");
        if (windowsReservedChars.find(ch) != std::string_view::npos)
            return unsafeEntry(name, "Windows-reserved character " + quoteChar(b));
    }
    for (std::string_view bidi : bidiControlCharacters)
        if (contains(name, bidi)) return unsafeEntry(name, "bidi/RTL-override character");
    std::size_t start = 0;
    // For "word/a.xml" the first pass checks "word" and moves start to 5; the second finds no
    // slash, checks "a.xml" and then leaves, so the last segment is tested too.
    for (;;) {
        const auto slash = name.find('/', start);
        const std::string_view segment = name.substr(start, slash == std::string_view::npos ? slash : slash - start);
        if (segment.empty() || segment == "." || segment == "..") return unsafeEntry(name);
        if (isReservedDeviceName(segment)) return unsafeEntry(name, "Windows reserved name");
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return std::nullopt;
}

bool isFolderRecord(const ZipArchive& archive, const ZipEntry& entry) {
    const std::string_view name = entry.name;
    if (!name.ends_with('/') || entry.uncompressedSize != 0 || entry.crc32 != 0) return false;
    // A returned error means the name is bad even without its slash, so the entry is no folder
    // record.
    if (validateZipEntryName(name.substr(0, name.size() - 1))) return false;
    if (entry.compressedSize == 0) return true;
    // Bytes are stored although none are declared; only Deflate can need bytes to express empty
    // content.
    if (entry.method != zipDeflate) return false;
    // An empty deflate stream takes a few bytes; it must take all that are
    // stored, so nothing hides behind its end.
    auto verified = verifyZipEntry(archive, entry, 0);
    return verified && verified->compressedSize() == entry.compressedSize;
}

namespace {

// Reads the whole entry into p[0, room); room is one byte more than the
// reader may ever yield, so filling it is the reader's fault.
Result<std::size_t> readInto(ZipEntryReader& reader, char* p, std::size_t room, std::string_view name) {
    std::size_t got = 0;
    for (;;) {
        // Tested before reading, so read never gets an empty span and a count of 0 can mean the
        // end. With 10 bytes declared, room is 11: ten bytes leave space for the read that returns
        // 0, an eleventh ends here.
        if (got == room) return fail(Error(std::string(zipErrFormat)));
        auto n = reader.read(std::span<char>(p + got, room - got));
        if (!n) return fail(n.error());
        if (*n == 0) return got;
        got += *n;
        if (got > partReadLimit) return fail(partTooLarge(name));
    }
}

}  // namespace

Result<std::string> readZipFile(const ZipArchive& archive, const ZipEntry& entry) {
    // This also bounds the allocation below, which is sized from the declared length.
    if (entry.uncompressedSize > partReadLimit) return fail(partTooLarge(entry.name));
    auto reader = archive.open(entry);
    if (!reader) return fail(reader.error());
    // Room for the declared size plus one byte, left unfilled until read.
    Result<std::size_t> got = 0;
    std::string data;
    // The callback returns the final string length, so it cannot report an error itself; got
    // carries the result out, and a failure leaves the string empty until it is checked.
    data.resize_and_overwrite(static_cast<std::size_t>(entry.uncompressedSize) + 1, [&](char* p, std::size_t room) {
        got = readInto(*reader, p, room, entry.name);
        return got ? *got : 0;
    });
    if (!got) return fail(got.error());
    return data;
}

Status copyZipEntry(ZipWriter& writer, const ZipArchive& archive, const ZipEntry& entry) {
    if (auto err = validateZipEntryName(entry.name)) return err;
    if (entry.uncompressedSize > partStreamLimit) return partTooLarge(entry.name);
    // Verification comes before the writer is touched, so an entry that fails it adds nothing to
    // the output.
    auto verified = verifyZipEntry(archive, entry, partStreamLimit);
    if (!verified) return verified.error();
    return writer.copyVerified(headerFrom(entry), archive, *verified);
}

Status writeZipEntry(ZipWriter& writer, std::string_view name, std::string_view data) {
    if (auto err = validateZipEntryName(name)) return err;
    ZipHeader header;
    header.name = std::string(name);
    header.method = zipDeflate;
    header.modified = fixedEntryTime;
    header.sizeHint = data.size();
    bool ascii = true;
    for (char c : name) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    // The flag tells readers the name is UTF-8. Plain ASCII needs no flag, and a name that is not
    // valid UTF-8 must not claim it.
    if (!ascii && isValidUTF8(name)) header.flags = zipFlagUTF8;
    auto out = writer.addEntry(header);
    if (!out) return out.error();
    return out->write(data);
}

}  // namespace blandify
