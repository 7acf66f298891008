// Keyboard configuration: "keyft2.cfg" binds keys (Windows virtual-key codes on every
// platform, so a file moves between systems unchanged) with modifiers to command ids. The
// bindings become the accelerator table of the main window; key releases look the table up
// again through kbd_key_command.
#pragma once
#include <cstdint>

#include "platform/plat.h"
#include "skin/mk.h"

// Places in the table; a file with more entries is read up to this many.
constexpr int32_t KBD_TABLE_SIZE = 512;

// The entries in file order and how many are filled.
extern PlatAccelEntry kbd_table[KBD_TABLE_SIZE];
extern int32_t kbd_table_count;
// The file's document, kept for the whole run.
extern MarkupDocument *kbd_document;

// Reads the file and returns the accelerator table made from it; null when the file has no
// "BEGIN_CFG" or a value word is rejected (the entries read before it stay in kbd_table).
// Does not return when the file cannot be read: the program ends through kbd_fatal.
PlatAccel *kbd_load_config(const char *file_name);

// The command of the first entry for the key without Shift, Control or Alt; 0 when none.
int32_t kbd_key_command(int32_t vk);

// First text element whose text equals word, or null.
MarkupElement *kbd_find_word(MarkupDocument *doc, const char *word);

// Decimal value of the word after name's first text occurrence; 0 when that occurrence is the
// last element, -1 when name does not occur.
int32_t kbd_named_value(MarkupDocument *doc, const char *name);

// Shows the message (fmt with the file name for %s, at most 127 characters) in a box and ends
// the program with exit code 0.
[[noreturn]] void kbd_fatal(const char *fmt, const char *file_name);

// Gives the pattern editor the table's keys without modifiers (of its first 511 entries),
// for the digit and special keys; what edit_bind_digit_keys returns.
int32_t kbd_bind_edit_keys();
