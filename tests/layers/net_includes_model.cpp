// SPDX-License-Identifier: GPL-2.0-or-later
// A source of the network layer that includes a header of the model. It
// must not compile.
#include "model/record.h"

int ModelProbe(const LaunchRecord& record) { return record.players; }
