// KOB.CFG, the settings file.
#pragma once

int ReadConfig();
int WriteConfig();
