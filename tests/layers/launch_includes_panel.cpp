// SPDX-License-Identifier: GPL-2.0-or-later
// A source of the launch layer that includes a header of the panel: a
// launch is handed its pickers. It must not compile.
#include "panel/pickers.h"

int PickerProbe(const RowList& names) { return PickOwnComputer(names); }
