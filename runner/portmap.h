// SPDX-License-Identifier: GPL-2.0-or-later
// The hosting side's policy for a home router: which port to open for which
// game, and what the player is told of the router's answer. Everything here
// decides and starts nothing; net/router talks to the router.
#pragma once

#include "launch/launch.h"
#include "net/router.h"
#include "runner/join_block.h"
#include "runner/runner.h"

// What the run hosts, if anything: only a hosting side maps, and only when
// --no-upnp is not given. hosting comes from the runner, which knows who
// hosts (with --native a TCP/IP game or a modem game may make this computer
// the joining side without --peer).
PortRequest PortToOpen(const RunOptions& options, LaunchRecord::Connection connection, bool hosting);

// The one line for the hosting side's block: with a mapping that the port is
// open until the game ends; without one why not and what to do. "" when
// nothing was asked. Every word from the router is in its checked form.
std::string PortMapLine(const PortMapResult& result, const PortRequest& request);

// What the hosting side's block says of the router: with a mapping the
// outside address (checked, in its safe form) and port for the command of
// the players outside, and in every case that asked the one line above.
void AddPortMapping(HostInfo& info, const PortMapResult& result, const PortRequest& request);
