#pragma once
#include "platform/plat.h"

// Writes the surface as a 24-bit PNG file; 0 when the file cannot be written.
int tool_png_write(const PlatSurface *s, const char *path);
