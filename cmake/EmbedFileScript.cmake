# cmake -DINPUT=<file> -DOUTPUT=<source> -DSYMBOL=<name> -P EmbedFileScript.cmake
# Writes the C++ source that EmbedFile.cmake describes.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
# Sixteen bytes to a line.
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n    " bytes "${bytes}")
file(WRITE ${OUTPUT}.tmp
"// Generated from ${INPUT} at build time; do not edit.\n#include <cstddef>\n\nnamespace cue::embedded\n{\nextern const unsigned char ${SYMBOL}[];\nextern const std::size_t ${SYMBOL}Size;\n\nconst unsigned char ${SYMBOL}[] = {\n    ${bytes}0x00\n};\nconst std::size_t ${SYMBOL}Size = ${size};\n} // namespace cue::embedded\n")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
