// SPDX-License-Identifier: GPL-2.0-or-later
// The hook and the exit of Error, kept apart from it for the console's reset.
#include "conio/errorhooks.h"

#include <utility>

namespace {

ErrorHook errorHook = nullptr;
ErrorExit errorExit = nullptr;

}  // namespace

void SetErrorHook(ErrorHook hook) { errorHook = hook; }
ErrorHook TakeErrorHook() { return std::exchange(errorHook, nullptr); }

void SetErrorExit(ErrorExit replacement) { errorExit = replacement; }
ErrorExit ReplacedErrorExit() { return errorExit; }
