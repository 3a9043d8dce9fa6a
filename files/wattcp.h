#pragma once

#include "window/menu.h"

// Writes WATTCP.CFG for host row Number. 0, or -1 when it cannot be opened.
int WriteWATTCP(int Number, const RowList& Lista);
