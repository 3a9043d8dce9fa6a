// KOB.LST readers: the host section and the WAD section.
#pragma once

#include "window/menu.h"

int LeeDatos(const char* Fichero, RowList& Lista);
int LeeWads(const char* Fichero, RowList& Lista);
