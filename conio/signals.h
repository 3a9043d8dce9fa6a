// SPDX-License-Identifier: GPL-2.0-or-later
// Signals while the terminal is open, and the terminal put back on every way out.
#pragma once

#include <initializer_list>

namespace conio {

// Before the terminal device starts: notes the terminal modes and the stop
// action as they are, forgets any signal caught before, and installs the
// handlers, so that the device keeps its own out of the way. SIGINT, SIGTERM,
// SIGHUP and SIGQUIT are only noted (ActOnSignal acts on them in the waits);
// every other catchable signal that ends the process puts the terminal back
// in its handler, then ends the process as it would have.
void InstallSignalHandlers();
// The handlers and the stop action as they were before.
void RestoreSignalHandlers();
// The terminal modes as InstallSignalHandlers found them, for a device that
// did not start.
void RestoreSavedModes();

// The device is open. restoreStrings: what the handler of a fatal signal
// writes to put the terminal back, the terminal's own strings prepared while
// it is safe (null ones are left out); restore: the device's own way back,
// run once by RestoreTerminal, at exit and on an exception nobody caught.
void TerminalOpened(std::initializer_list<const char*> restoreStrings, void (*restore)());
bool TerminalIsOpen();
// Gives the terminal back through the device once; nothing when it is not open.
void RestoreTerminal();

// A caught signal ends the process as it would have without us, once the
// terminal is back. Nothing is saved.
void ActOnSignal();
// A terminal that went away (its window closed, the connection dropped) is
// taken as SIGHUP.
void ActOnHangUp();

}  // namespace conio
