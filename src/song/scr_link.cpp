/*
 * Keeps one process-wide pointer to a table of screen operations and forwards engine calls through
 * it. Each wrapper loads the pointer and calls its entry, or does nothing when the table or that
 * entry is null.
 */
#include "song/scr_link.h"

#include <atomic>

static std::atomic<const ScrLink *> g_link{nullptr};

// Stores only the pointer, so the table must outlive its use. The release store pairs with the
// acquire load below: a thread that sees the table also sees its entries filled in.
void scr_link_install(const ScrLink *link) { g_link.store(link, std::memory_order_release); }
const ScrLink *scr_link_get() { return g_link.load(std::memory_order_acquire); }

// The pointer is loaded once, so test and call use the same table even if another is installed
// meanwhile.
#define SCR_CALL(fn, ...)                        \
    do {                                         \
        const ScrLink *l = scr_link_get();       \
        if (l && l->fn) l->fn(__VA_ARGS__);      \
    } while (0)

void scr_set_text(const char *name, int32_t nth, const char *text, int32_t mark) { SCR_CALL(set_text, name, nth, text, mark); }
void scr_set_switch(const char *name, int32_t on) { SCR_CALL(set_switch, name, on); }
void scr_set_wheel(const char *name, int32_t nth, float value) { SCR_CALL(set_wheel, name, nth, value); }
void scr_mark_all_dirty() { SCR_CALL(mark_all_dirty); }
void scr_mark_clean(const char *name) { SCR_CALL(mark_clean, name); }
void scr_invalidate_envelope() { SCR_CALL(invalidate_envelope); }
void scr_pattern_length_refresh() { SCR_CALL(pattern_length_refresh); }
void scr_panel_values() { SCR_CALL(panel_values); }
void scr_panels_refresh() { SCR_CALL(panels_refresh); }
