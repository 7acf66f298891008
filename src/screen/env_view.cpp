// Automation envelope view. The curve and the row marker live only in the window: the view
// keeps its own picture of its area (the back buffer's pixels with the curve and marker drawn
// over them) and copies that to the window, so the back buffer stays the picture without them.
#include "screen/env_view.h"

#include "song/song.h"
#include "plugins/auto.h"
#include "screen/scr.h"
#include "skin/spr.h"

int32_t env_view_last_x;

static PlatBrush *env_view_point_brush;
static PlatPen *env_view_curve_pen;
static PlatPen *env_view_marker_pen;
// What the window shows of the area around the view (the repaint rectangle), and where.
static PlatSurface *env_view_picture;
static PlatRect env_view_area;

void env_view_create_tools() {
    if (!env_view_point_brush) env_view_point_brush = plat_brush_create(PLAT_RGB(240, 240, 240));
    if (!env_view_curve_pen) env_view_curve_pen = plat_pen_create(PLAT_PS_SOLID, 0, PLAT_RGB(224, 224, 192));
    if (!env_view_marker_pen) env_view_marker_pen = plat_pen_create(PLAT_PS_DOT, 1, PLAT_RGB(112, 112, 112));
    env_view_area = {scr_env_left - 4, scr_env_top - 4, scr_env_left + scr_env_width + 4,
                     scr_env_top + scr_env_height + 4};
    int32_t w = env_view_area.right - env_view_area.left, h = env_view_area.bottom - env_view_area.top;
    if (!env_view_picture && scr_env_width > 0 && scr_env_height > 0 && w > 0 && h > 0)
        env_view_picture = plat_surface_create(w, h);
}

// Drawing on a surface whose (0, 0) is screen pixel (ox, oy).
static void env_view_node_at(PlatSurface *dc, int32_t ox, int32_t oy, int32_t x, int32_t y) {
    if (!dc || !env_view_point_brush) return;
    PlatRect r = {x - 2 - ox, y - 2 - oy, x + 2 - ox, y + 2 - oy};
    plat_fill_rect(dc, &r, env_view_point_brush);
}

static int32_t env_view_row_x() {
    Pattern *p = song_current_pattern();
    int32_t rows = p ? song_rows(p) : 0;
    if (rows <= 0) return scr_env_left;
    return (int32_t)((int64_t)song_cur_row * scr_env_width / rows) + scr_env_left;
}

static void env_view_line_at(PlatSurface *dc, int32_t ox, int32_t oy) {
    if (!dc || !env_view_marker_pen) return;
    int32_t x = env_view_row_x();
    plat_line(dc, env_view_marker_pen, x - ox, scr_env_top - oy, x - ox, scr_env_top + scr_env_height - oy);
}

static void env_view_curve_at(PlatSurface *dc, int32_t ox, int32_t oy) {
    int32_t c = plug_cur_cparam;
    if (!dc || c < 0 || c >= PLUG_MAX_CPARAMS || c >= plug_cparam_count) return;
    AutomationEnvelope *e = auto_current_envelope();
    if (!e || !e->first) return;
    int32_t hc = scr_env_h;
    if (e->first->next && env_view_curve_pen) {
        PlatPoint pts[512];
        int32_t n = 0;
        for (AutomationPoint *p = e->first; p; p = p->next) {
            if (n == 512) {
                // very long envelopes go in pieces that share their joint
                plat_polyline(dc, env_view_curve_pen, pts, n);
                pts[0] = pts[n - 1];
                n = 1;
            }
            pts[n++] = {scr_env_left + p->x - ox, scr_env_top + (int32_t)(hc - p->y) - oy};
        }
        // LineTo leaves out its end point; the last point's square covers it.
        plat_polyline(dc, env_view_curve_pen, pts, n);
    }
    for (AutomationPoint *p = e->first; p; p = p->next)
        env_view_node_at(dc, ox, oy, scr_env_left + p->x, scr_env_top + (int32_t)(hc - p->y));
}

void env_view_node(PlatSurface *dc, int32_t x, int32_t y) { env_view_node_at(dc, 0, 0, x, y); }
void env_view_position_line(PlatSurface *dc) { env_view_line_at(dc, 0, 0); }
void env_view_curve(PlatSurface *dc) { env_view_curve_at(dc, 0, 0); }

void env_view_present(PlatWindow *window) {
    if (!window || !env_view_picture) return;
    plat_window_blit(window, env_view_area.left, env_view_area.top, env_view_picture, 0, 0,
                     plat_surface_width(env_view_picture), plat_surface_height(env_view_picture));
}

void env_view_follow_row(PlatWindow *window, Screen *screen) {
    if (!screen || !env_view_picture) return;
    int32_t ox = env_view_area.left, oy = env_view_area.top;
    env_view_line_at(env_view_picture, ox, oy);
    // the previous marker's column, from the picture without it
    plat_blit(env_view_picture, env_view_last_x - ox, scr_env_top - oy, screen->back_buffer, env_view_last_x,
              scr_env_top, 1, scr_env_height);
    env_view_curve_at(env_view_picture, ox, oy);
    env_view_last_x = env_view_row_x();
    env_view_present(window);
}

void env_view_redraw(PlatWindow *window, Screen *screen) {
    if (song_automation_dirty != 1) return;
    song_automation_dirty = 0;
    if (!screen || !env_view_picture) return;
    int32_t ox = env_view_area.left, oy = env_view_area.top;
    plat_blit(env_view_picture, 0, 0, screen->back_buffer, ox, oy, plat_surface_width(env_view_picture),
              plat_surface_height(env_view_picture));
    env_view_line_at(env_view_picture, ox, oy);
    env_view_curve_at(env_view_picture, ox, oy);
    env_view_present(window);
}
