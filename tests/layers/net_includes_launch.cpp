// SPDX-License-Identifier: GPL-2.0-or-later
// A source of the network layer that includes a header of the launch layer:
// the network knows no game record. It must not compile.
#include "launch/writer.h"

std::string LaunchProbe(const LaunchRecord& record) { return BatchProgram(record); }
