// The plugin panels of the main screen: the selected plugin's caption, parameter rows and
// connection rows, filled from the plugin records. The sound side never touches sprites:
// the screen-facing half lives with the main screen, which calls these when the selection,
// the plugin list or a panel control changes.
// They are defined with the main screen (src/screen/scr_panel.cpp), the only side that may
// touch sprites.
#pragma once
#include <cstdint>

#include "base/relaxed.h"

// Captions, controls, texts and connections, then the graph made to match the wheels.
void plug_panels_refresh();
// Captions and which control (wheel, button, cover) each parameter row shows.
void plug_panel_controls();
// The caption again when what a VST plug-in reports changed since it was written (its
// latency, bypass or host): GUI thread, from the main loop's idle.
void plug_panel_caption_follow();
// Names and value texts of the parameter rows.
void plug_panel_texts();
// Value texts only, after a parameter changed. Called on the audio thread too (pattern
// commands): there it only notes the request, and plug_panel_values_flush, which the redraw
// runs, writes the texts.
void plug_panel_values();
void plug_panel_values_flush();
// Whether value texts wait for plug_panel_values_flush (any thread, one load).
int32_t plug_panel_values_waiting();
// Fills the connection rows from the selected plugin's possible destinations.
void plug_panel_connections();
// Connection texts only.
void plug_panel_connection_texts();
// The connection text of dst's input slot: "not connected" for none (slot -1), else the
// volume in percent and the pan ("100%  center", "50%  L64").
struct Plugin;
void plug_panel_connection_text(Plugin *dst, int32_t slot, char *out, int32_t size);
// Connects and disconnects the selected plugin so the graph matches the connection wheels.
void plug_panel_apply_connections();

// A plugin may have more parameters and destinations than the skin has rows: the rows show
// the lists from these entries on (0 for a newly shown plugin).
extern Relaxed<int32_t> plug_panel_first_param, plug_panel_first_connection;
// The parameter a parameter row shows, and the row that shows a parameter (-1: none).
int32_t plug_panel_param_of_row(int32_t row);
int32_t plug_panel_row_of_param(int32_t param);
// Scrolls the parameter rows (panel 0) or the connection rows (panel 1) by a number of rows.
void plug_panel_scroll(int32_t panel, int32_t rows);
// The mouse wheel at screen point (x, y): scrolls the panel under it and returns 1, or 0 when
// the point is over neither panel.
int32_t plug_panel_wheel(int32_t x, int32_t y, int32_t delta);
