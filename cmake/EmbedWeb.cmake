# Writes OUT, a C++ file holding the files named in FILES (a ;-list) as
# byte arrays, for tools/qnedit/edit/WebAssets.h. Run with cmake -P.
set(body "")
set(table "")
set(i 0)
foreach(path IN LISTS FILES)
  get_filename_component(name "${path}" NAME)
  file(READ "${path}" hex HEX)
  string(LENGTH "${hex}" hexLength)
  math(EXPR size "${hexLength} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND body "const unsigned char kAsset${i}[] = {${bytes}0};\n")
  string(APPEND table "    {\"${name}\", kAsset${i}, ${size}},\n")
  math(EXPR i "${i} + 1")
endforeach()
file(WRITE "${OUT}.tmp" "// Generated from tools/qnedit/web/ at build time.\n#include \"WebAssets.h\"\n\nnamespace qnedit {\nnamespace {\n${body}const WebAsset kAssets[] = {\n${table}};\n}  // namespace\n\nconst WebAsset* findWebAsset(const std::string& name) {\n    for (const WebAsset& a : kAssets) {\n        if (name == a.name) return &a;\n    }\n    return nullptr;\n}\n\n}  // namespace qnedit\n")
# Unchanged output keeps its time, so nothing recompiles for nothing.
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
