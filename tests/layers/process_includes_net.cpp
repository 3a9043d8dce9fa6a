// SPDX-License-Identifier: GPL-2.0-or-later
// A source of the process layer that includes a header of the network layer
// above it. It must not compile.
#include "net/peer.h"

int NetProbe() { return ParsePort("2342"); }
