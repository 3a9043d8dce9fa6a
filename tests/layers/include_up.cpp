// SPDX-License-Identifier: GPL-2.0-or-later
// A source of the panel layer that includes a header of the launch layer,
// which the panel may not use. It must not compile.
#include "launch/launch.h"

LaunchRecord LaunchProbe(const Settings& settings, const ProcessValues& process) {
  return SinglePlayer(settings, process);
}
