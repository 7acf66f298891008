#include "app/app_pending.h"

#include "app/app.h"

int32_t smp_cmd_load_instrument(PlatWindow *owner) {
    plat_message_box(owner, APP_NO_INSTRUMENT_TEXT, APP_CAPTION, PLAT_MB_OK | PLAT_MB_ICONINFORMATION);
    return 0;
}

int32_t smp_editor_open(PlatWindow *) { return 0; }
