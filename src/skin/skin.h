// Skin description loader: reads "screen.sdl" (a markup file) and creates one sprite per
// recognised tag, in file order, on a screen. Names in the description are the contract with
// the main screen, which finds its controls by them.
#pragma once
#include <cstdint>

#include "platform/plat.h"

struct Screen;
struct MarkupDocument;

// Reads the description and creates its sprites; file names in it are relative to the current
// folder. Returns 1; a description that cannot be read, a bitmap that cannot be loaded or a
// sprite that cannot be made ends the program through spr_fatal.
int32_t skin_load(Screen *screen, const char *file_name);
// At exit: the description read last goes.
void skin_release();

// Looks at a skin before it is used (file names relative to the current folder): the
// description must be a readable markup file naming at least one element to draw, and every
// bitmap it names must load within the skin's bounds. 1 when it can be used; 0 with the file
// that is wrong and why in why ("frame.bmp: too large (...)").
int32_t skin_check(const char *file_name, char *why, int32_t why_size);

// The sprites of a description already read (skin_load's step after reading). Returns 1.
int32_t skin_load_document(Screen *screen, const MarkupDocument *doc);

// A colour text "#d1d2d3d4d5d6": the six hexadecimal digits after the first character, used
// directly as a COLORREF (so the first pair is blue). Other characters, and digits missing
// from a short text, count as 0.
PlatColor skin_parse_colour(const char *text);

// A number as the description writes it: optional white space and sign, then decimal digits
// up to the first other character; 0 when it does not start that way. Saturates at the int32
// range.
int32_t skin_parse_number(const char *text);

// The last description read (kept for the whole run), or none.
MarkupDocument *skin_document();
