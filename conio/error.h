// SPDX-License-Identifier: GPL-2.0-or-later
// The fatal exit of the whole program. It lives in the console layer so that
// every layer can end the run without knowing the program on top.
#pragma once

// Clears the screen, shows the message, restores the terminal, repeats the
// message on stderr and ends the process with exit status 1:
// a fatal error is a failure, and a caller must be able to tell.
// When a hook is set, Error calls it once first: the program saves the
// session's settings there once the panel has been shown, as leaving with
// Esc would.
[[noreturn]] void Error(const char* MensajeError);

// Sets what Error does before it ends the process; null for nothing. The
// console layer knows nothing of the settings file, so the program above
// registers it.
void SetErrorHook(void (*hook)());
