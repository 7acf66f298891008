// Text from outside files made fit to print on a terminal or in a message.
#pragma once
#include <cstdint>

// Copies `in` into `out` (always terminated, cut to `size`), writing every control byte, DEL
// and every byte that does not belong to a well-formed UTF-8 sequence as \xNN, so that a
// damaged name can neither drive the terminal nor garble the line it is printed on. A name
// that needs no escape comes out unchanged. Returns out.
const char *text_printable(const char *in, char *out, int32_t size);
