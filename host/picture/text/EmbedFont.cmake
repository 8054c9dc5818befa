# Writes a C++ unit that holds a font file's bytes as an array, for embeddedFont().
# Usage: cmake -DFONT=FILE.ttf -DOUTPUT=EmbeddedFontData.cpp -P EmbedFont.cmake
file(READ "${FONT}" hex HEX)
string(LENGTH "${hex}" digits)
if(digits EQUAL 0)
  message(FATAL_ERROR "${FONT}: the font file is empty")
endif()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE "${OUTPUT}.new"
  "// Made at build time from ${FONT}.\n"
  "#include \"host/picture/text/EmbeddedFont.h\"\n"
  "namespace {\n"
  "constexpr unsigned char kFont[] = {${bytes}};\n"
  "}\n"
  "std::string_view embeddedFont() {\n"
  "  return {reinterpret_cast<const char*>(kFont), sizeof kFont};\n"
  "}\n")
file(RENAME "${OUTPUT}.new" "${OUTPUT}")
