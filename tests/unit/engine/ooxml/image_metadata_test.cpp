/*
 * Checks which metadata is found in JPEG and PNG images, and that stripping removes it while the
 * picture data stays byte for byte. Small builders put images together from segments or chunks,
 * and each table case gives an input, the expected stripped image and the facts a scan should
 * report. Damaged images are scanned as far as possible but left unstripped. A result that was
 * stripped is scanned and stripped again, to show that nothing removable remains. The last test
 * feeds the same images through a reader in small pieces and expects the same facts.
 */
#include "engine/ooxml/image_metadata.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

namespace blandify {
namespace {

// Masking each half to a byte drops higher bits, which be32 relies on where unsigned long has 64
// bits. JPEG and PNG store numbers in this order; the little-endian pair below serves TIFF data
// marked II.
std::string be16(unsigned v) { return {static_cast<char>((v >> 8) & 0xFF), static_cast<char>(v & 0xFF)}; }
std::string be32(unsigned long v) { return be16(static_cast<unsigned>(v >> 16)) + be16(static_cast<unsigned>(v & 0xFFFF)); }
std::string le16(unsigned v) { return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }
std::string le32(unsigned long v) { return le16(static_cast<unsigned>(v & 0xFFFF)) + le16(static_cast<unsigned>(v >> 16)); }

using namespace std::string_literals;

// ---- JPEG pieces --------------------------------------------------------

std::string segment(unsigned char marker, const std::string& payload) {
    // A JPEG length counts its own two bytes but not the marker: the 11-byte comment "shot by Ana"
    // gets the length 13. A payload may have at most 65533 bytes, or the length no longer fits in
    // 16 bits.
    return "\xFF"s + static_cast<char>(marker) + be16(static_cast<unsigned>(payload.size() + 2)) + payload;
}

const std::string soi = "\xFF\xD8"s;
// The s suffix keeps the NUL bytes in the string. Without it the text would be taken as a C string
// and end at the first one.
const std::string jfif = segment(0xE0, "JFIF\0\x01\x02\0\0\x01\0\x01\0\0"s);
const std::string dqt = segment(0xDB, std::string(65, '\x01'));
const std::string sof = segment(0xC0, "\x08\0\x10\0\x10\x01\x01\x11\0"s);
// A scan with stuffed 0xFF, a restart marker and a table between scans, then
// the end-of-image marker: everything here is copied as it is.
const std::string scans = segment(0xDA, "\x01\x01\0\0\x3F\0"s) + "ab\xFF\0cd\xFF\xD0"s + "ef" +
                          segment(0xC4, "\x10\xFF\xD9\xFF") + segment(0xDA, "\x01\x01\0\0\x3F\0"s) + "gh\xFF\xD9"s;

// One directory entry of 12 bytes when written. The value is the number itself when it fits in 4
// bytes, and otherwise an offset from the start of the TIFF data.
struct IfdEntry {
    unsigned tag, type;
    unsigned long count, value;
};

// A TIFF structure with one directory at offset 8 and some bytes after it.
std::string tiff(bool little, const std::vector<IfdEntry>& entries, const std::string& tail = "") {
    auto u16 = little ? le16 : be16;
    auto u32 = little ? le32 : be32;
    // The header is 2 + 2 + 4 = 8 bytes long, so the directory that follows it starts at the
    // offset 8 written here.
    std::string t = (little ? "II"s : "MM"s) + u16(42) + u32(8) + u16(static_cast<unsigned>(entries.size()));
    for (const auto& e : entries) {
        t += u16(e.tag) + u16(e.type) + u32(e.count);
        // Type 3 is a 16-bit number, which sits at the start of the 4-byte field with zeros after
        // it. In big-endian order orientation 6 must read 00 06 00 00; writing it as 32 bits would
        // give 00 00 00 06, and a reader would see 0.
        t += e.type == 3 ? u16(static_cast<unsigned>(e.value)) + u16(0) : u32(e.value);
    }
    // A zero offset says that no further directory follows. The tail comes directly after it.
    return t + u32(0) + tail;
}

const IfdEntry make{0x010F, 2, 6, 26};
// The tag that points to the GPS directory. The cases expect gps to be true as soon as this entry
// is present.
const IfdEntry gpsPointer{0x8825, 4, 1, 40};
IfdEntry orientation(unsigned v) { return {0x0112, 3, 1, v}; }

// JPEG puts the Exif identifier before the TIFF data. The PNG eXIf chunk holds the TIFF data
// alone, so the PNG cases call tiff directly.
std::string exif(const std::string& tiffBytes) { return segment(0xE1, "Exif\0\0"s + tiffBytes); }
// The form in which an orientation other than 1 survives stripping: a single entry, in the byte
// order of the source.
std::string minimalExif(bool little, unsigned v) { return exif(tiff(little, {orientation(v)})); }

const std::string camera = exif(tiff(false, {make, gpsPointer}, "Canon\0"s));
// The position is named only in the XMP text, so the gps fact must also come from there and not
// just from EXIF tags.
const std::string xmp = segment(0xE1, "http://ns.adobe.com/xap/1.0/\0<x:xmpmeta exif:GPSLatitude=\"1\"/>"s);
const std::string extendedXmp = segment(0xE1, "http://ns.adobe.com/xmp/extension/\0guid"s);
// The escape \0 ends before the 8, which is no octal digit, so the text continues with 8BIM.
const std::string photoshop = segment(0xED, "Photoshop 3.0\08BIM\x04\x04"s);
const std::string comment = segment(0xFE, "shot by Ana");
const std::string icc = segment(0xE2, "ICC_PROFILE\0\x01\x01profile"s);
// Shares its marker with the ICC profile, as "Other" does with the Adobe segment in the cases. The
// identifier at the start of the payload decides what is kept, not the marker.
const std::string mpf = segment(0xE2, "MPF\0II*\0"s);
const std::string adobe = segment(0xEE, "Adobe\0\x64\0\0\0\0\x01"s);
const std::string ducky = segment(0xEC, "Ducky\0\x01"s);

// The scans contain the bytes FF D9 inside a table. A reader has to skip that table by its length;
// searching for the end marker would cut the image there.
std::string jpeg(const std::string& header, const std::string& after = "") { return soi + header + dqt + sof + scans + after; }

struct JpegCase {
    const char* name;
    std::string in;
    std::string out;  // "" when the image is left as it is
    ImageMetadata facts;
};

TEST(StripImageMetadata, JpegSegments) {
    const ImageMetadata plain{.format = ImageFormat::Jpeg, .complete = true};
    // Takes the facts by value, so the shared plain value stays as it is for the other cases.
    auto with = [](ImageMetadata m, bool gps, std::uint16_t o = 1) {
        m.removable = true;
        m.gps = gps;
        m.orientation = o;
        return m;
    };
    // The damaged images still report what was found before the damage. Cutting 3 bytes removes
    // the end marker, so complete is false while the GPS entry is known. A declared length of
    // 0x4000 reaches far past the 4 bytes that follow. A length of 1 cannot even cover itself, so
    // that comment is not counted as removable.
    const std::vector<JpegCase> cases = {
        {"nothing to remove", jpeg(jfif + icc + adobe), "", plain},
        {"EXIF with camera and GPS", jpeg(jfif + camera), jpeg(jfif), with(plain, true)},
        {"XMP naming a GPS position", jpeg(xmp + jfif), jpeg(jfif), with(plain, true)},
        {"extended XMP, Photoshop IPTC, comment, Ducky", jpeg(extendedXmp + photoshop + comment + ducky),
         jpeg(""), with(plain, false)},
        {"ICC kept, MPF goes", jpeg(icc + mpf), jpeg(icc), with(plain, false)},
        {"Adobe kept, other APP14 goes", jpeg(adobe + segment(0xEE, "Other")), jpeg(adobe), with(plain, false)},
        {"orientation 6 kept as a minimal EXIF, same byte order",
         jpeg(jfif + exif(tiff(true, {make, orientation(6), gpsPointer}, "Canon\0"s)) + icc),
         jpeg(jfif + minimalExif(true, 6) + icc), with(plain, true, 6)},
        {"the first EXIF's orientation wins", jpeg(exif(tiff(false, {orientation(3)})) + minimalExif(false, 6)),
         jpeg(minimalExif(false, 3)), with(plain, false, 3)},
        {"orientation 1 leaves no EXIF", jpeg(exif(tiff(false, {orientation(1), make}, "Canon\0"s))), jpeg(""),
         with(plain, false)},
        {"an orientation-only EXIF stays", jpeg(jfif + minimalExif(false, 8)), "",
         {.format = ImageFormat::Jpeg, .complete = true, .orientation = 8}},
        {"data after the end marker goes", jpeg(jfif, "\xFF\xD8 thumbnail Exif"), jpeg(jfif), with(plain, false)},
        {"padding after the end marker is no metadata", jpeg(jfif, "\0\0\xFF"s), "", plain},
        {"padding goes with metadata", jpeg(comment, "\0\0"s), jpeg(""), with(plain, false)},
        {"truncated in the scan: untouched", jpeg(camera).substr(0, jpeg(camera).size() - 3), "",
         {.format = ImageFormat::Jpeg, .removable = true, .gps = true}},
        {"a length past the end: untouched", soi + comment + "\xFF\xE1\x40\0Exif"s, "",
         {.format = ImageFormat::Jpeg, .removable = true}},
        {"bytes where a marker belongs: untouched", soi + comment + "x" + dqt + sof + scans, "",
         {.format = ImageFormat::Jpeg, .removable = true}},
        {"a length below 2: untouched", soi + "\xFF\xFE\0\x01"s + scans, "", {.format = ImageFormat::Jpeg}},
        {"not an image", "GIF89a" + comment, "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(scanImageMetadata(c.in), c.facts);
        auto stripped = stripImageMetadata(c.in);
        // No value means the image is left alone, which the table writes as an empty string.
        EXPECT_EQ(stripped.value_or(""), c.out);
        if (!stripped) continue;
        // A stripped image has nothing left to remove and keeps its orientation.
        EXPECT_EQ(scanImageMetadata(*stripped),
                  (ImageMetadata{.format = ImageFormat::Jpeg, .complete = true, .orientation = c.facts.orientation}));
        // Stripping must settle after one pass. If the minimal EXIF written for the orientation
        // counted as metadata, this would fail.
        EXPECT_EQ(stripImageMetadata(*stripped), std::nullopt);
    }
}

// ---- PNG pieces ---------------------------------------------------------

std::string chunk(const std::string& type, const std::string& data) {
    const std::string body = type + data;
    // A PNG checksum covers the type and the data but not the length. A chunk that is rewritten,
    // such as a reduced eXIf, therefore needs a new one.
    const auto crc = ::crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
    return be32(static_cast<std::uint32_t>(data.size())) + body + be32(crc);
}

const std::string signature = "\x89PNG\r\n\x1a\n"s;
const std::string ihdr = chunk("IHDR", "\0\0\0\x01\0\0\0\x01\x08\x02\0\0\0"s);
const std::string idat = chunk("IDAT", "x\x9c\x63\xf8\xcf\xc0\0\0\x03\x01\x01\0"s);
const std::string iend = chunk("IEND", "");
// The last chunk has an unknown type and must survive as well: only known metadata is removed.
const std::string kept = chunk("iCCP", "icc\0\0zz"s) + chunk("sRGB", "\0"s) + chunk("gAMA", be32(45455)) +
                         chunk("cHRM", std::string(32, '\x01')) + chunk("pHYs", std::string(9, '\x02')) +
                         chunk("prVt", "unknown");
// The iTXt chunk names a GPS position. This is why the damaged images below report gps although
// they have no eXIf chunk.
const std::string texts = chunk("tEXt", "Author\0Ana"s) + chunk("zTXt", "Comment\0\0x\x9c"s) +
                          chunk("iTXt", "XML:com.adobe.xmp\0\0\0\0\0<x exif:GPSLongitude=\"2\"/>"s) +
                          chunk("tIME", "\x07\xE8\x01\x02\x03\x04\x05"s);

std::string png(const std::string& before, const std::string& after = "") {
    return signature + ihdr + before + idat + after + iend;
}

TEST(StripImageMetadata, PngChunks) {
    const ImageMetadata plain{.format = ImageFormat::Png, .complete = true};
    // In the damaged cases the text chunks come before the fault, so they are still reported. The
    // chunk that declares 900 bytes has only 2, and ID4T has a digit where a type allows letters
    // only. With a text chunk ahead of IHDR the scan stops at once, so even its GPS text is not
    // reported.
    const std::vector<JpegCase> cases = {
        {"nothing to remove", png(kept), "", plain},
        {"text, time and eXIf go; rendering chunks stay",
         png(kept + chunk("eXIf", tiff(false, {make, gpsPointer}, "Canon\0"s)), texts), png(kept),
         {.format = ImageFormat::Png, .complete = true, .removable = true, .gps = true}},
        {"eXIf orientation 8 kept as a minimal eXIf with its CRC",
         png(chunk("eXIf", tiff(true, {orientation(8), make}, "Canon\0"s)) + kept),
         png(chunk("eXIf", tiff(true, {orientation(8)})) + kept),
         {.format = ImageFormat::Png, .complete = true, .removable = true, .orientation = 8}},
        {"data after IEND goes", png(kept) + "appended", png(kept),
         {.format = ImageFormat::Png, .complete = true, .removable = true}},
        {"no IEND: untouched", signature + ihdr + texts + idat, "", {.format = ImageFormat::Png, .removable = true, .gps = true}},
        {"a chunk longer than the file: untouched", signature + ihdr + texts + be32(900) + "IDATxx", "",
         {.format = ImageFormat::Png, .removable = true, .gps = true}},
        {"a bad chunk type: untouched", signature + ihdr + texts + chunk("ID4T", "") + iend, "",
         {.format = ImageFormat::Png, .removable = true, .gps = true}},
        {"IHDR must come first", signature + texts + ihdr + idat + iend, "", {.format = ImageFormat::Png}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(scanImageMetadata(c.in), c.facts);
        auto stripped = stripImageMetadata(c.in);
        EXPECT_EQ(stripped.value_or(""), c.out);
        if (!stripped) continue;
        EXPECT_EQ(scanImageMetadata(*stripped),
                  (ImageMetadata{.format = ImageFormat::Png, .complete = true, .orientation = c.facts.orientation}));
        EXPECT_EQ(stripImageMetadata(*stripped), std::nullopt);
    }
}

// The stream scan holds one window at a time; a segment, a marker or a
// chunk split anywhere between two reads is seen the same.
TEST(ScanImageMetadata, StreamedInAnyPiecesAndReadErrorsPassThrough) {
    // One image per format, each with metadata to find, and the JPEG also with data after its end
    // marker. The scan of the whole string is the reference.
    for (const std::string& image : {jpeg(jfif + camera + comment, "tail"), png(kept + texts)}) {
        const ImageMetadata whole = scanImageMetadata(image);
        // Pieces of one byte split each marker, length and checksum; the larger sizes move the
        // splits to other places.
        for (std::size_t piece : {1u, 2u, 3u, 7u, 64u}) {
            std::size_t at = 0;
            auto read = [&](std::span<char> buffer) -> Result<std::size_t> {
                // Hands out no more than the piece size, the room in the buffer or what is left of
                // the image. At the end this gives 0, which tells the scan that the data is over.
                const std::size_t n = std::min({piece, buffer.size(), image.size() - at});
                image.copy(buffer.data(), n, at);
                at += n;
                return n;
            };
            auto streamed = scanImageMetadata(read);
            ASSERT_TRUE(streamed);
            EXPECT_EQ(*streamed, whole) << piece;
        }
    }
    // A read error must come back unchanged. Treating it as the end of the data would make a
    // failed read look like a truncated image.
    auto failing = [](std::span<char>) -> Result<std::size_t> { return fail("zip: checksum error"); };
    auto result = scanImageMetadata(failing);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), "zip: checksum error");
}

}  // namespace
}  // namespace blandify
