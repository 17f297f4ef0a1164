// Privacy scrubbing on arbitrary bytes: no crash, and a part that was
// well-formed before stays well-formed after every pass; the search for
// names and local paths never fails and never crashes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/ooxml/identities.hpp"
#include "engine/ooxml/package_check.hpp"
#include "engine/ooxml/privacy_scrub.hpp"
#include "engine/ooxml/relationships.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace blandify;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const bool wellFormed = !validateXML(text).has_value();
    const DroppedParts dropped = {{"word/comments.xml", "Word comments"},
                                  {"ppt/comments/comment1.xml", "PowerPoint notes or comments"}};

    for (const char* name : {"word/document.xml", "word/settings.xml", "xl/workbook.xml", "xl/worksheets/sheet1.xml"}) {
        auto scrubbed = scrubPartForPrivacy(name, text);
        if (wellFormed && !scrubbed) std::abort();  // a well-formed part was made malformed
    }
    const std::string settingsRels = removeIdentityRelationships("word/_rels/settings.xml.rels", text);
    if (wellFormed && validateXML(settingsRels)) std::abort();
    IdentityFindings findings;
    for (const char* name : {"word/document.xml", "xl/workbook.xml", "word/_rels/document.xml.rels"})
        if (findings.add(PackagePart(name, text))) std::abort();  // held bytes within every limit never fail
    static_cast<void>(findings.warnings());
    const std::string rels = removeRelationshipsForTargets(text, "ppt/slides/_rels/slide1.xml.rels", dropped);
    const std::string types = removeContentTypesOverridesFor(text, dropped);
    if (wellFormed && (validateXML(rels) || validateXML(types))) std::abort();
    return 0;
}
