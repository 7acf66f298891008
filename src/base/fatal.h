// Ending the program on an error it cannot go on from (a broken invariant, a skin that
// cannot be built). Any part may call fatal_error; what the user sees is the hook's business:
// the sprite toolkit installs one that shows a message box over the main window. The hook
// must not return.
#pragma once

using FatalHook = void (*)(const char *text);

// Installs the hook (nullptr: the default, which writes the text to standard error).
void fatal_set_hook(FatalHook hook);
// Shows the text through the hook and ends the program with exit code 1: the program could not
// go on, and a script or desktop that started it is told so.
[[noreturn]] void fatal_error(const char *text);
