// The plugin panels of the main screen: the selected plugin's caption, parameter rows and
// connection rows, filled from the plugin records. The sound side never touches sprites:
// the screen-facing half lives with the main screen, which calls these when the selection,
// the plugin list or a panel control changes.
//
// Not filled in yet: each operation below does nothing, so that every caller already
// reaches it; the pattern-editing issue gives them their bodies.
#pragma once
#include <cstdint>

// Captions, controls, texts and connections, then the graph made to match the wheels.
void plug_panels_refresh();
// Captions and which control (wheel, button, cover) each parameter row shows.
void plug_panel_controls();
// Names and value texts of the parameter rows.
void plug_panel_texts();
// Value texts only, after a parameter changed (also called on the audio thread).
void plug_panel_values();
// Fills the connection rows from the selected plugin's possible destinations.
void plug_panel_connections();
// Connection texts only.
void plug_panel_connection_texts();
// Connects and disconnects the selected plugin so the graph matches the connection wheels.
void plug_panel_apply_connections();
