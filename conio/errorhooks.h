// SPDX-License-Identifier: GPL-2.0-or-later
// What Error does besides its own work: the program's hook first, or an exit in place of it all.
#pragma once

#include <functional>

using ErrorHook = std::function<void()>;
using ErrorExit = void (*)(const char* message);

// Sets what Error does before it ends the process; null for nothing. The
// console layer knows nothing of the settings file, so the program above
// registers it. ConsoleReset takes it away.
void SetErrorHook(ErrorHook hook);
// The hook, taken away: Error runs it once, so that an Error inside it
// cannot come back to it. Null when there is none.
ErrorHook TakeErrorHook();

// Sets what Error does in place of all its own work (no hook, no screen, the
// process left running), given the message; null for Error's own work, the
// default. It must not return: the fuzz builds throw there, to go on with
// the next input. ConsoleReset leaves it as it is.
void SetErrorExit(ErrorExit replacement);
ErrorExit ReplacedErrorExit();
