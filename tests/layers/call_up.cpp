// SPDX-License-Identifier: GPL-2.0-or-later
// A source of the panel layer that calls into the launch layer, which the
// panel may not use, without its header, through a declaration of its own.
// It compiles, and kob would link it; the panel layer's link check must not.
#include "model/record.h"
#include "model/settings.h"

LaunchRecord SinglePlayer(const Settings& settings, const ProcessValues& process);

LaunchRecord LaunchProbe(const Settings& settings, const ProcessValues& process) {
  return SinglePlayer(settings, process);
}
