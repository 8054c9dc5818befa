# Writes a C++ unit that holds a file's bytes as an array, returned by a function that a header
# declares as `std::string_view FUNCTION();`: what the host carries inside its own binary (the
# font it draws text with, the live view's page).
# Usage: cmake -DINPUT=FILE -DOUTPUT=Unit.cpp -DHEADER=room/Header.h -DFUNCTION=name -P EmbedFile.cmake
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" digits)
if(digits EQUAL 0)
  message(FATAL_ERROR "${INPUT}: the file is empty")
endif()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE "${OUTPUT}.new"
  "// Made at build time from ${INPUT}.\n"
  "#include \"${HEADER}\"\n"
  "namespace {\n"
  "constexpr unsigned char kBytes[] = {${bytes}};\n"
  "}\n"
  "std::string_view ${FUNCTION}() {\n"
  "  return {reinterpret_cast<const char*>(kBytes), sizeof kBytes};\n"
  "}\n")
file(RENAME "${OUTPUT}.new" "${OUTPUT}")
