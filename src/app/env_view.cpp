// Automation envelope view. Not filled in yet: the drawing comes with the envelope editing
// issue; every caller already reaches these.
#include "app/env_view.h"

void env_view_create_tools() {}
void env_view_position_line(PlatSurface *) {}
void env_view_curve(PlatSurface *) {}
void env_view_follow_row(PlatWindow *, Screen *) {}
void env_view_redraw(PlatWindow *, Screen *) {}
