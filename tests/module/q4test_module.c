/* Small modules the loader must refuse or keep inactive, one library per variant:
   1 lacks its command, 2 lacks its work, 3 lacks its init (so it is no module at all),
   4 has all three but its init leaves active 0. */
#include "q4/plugin.h"

#if Q4TEST_VARIANT != 3
Q4_MODULE_EXPORT int32_t init(Plugin *p) {
    p->name = "T";
    p->type = 2;
    p->active = Q4TEST_VARIANT == 4 ? 0 : 1;
    p->instance = 42;
    return 1;
}
#endif

#if Q4TEST_VARIANT != 1
Q4_MODULE_EXPORT int32_t command(Plugin *p, int32_t code, int32_t value) {
    (void)p;
    (void)code;
    (void)value;
    return 1;
}
#endif

#if Q4TEST_VARIANT != 2
Q4_MODULE_EXPORT int32_t work(Plugin *p, float *left, float *right, int32_t frames) {
    for (int32_t i = 0; i < frames; i++) left[i] = right[i] = 1000.0f;
    p->rendered = 1;
    return 1;
}
#endif
