/* A module whose entry points carry the decorated names "_init", "_command" and "_work", as a
   module written for the 32-bit Windows names exports them; the host looks these up first. */
#include "q4/plugin.h"

__declspec(dllexport) int32_t q4test_init(Plugin *p) __asm__("_init");
__declspec(dllexport) int32_t q4test_command(Plugin *p, int32_t code, int32_t value) __asm__("_command");
__declspec(dllexport) int32_t q4test_work(Plugin *p, float *left, float *right, int32_t frames) __asm__("_work");

int32_t q4test_init(Plugin *p) {
    p->name = "Decorated";
    p->type = 2;
    p->active = 1;
    p->instance = 42;
    return 1;
}

int32_t q4test_command(Plugin *p, int32_t code, int32_t value) {
    (void)p;
    (void)code;
    (void)value;
    return 1;
}

int32_t q4test_work(Plugin *p, float *left, float *right, int32_t frames) {
    for (int32_t i = 0; i < frames; i++) left[i] = right[i] = 1000.0f;
    p->rendered = 1;
    return 1;
}
