// Metadata inside the JPEG and PNG images of a package: found, and stripped
// without touching a pixel.
//
// A small walker of our own over the two formats' segment streams, told apart
// by their bytes' signature, never by a name. It reads each JPEG segment and
// each PNG chunk through its declared length, never past the input's end,
// and holds at most one segment (64 KiB) or one bounded metadata chunk
// (imageChunkHoldLimit) at a time, whatever the image's size; the bytes in
// between are only skipped. Any fault in the structure (a length past the
// end, a missing end marker, bytes where a marker belongs) ends the walk with
// the image marked incomplete; an incomplete image is never stripped.
//
// What a strip removes, and what it keeps because it changes how the image
// shows:
// - JPEG: APP1 (EXIF, XMP, extended XMP), APP2 other than ICC_PROFILE (MPF,
//   FlashPix), APP3 to APP13 (Photoshop and IPTC included), APP14 other than
//   Adobe, APP15, COM, and whatever follows the end-of-image marker (appended
//   thumbnails and secondary images). Kept byte for byte: APP0 (JFIF), the
//   ICC profile, the Adobe colour transform, every table and frame header,
//   and everything from the first start-of-scan to the end-of-image marker.
// - PNG: tEXt, zTXt, iTXt, eXIf, tIME, and whatever follows IEND. Every other
//   chunk is kept byte for byte with its CRC (iCCP, sRGB, gAMA, cHRM, pHYs,
//   the animation chunks and any chunk this walker does not know).
// - An EXIF orientation other than 1 turns the picture as it shows, so the
//   removed EXIF is replaced by a minimal one holding only that orientation
//   (same byte order, one directory with one entry), in the place of the
//   first: an APP1 segment in a JPEG, an eXIf chunk in a PNG (few PNG readers
//   honour it, but those that do must not show the picture turned).
//
// A minimal orientation EXIF is no metadata: a stripped image walks as
// complete with nothing left to remove, so stripping twice strips once.
//
//   auto stripped = stripImageMetadata(jpegBytes);  // none: leave it as it is
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "util/error.hpp"

namespace blandify {

enum class ImageFormat { Other, Jpeg, Png };

struct ImageMetadata {
    ImageFormat format = ImageFormat::Other;
    // Walked to its end marker (and past it) without a fault.
    bool complete = false;
    // Something a strip removes was found (before the fault, if any). Bytes
    // after the end marker count only when they are not zero or 0xFF padding.
    bool removable = false;
    // An EXIF GPS directory, or a GPS property in XMP or in a PNG text chunk.
    bool gps = false;
    // The first EXIF's orientation (1 to 8); 1 when there is none or it is
    // unreadable.
    std::uint16_t orientation = 1;
    friend bool operator==(const ImageMetadata&, const ImageMetadata&) = default;
};

// The largest PNG metadata chunk held to be read (for the orientation and a
// GPS property); a larger one is skipped over, and still removed.
inline constexpr std::size_t imageChunkHoldLimit = 1u << 20;

// The sizes of the orientation-only EXIF a strip may put in: an APP1 segment
// and an eXIf chunk. A stripped image is never longer than its source plus
// this much.
inline constexpr std::size_t minimalExifSegmentSize = 36;
inline constexpr std::size_t minimalExifChunkSize = 38;

// A stream of the image's bytes: fills the buffer's front, returns the
// count, 0 at the end, or an error.
using ImageReader = std::function<Result<std::size_t>(std::span<char>)>;

// What the image read from read carries. Not a JPEG or PNG by signature:
// format Other, nothing more read. Errors: read's, unchanged.
Result<ImageMetadata> scanImageMetadata(const ImageReader& read);
ImageMetadata scanImageMetadata(std::string_view bytes);

// The image without its metadata, or none when it is left as it is: not a
// JPEG or PNG, incomplete, or nothing to remove. Pixel data is copied byte
// for byte; never fails.
std::optional<std::string> stripImageMetadata(std::string_view bytes);

}  // namespace blandify
