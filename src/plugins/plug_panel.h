// The plugin panels of the main screen: the selected plugin's caption, parameter rows and
// connection rows, filled from the plugin records. The sound side never touches sprites:
// the screen-facing half lives with the main screen, which calls these when the selection,
// the plugin list or a panel control changes.
// They are defined with the main screen (src/screen/scr_panel.cpp), the only side that may
// touch sprites.
#pragma once
#include <cstdint>

// Captions, controls, texts and connections, then the graph made to match the wheels.
void plug_panels_refresh();
// Captions and which control (wheel, button, cover) each parameter row shows.
void plug_panel_controls();
// Names and value texts of the parameter rows.
void plug_panel_texts();
// Value texts only, after a parameter changed. Called on the audio thread too (pattern
// commands): there it only notes the request, and plug_panel_values_flush, which the redraw
// runs, writes the texts.
void plug_panel_values();
void plug_panel_values_flush();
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
