// Plugin panels: placeholders until the panels are filled in (see plug_panel.h).
#include "plugins/plug_panel.h"

void plug_panels_refresh() {
    plug_panel_controls();
    plug_panel_texts();
    plug_panel_connections();
    plug_panel_apply_connections();
}

void plug_panel_controls() {}
void plug_panel_texts() {}
void plug_panel_values() {}
void plug_panel_connections() {}
void plug_panel_connection_texts() {}
void plug_panel_apply_connections() {}
