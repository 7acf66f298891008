// The automation envelope view: the current envelope as a polyline over the back buffer's
// picture, and a dotted marker at the current row. Drawn only into the window, never into
// the back buffer, so the back buffer stays the picture without them.
#pragma once
#include <cstdint>

#include "platform/plat.h"

struct Screen;

// The x of the row marker drawn last.
extern int32_t env_view_last_x;

// Drawing tools, made once at start-up and never released.
void env_view_create_tools();
// A point's square on a surface that shows the screen (the window's, while painting).
void env_view_node(PlatSurface *dc, int32_t x, int32_t y);
// The row marker and the curve on a surface that shows the screen.
void env_view_position_line(PlatSurface *dc);
void env_view_curve(PlatSurface *dc);
// Moves the row marker to the current row (the pattern view calls it at every redraw).
void env_view_follow_row(PlatWindow *window, Screen *screen);
// Redraws the whole view when song_automation_dirty is set.
void env_view_redraw(PlatWindow *window, Screen *screen);
// Shows the view's last picture in the window again (after a copy of the whole back buffer).
void env_view_present(PlatWindow *window);
