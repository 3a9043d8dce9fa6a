// Program lifecycle: the panel frame, start-up, shutdown and the fatal exit.
#pragma once

#include "panel/options.h"
#include "window/window.h"

extern Window MainWindow;

WindowList InitVORTAN();
int EndVORTAN(WindowList WList);
// Clears the screen, shows the message, restores the terminal, repeats the
// message on stderr and ends the process with exit status 0.
[[noreturn]] void Error(const char* MensajeError);
