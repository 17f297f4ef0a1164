// The image segment walker on arbitrary bytes: no crash, no read past the
// input, and a strip that keeps its promises: what it returns is a complete
// image of the same format with nothing left to remove, the same
// orientation, never longer than the source plus one minimal orientation
// EXIF, and stripping it again changes nothing. A scan streamed in small
// pieces sees what a scan of the whole sees.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.hpp"
#include "engine/ooxml/image_metadata.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace blandify;
    using fuzzing::check;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    const ImageMetadata whole = scanImageMetadata(bytes);
    const std::size_t piece = size == 0 ? 1 : 1 + data[size - 1] % 13;
    std::size_t at = 0;
    auto read = [&](std::span<char> buffer) -> Result<std::size_t> {
        const std::size_t n = std::min({piece, buffer.size(), size - at});
        bytes.copy(buffer.data(), n, at);
        at += n;
        return n;
    };
    auto streamed = scanImageMetadata(read);
    check(streamed && *streamed == whole);

    const auto stripped = stripImageMetadata(bytes);
    if (!stripped) return 0;
    check(whole.format != ImageFormat::Other && whole.complete && whole.removable);
    check(stripped->size() <= size + std::max(minimalExifSegmentSize, minimalExifChunkSize));
    const ImageMetadata after = scanImageMetadata(*stripped);
    check(after.format == whole.format && after.complete && !after.removable && !after.gps);
    check(after.orientation == whole.orientation);
    check(!stripImageMetadata(*stripped).has_value());
    return 0;
}
