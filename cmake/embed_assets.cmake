# Turns every file below PAGE_DIR into a byte array in OUTPUT (a C++ source
# defining blandify::desktop::pageAssets()). Run as cmake -P, so it needs no
# tool beyond CMake itself.
file(GLOB_RECURSE files RELATIVE ${PAGE_DIR} ${PAGE_DIR}/*)
list(SORT files)
set(body "")
set(table "")
set(index 0)
foreach(rel ${files})
  file(READ ${PAGE_DIR}/${rel} hex HEX)
  string(LENGTH "${hex}" hexLength)
  math(EXPR size "${hexLength} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND body "const unsigned char asset${index}[] = {\n${bytes}0};\n")
  string(APPEND table "    {\"/${rel}\", {reinterpret_cast<const char*>(asset${index}), ${size}}},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE ${OUTPUT}.new "// Generated from ${PAGE_DIR}; do not edit.
#include <map>
#include <string>
#include <string_view>

namespace blandify::desktop {
namespace {
${body}}  // namespace

const std::map<std::string, std::string_view>& pageAssets() {
    static const std::map<std::string, std::string_view> assets{
${table}    };
    return assets;
}

}  // namespace blandify::desktop
")
# Rewritten only when the content changed, so an unchanged page costs no
# recompilation.
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
