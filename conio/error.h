// SPDX-License-Identifier: GPL-2.0-or-later
// The fatal exit of the whole program. It lives in the console layer so that
// every layer can end the run without knowing the program on top.
#pragma once

#include "conio/errorhooks.h"

// Clears the screen, shows the message, restores the terminal, repeats the
// message on stderr and ends the process with exit status 1:
// a fatal error is a failure, and a caller must be able to tell.
// When a hook is set (SetErrorHook), Error calls it once first: the program
// saves the session's settings there once the panel has been shown, as
// leaving with Esc would. When an exit is set (SetErrorExit), Error does
// nothing but call it.
[[noreturn]] void Error(const char* MensajeError);
