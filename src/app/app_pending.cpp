/*
 * Forwards the dispatcher's instrument command to its dialog and returns the result.
 */
#include "app/app_pending.h"

#include "app/app.h"
#include "app/app_instrument.h"

int32_t smp_cmd_load_instrument(PlatWindow *owner) { return smp_cmd_load_instrument_dialog(owner); }

