# cmake -DIN=<file> -DOUT=<file.cpp> -DNAME=<symbol> -P embed.cmake: the file's bytes as a C++
# array (and its size), so that the program carries a copy of a data file of its own.
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" n)
math(EXPR bytes "${n} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," body "${hex}")
file(WRITE ${OUT} "// Generated from ${IN} by tools/scripts/embed.cmake: do not edit.\n#include <cstddef>\n\nextern const unsigned char ${NAME}[] = {\n    ${body}0x00};\nextern const size_t ${NAME}_size = ${bytes};\n")
