// The fatal exit of the whole program. It lives in the console layer so that
// every layer can end the run without knowing the program on top.
#pragma once

// Clears the screen, shows the message, restores the terminal, repeats the
// message on stderr and ends the process with exit status 0.
[[noreturn]] void Error(const char* MensajeError);
