/*
 * Walks the bytes of a JPEG or PNG once, front to back, and reports the metadata they carry or
 * also builds a copy without it. Scan and strip share one walk: walkImage picks the format from
 * the leading bytes, and the walkers take a StripOutput pointer that is null for a scan, so both
 * judge alike. ImageInput supplies the bytes and the offsets by which StripOutput copies ranges of
 * the source. A Status carries only read errors; a structural fault ends the walk without one, so
 * callers must check meta.complete, which finishAfterEnd alone sets.
 */
#include "engine/ooxml/image_metadata.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace blandify {

namespace {

constexpr std::size_t kWindow = 64 * 1024;

constexpr std::string_view kPngSignature("\x89PNG\r\n\x1a\n", 8);
// The explicit lengths keep the NUL bytes in the view; built from the bare literal, it would end
// at the first NUL and match too much.
constexpr std::string_view kExifId("Exif\0", 5);  // then one pad byte, then TIFF
constexpr std::string_view kExifHeader("Exif\0\0", 6);
constexpr std::string_view kIccId("ICC_PROFILE\0", 12);
constexpr std::string_view kAdobeId = "Adobe";

constexpr std::uint16_t kOrientationTag = 0x0112;
constexpr std::uint16_t kGpsDirectoryTag = 0x8825;
constexpr std::uint16_t kShortType = 3;

// The image's bytes through one window, counting what has been consumed.
// Reads never run past what read delivers.
class ImageInput {
public:
    // Keeps a reference to read, so the reader must outlive this object. The window starts
    // uninitialized; only the bytes between pos_ and end_ hold input.
    explicit ImageInput(const ImageReader& read)
        : read_(read), window_(std::make_unique_for_overwrite<char[]>(kWindow)) {}

    std::uint64_t offset() const { return offset_; }

    // Consumes up to n bytes, appending them to into when given; fewer only
    // at the end of the input.
    Result<std::uint64_t> take(std::uint64_t n, std::string* into) {
        // Loops because n may exceed the window: a PNG chunk can declare up to 2 GiB. A short
        // count is no error here, so callers compare it with what they asked for.
        std::uint64_t got = 0;
        while (got < n) {
            auto more = ensure();
            if (!more) return fail(more.error());
            if (!*more) break;
            const auto k = static_cast<std::size_t>(std::min<std::uint64_t>(n - got, end_ - pos_));
            if (into) into->append(window_.get() + pos_, k);
            advance(k);
            got += k;
        }
        return got;
    }

    // The next byte, or -1 at the end.
    Result<int> byte() {
        auto more = ensure();
        if (!more) return fail(more.error());
        if (!*more) return -1;
        // The unsigned cast keeps 0xFF as 255; as a signed char it would become -1 and read as the
        // end of the input.
        const auto b = static_cast<unsigned char>(window_[pos_]);
        advance(1);
        return b;
    }

    // Consumes up to and including the next 0xFF byte; false when the input
    // ends first.
    Result<bool> skipPastFF() {
        for (;;) {
            auto more = ensure();
            if (!more) return fail(more.error());
            if (!*more) return false;
            const char* from = window_.get() + pos_;
            const void* hit = std::memchr(from, 0xFF, end_ - pos_);
            if (!hit) {
                // No 0xFF in this window: drop what is left of it, so that the next ensure
                // refills.
                advance(end_ - pos_);
                continue;
            }
            advance(static_cast<std::size_t>(static_cast<const char*>(hit) - from) + 1);
            return true;
        }
    }

    // Consumes the rest; true when any of it is neither 0x00 nor 0xFF.
    Result<bool> drainHoldsData() {
        bool data = false;
        for (;;) {
            auto more = ensure();
            if (!more) return fail(more.error());
            if (!*more) return data;
            // The test stops at the first data byte, but the outer loop still reads to the end, so
            // a late read error is reported.
            for (std::size_t i = pos_; i < end_ && !data; ++i) {
                const auto b = static_cast<unsigned char>(window_[i]);
                data = b != 0x00 && b != 0xFF;
            }
            advance(end_ - pos_);
        }
    }

private:
    // True when a byte is ready, false at the end.
    Result<bool> ensure() {
        // Refills only once the window is used up, overwriting it from the start, so a pointer
        // into it does not survive this call. ended_ remembers the end, and the reader is not
        // asked again after returning 0.
        if (pos_ < end_) return true;
        if (ended_) return false;
        auto n = read_(std::span<char>(window_.get(), kWindow));
        if (!n) return fail(n.error());
        pos_ = 0;
        end_ = std::min(*n, kWindow);
        ended_ = end_ == 0;
        return !ended_;
    }
    void advance(std::size_t k) {
        pos_ += k;
        offset_ += k;
    }

    const ImageReader& read_;
    std::unique_ptr<char[]> window_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    std::uint64_t offset_ = 0;
    bool ended_ = false;
};

// A strip's output: ranges of the source kept, and bytes put in.
class StripOutput {
public:
    // Ranges given to keep are offsets counted by ImageInput, so source must be the same bytes
    // that the input delivers.
    explicit StripOutput(std::string_view source) : source_(source) { text_.reserve(source.size()); }
    void keep(std::uint64_t from, std::uint64_t to) {
        // An empty, reversed or out-of-range span adds nothing, which also keeps substr from
        // throwing.
        if (from < to && to <= source_.size()) text_.append(source_.substr(from, to - from));
    }
    void insert(std::string_view bytes) { text_.append(bytes); }
    std::string take() { return std::move(text_); }

private:
    std::string_view source_;
    std::string text_;
};

// No bounds check: the caller makes sure that at + 1 lies inside s. The bytes 01 12 give 0x0112 in
// big-endian order and 0x1201 in little-endian.
std::uint16_t read16(std::string_view s, std::size_t at, bool little) {
    const auto a = static_cast<unsigned char>(s[at]);
    const auto b = static_cast<unsigned char>(s[at + 1]);
    return static_cast<std::uint16_t>(little ? (b << 8) | a : (a << 8) | b);
}

std::uint32_t read32(std::string_view s, std::size_t at, bool little) {
    // hi is the half that comes first in the bytes, which in little-endian order is the low one:
    // 08 00 00 00 gives hi = 8 and lo = 0, and the swapped return yields 8.
    const std::uint32_t hi = read16(s, at, little);
    const std::uint32_t lo = read16(s, at + 2, little);
    return little ? (lo << 16) | hi : (hi << 16) | lo;
}

void put16(std::string& out, std::uint16_t v, bool little) {
    const char hi = static_cast<char>(v >> 8), lo = static_cast<char>(v & 0xFF);
    out += little ? lo : hi;
    out += little ? hi : lo;
}

void put32(std::string& out, std::uint32_t v, bool little) {
    put16(out, static_cast<std::uint16_t>(little ? v & 0xFFFF : v >> 16), little);
    put16(out, static_cast<std::uint16_t>(little ? v >> 16 : v & 0xFFFF), little);
}

// A TIFF structure holding only the orientation: the header, one directory
// with one entry, no next directory. 26 bytes.
std::string minimalTiff(bool little, std::uint16_t orientation) {
    std::string t(little ? "II" : "MM");
    put16(t, 42, little);
    // The directory starts at offset 8, right behind the header's 2 + 2 + 4 bytes.
    put32(t, 8, little);
    put16(t, 1, little);
    put16(t, kOrientationTag, little);
    put16(t, kShortType, little);
    put32(t, 1, little);
    // The value field is four bytes wide and a short fills its first two in either byte order; the
    // zero after it pads the rest.
    put16(t, orientation, little);
    put16(t, 0, little);
    put32(t, 0, little);
    return t;
}

std::string minimalExifSegment(bool little, std::uint16_t orientation) {
    const std::string tiff = minimalTiff(little, orientation);
    std::string s("\xFF\xE1", 2);
    // The length counts its own two bytes but not the marker: 2 + 6 + 26 = 34, so the segment is
    // 36 bytes long. JPEG lengths are big-endian whatever the order of the TIFF inside.
    put16(s, static_cast<std::uint16_t>(2 + kExifHeader.size() + tiff.size()), false);
    s.append(kExifHeader);
    s.append(tiff);
    return s;
}

std::string minimalExifChunk(bool little, std::uint16_t orientation) {
    std::string body("eXIf");
    body += minimalTiff(little, orientation);
    std::string c;
    // The length leaves out the four type bytes held at the front of body, while the CRC below
    // covers type and content. The total is 4 + 4 + 26 + 4 = 38 bytes.
    put32(c, static_cast<std::uint32_t>(body.size() - 4), false);
    c += body;
    const auto crc = ::crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
    put32(c, static_cast<std::uint32_t>(crc), false);
    return c;
}

// What the first directory of an EXIF TIFF structure says. Only entries
// that lie whole inside the structure are read.
struct ExifFacts {
    bool little = false;
    bool gps = false;
    std::uint16_t orientation = 1;
    // Exactly the orientation-only structure a strip would write.
    bool minimal = false;
};

ExifFacts readExif(std::string_view tiff) {
    ExifFacts f;
    if (tiff.size() < 8) return f;
    if (tiff.starts_with("II"))
        f.little = true;
    else if (!tiff.starts_with("MM"))
        return f;
    if (read16(tiff, 2, f.little) != 42) return f;
    const std::uint32_t dir = read32(tiff, 4, f.little);
    // dir is checked against the size before the subtraction, which would otherwise wrap. From
    // here on the two-byte entry count can be read.
    if (dir < 8 || dir > tiff.size() || tiff.size() - dir < 2) return f;
    // The number of whole 12-byte entries that fit, which caps a count that claims more. In the
    // 26-byte minimal structure it is (26 - 8 - 2) / 12 = 1.
    const std::size_t room = (tiff.size() - dir - 2) / 12;
    const std::size_t count = std::min<std::size_t>(read16(tiff, dir, f.little), room);
    bool orientationSeen = false;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t e = dir + 2 + 12 * i;
        const std::uint16_t tag = read16(tiff, e, f.little);
        f.gps = f.gps || tag == kGpsDirectoryTag;
        if (tag != kOrientationTag || orientationSeen) continue;
        // The first orientation entry decides even when it turns out invalid; a later one is not
        // consulted and the orientation stays 1.
        orientationSeen = true;
        const std::uint16_t v = read16(tiff, e + 8, f.little);
        if (read16(tiff, e + 2, f.little) == kShortType && read32(tiff, e + 4, f.little) >= 1 && v >= 1 && v <= 8)
            f.orientation = v;
    }
    // Compares byte for byte, so one extra entry or trailing byte makes it not minimal.
    // Orientation 1 never counts as minimal, because a strip then writes no EXIF.
    f.minimal = f.orientation != 1 && tiff == minimalTiff(f.little, f.orientation);
    return f;
}

// XMP and text chunks write GPS positions as named properties.
bool namesGpsPosition(std::string_view text) {
    return text.find("GPSLatitude") != std::string_view::npos || text.find("GPSLongitude") != std::string_view::npos;
}

// The end marker has been read: what follows it is never kept.
Status finishAfterEnd(ImageInput& in, ImageMetadata& meta) {
    // The drain comes first, so a read error leaves complete false. removable is only ever raised
    // here, keeping what the walk found earlier.
    auto data = in.drainHoldsData();
    if (!data) return data.error();
    meta.removable = meta.removable || *data;
    meta.complete = true;
    return std::nullopt;
}

// The marker byte after one or more 0xFF, or -1 at the end.
Result<int> markerAfterFF(ImageInput& in) {
    for (;;) {
        auto b = in.byte();
        // A marker may be preceded by several 0xFF fill bytes. This return also passes on a read
        // error and the -1 of the end.
        if (!b || *b != 0xFF) return b;
    }
}

// RST0 to RST7 and TEM carry no length field, so reading one after them would swallow image data.
bool isStandaloneMarker(int m) { return (m >= 0xD0 && m <= 0xD7) || m == 0x01; }
bool isAppOrComment(int m) { return (m >= 0xE0 && m <= 0xEF) || m == 0xFE; }

// A segment's declared payload length (its length field minus the field's
// own two bytes), or none when the field is cut off or too small.
Result<std::optional<std::size_t>> segmentPayloadLength(ImageInput& in) {
    // Three outcomes: an error from the reader, an empty optional for a fault in the structure, or
    // a length. The field 00 10 gives 14, and 00 02 gives a valid empty payload.
    std::string field;
    auto got = in.take(2, &field);
    if (!got) return fail(got.error());
    if (*got < 2) return std::nullopt;
    const std::size_t length = read16(field, 0, false);
    if (length < 2) return std::nullopt;
    return length - 2;
}

enum class Fate { Keep, Drop, Exif };

Fate jpegSegmentFate(int marker, std::string_view payload) {
    // The size test makes sure that the pad byte is present, so the six-byte header can be cut off
    // later. A shorter one falls through and is dropped like other APP1 data.
    if (marker == 0xE1 && payload.size() > kExifId.size() && payload.starts_with(kExifId)) return Fate::Exif;
    if (marker == 0xE0) return Fate::Keep;
    if (marker == 0xE2) return payload.starts_with(kIccId) ? Fate::Keep : Fate::Drop;
    if (marker == 0xEE) return payload.starts_with(kAdobeId) ? Fate::Keep : Fate::Drop;
    return isAppOrComment(marker) ? Fate::Drop : Fate::Keep;
}

// From just after the first start-of-scan segment to the end-of-image
// marker: entropy-coded data (0xFF stuffed as FF 00, restart markers) and
// the segments between scans, all kept as they are.
Status walkJpegScans(ImageInput& in, StripOutput* out, ImageMetadata& meta, std::uint64_t scansStart) {
    for (;;) {
        auto found = in.skipPastFF();
        if (!found) return found.error();
        if (!*found) return std::nullopt;
        auto m = markerAfterFF(in);
        if (!m) return m.error();
        if (*m < 0 || *m == 0xD8) return std::nullopt;
        // Stuffed zeros and restart markers belong to the entropy-coded data, so the search for
        // the next 0xFF goes on.
        if (*m == 0x00 || isStandaloneMarker(*m)) continue;
        if (*m == 0xD9) {
            // One range covers everything from the first scan's marker through the end marker, so
            // nothing is copied piecemeal in the loop.
            if (out) out->keep(scansStart, in.offset());
            return finishAfterEnd(in, meta);
        }
        auto length = segmentPayloadLength(in);
        if (!length) return length.error();
        if (!*length) return std::nullopt;
        // The payload is skipped by its length, so that an 0xFF inside a table or header is not
        // taken for a marker.
        auto skipped = in.take(**length, nullptr);
        if (!skipped) return skipped.error();
        if (*skipped < **length) return std::nullopt;
    }
}

// One APPn or COM segment before the first scan, its payload in hand.
void judgeJpegSegment(int marker, std::string_view payload, std::uint64_t start, std::uint64_t end,
                      StripOutput* out, ImageMetadata& meta, bool& exifSeen) {
    // exifSeen carries over between calls. GPS is noted for later EXIF segments too, while the
    // orientation is taken from the first alone.
    switch (jpegSegmentFate(marker, payload)) {
    case Fate::Keep:
        if (out) out->keep(start, end);
        return;
    case Fate::Drop:
        meta.removable = true;
        meta.gps = meta.gps || (marker == 0xE1 && namesGpsPosition(payload));
        return;
    case Fate::Exif: {
        // Readers take the first EXIF's orientation; later ones only go.
        const ExifFacts facts = readExif(payload.substr(kExifHeader.size()));
        meta.gps = meta.gps || facts.gps;
        if (exifSeen) {
            meta.removable = true;
            return;
        }
        exifSeen = true;
        meta.orientation = facts.orientation;
        // A minimal structure behind a nonzero pad byte is not kept but written anew, since a
        // strip writes a zero there.
        if (facts.minimal && payload.starts_with(kExifHeader)) {
            if (out) out->keep(start, end);
            return;
        }
        meta.removable = true;
        // Inserting here, while the walk stands at the removed segment, puts the replacement in
        // its place.
        if (out && facts.orientation != 1) out->insert(minimalExifSegment(facts.little, facts.orientation));
        return;
    }
    }
}

// The start-of-image marker has been read.
Status walkJpeg(ImageInput& in, StripOutput* out, ImageMetadata& meta) {
    if (out) out->keep(0, 2);
    bool exifSeen = false;
    for (;;) {
        // Taken before the 0xFF, so a kept segment includes its marker and the fill bytes before
        // it.
        const std::uint64_t start = in.offset();
        auto b = in.byte();
        if (!b) return b.error();
        if (*b != 0xFF) return std::nullopt;
        auto m = markerAfterFF(in);
        if (!m) return m.error();
        if (*m < 0 || *m == 0x00 || *m == 0xD8) return std::nullopt;
        if (isStandaloneMarker(*m) || *m == 0xD9) {
            if (out) out->keep(start, in.offset());
            if (*m == 0xD9) return finishAfterEnd(in, meta);
            continue;
        }
        auto length = segmentPayloadLength(in);
        if (!length) return length.error();
        if (!*length) return std::nullopt;
        std::string payload;  // held only for APPn and COM, at most 64 KiB
        // For other segments the payload stays empty; jpegSegmentFate then decides by the marker
        // alone and keeps them.
        auto got = in.take(**length, isAppOrComment(*m) ? &payload : nullptr);
        if (!got) return got.error();
        if (*got < **length) return std::nullopt;
        // The scan header has been consumed, but start still points at its marker, so the range
        // kept later includes it.
        if (*m == 0xDA) return walkJpegScans(in, out, meta, start);
        judgeJpegSegment(*m, payload, start, in.offset(), out, meta, exifSeen);
    }
}

bool isMetadataChunk(std::string_view type) {
    return type == "tEXt" || type == "zTXt" || type == "iTXt" || type == "eXIf" || type == "tIME";
}

bool isChunkType(std::string_view type) {
    return std::ranges::all_of(type, [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
}

// One metadata chunk; data is its content when it was held, else empty.
void judgePngChunk(std::string_view type, std::string_view data, bool held, std::uint64_t start,
                   std::uint64_t end, StripOutput* out, ImageMetadata& meta, bool& exifSeen) {
    if (type != "eXIf") {
        // data is empty for tIME and for chunks too large to hold; they are still removed, only
        // without a look for GPS names.
        meta.removable = true;
        meta.gps = meta.gps || namesGpsPosition(data);
        return;
    }
    // An eXIf chunk that was not held counts with default facts: orientation 1, not minimal, and
    // so no replacement.
    const ExifFacts facts = held ? readExif(data) : ExifFacts{};
    meta.gps = meta.gps || facts.gps;
    if (exifSeen) {
        meta.removable = true;
        return;
    }
    exifSeen = true;
    meta.orientation = facts.orientation;
    if (facts.minimal) {
        if (out) out->keep(start, end);
        return;
    }
    meta.removable = true;
    if (out && facts.orientation != 1) out->insert(minimalExifChunk(facts.little, facts.orientation));
}

// The signature has been read.
Status walkPng(ImageInput& in, StripOutput* out, ImageMetadata& meta) {
    if (out) out->keep(0, kPngSignature.size());
    bool first = true;
    bool exifSeen = false;
    for (;;) {
        const std::uint64_t start = in.offset();
        std::string head;
        auto got = in.take(8, &head);
        if (!got) return got.error();
        if (*got < 8) return std::nullopt;
        const std::uint32_t length = read32(head, 0, false);
        const std::string_view type = std::string_view(head).substr(4);
        // PNG limits a length to 2^31 - 1. A type that is not four letters means that the walk has
        // lost the chunk boundaries, and it stops.
        if (length > 0x7FFFFFFF || !isChunkType(type) || (first && type != "IHDR")) return std::nullopt;
        first = false;
        const bool metadata = isMetadataChunk(type);
        const bool hold = metadata && type != "tIME" && length <= imageChunkHoldLimit;
        std::string data;  // content and CRC of a held chunk
        // Takes content and CRC together, so the offset afterwards is the start of the next chunk.
        auto body = in.take(std::uint64_t{length} + 4, hold ? &data : nullptr);
        if (!body) return body.error();
        if (*body < std::uint64_t{length} + 4) return std::nullopt;
        if (type == "IEND") {
            if (out) out->keep(start, in.offset());
            return finishAfterEnd(in, meta);
        }
        if (!metadata) {
            if (out) out->keep(start, in.offset());
            continue;
        }
        // Cuts the CRC off again. With it a minimal 26-byte EXIF would be 30 bytes long and fail
        // the exact comparison in readExif.
        if (hold) data.resize(length);
        judgePngChunk(type, data, hold, start, in.offset(), out, meta, exifSeen);
    }
}

Status walkImage(ImageInput& in, StripOutput* out, ImageMetadata& meta) {
    std::string head;
    auto got = in.take(2, &head);
    if (!got) return got.error();
    if (head == "\xFF\xD8") {
        meta.format = ImageFormat::Jpeg;
        return walkJpeg(in, out, meta);
    }
    if (head != kPngSignature.substr(0, 2)) return std::nullopt;
    // Appends to the two bytes already in head, so the whole signature is compared. walkPng and
    // walkJpeg rely on the input standing right behind the 8 or 2 bytes they keep first.
    got = in.take(kPngSignature.size() - 2, &head);
    if (!got) return got.error();
    if (head != kPngSignature) return std::nullopt;
    meta.format = ImageFormat::Png;
    return walkPng(in, out, meta);
}

// The reader consumes the caller's view through a reference: rest must outlive it, and a second
// walk needs a fresh view.
ImageReader readerOver(std::string_view& rest) {
    return [&rest](std::span<char> buffer) -> Result<std::size_t> {
        const std::size_t n = std::min(buffer.size(), rest.size());
        // An empty view may have a null data pointer, which memcpy must not be given even for zero
        // bytes.
        if (n > 0) std::memcpy(buffer.data(), rest.data(), n);
        rest.remove_prefix(n);
        return n;
    };
}

}  // namespace

Result<ImageMetadata> scanImageMetadata(const ImageReader& read) {
    ImageInput in(read);
    ImageMetadata meta;
    if (Status err = walkImage(in, nullptr, meta)) return fail(*err);
    return meta;
}

ImageMetadata scanImageMetadata(std::string_view bytes) {
    std::string_view rest = bytes;
    const ImageReader read = readerOver(rest);
    auto meta = scanImageMetadata(read);
    return meta ? *meta : ImageMetadata{};  // reading held bytes cannot fail
}

std::optional<std::string> stripImageMetadata(std::string_view bytes) {
    std::string_view rest = bytes;
    const ImageReader read = readerOver(rest);
    ImageInput in(read);
    StripOutput out(bytes);
    ImageMetadata meta;
    if (walkImage(in, &out, meta)) return std::nullopt;
    // After a fault, out holds only the ranges kept so far, so it is discarded unless the walk
    // reached the end marker.
    if (meta.format == ImageFormat::Other || !meta.complete || !meta.removable) return std::nullopt;
    return out.take();
}

}  // namespace blandify
