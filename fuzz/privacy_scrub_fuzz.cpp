// Privacy scrubbing on arbitrary bytes: no crash, and a part that was
// well-formed before stays well-formed after every pass.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/ooxml/package_check.hpp"
#include "engine/ooxml/privacy_scrub.hpp"
#include "engine/ooxml/relationships.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace blandify;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const bool wellFormed = !validateXML(text).has_value();
    const DroppedParts dropped = {{"word/comments.xml", "Word comments"},
                                  {"ppt/comments/comment1.xml", "PowerPoint notes or comments"}};

    auto scrubbed = scrubPartForPrivacy("word/document.xml", text);
    if (wellFormed && !scrubbed) std::abort();  // a well-formed part was made malformed
    const std::string rels = removeRelationshipsForTargets(text, "ppt/slides/_rels/slide1.xml.rels", dropped);
    const std::string types = removeContentTypesOverridesFor(text, dropped);
    if (wellFormed && (validateXML(rels) || validateXML(types))) std::abort();
    return 0;
}
