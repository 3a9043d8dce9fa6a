// SPDX-License-Identifier: GPL-2.0-or-later
// The hosting side's policy for a home router: which port to open for which
// game, and what the player is told of the router's answer. Everything here
// decides and starts nothing; net/router talks to the router.
#pragma once

#include <vector>

#include "model/record.h"
#include "net/router.h"
#include "runner/join_block.h"
#include "runner/runner.h"

// What the run hosts, if anything: only a hosting side maps, and only when
// --no-upnp is not given. hosting comes from the runner, which knows who
// hosts (with --native a TCP/IP game or a modem game may make this computer
// the joining side without --peer).
PortRequest PortToOpen(const RunOptions& options, LaunchRecord::Connection connection, bool hosting);

// The ports a hosting side asks for: the game's (PortToOpen), then, when
// kob describes the game, TCP on the next port for the description.
std::vector<PortRequest> PortsToOpen(const RunOptions& options, LaunchRecord::Connection connection, bool hosting,
                                     bool describing);

// The one line for the hosting side's block: with a mapping that the port is
// open until the game ends; without one why not and what to do. "" when
// nothing was asked. Every word from the router is in its checked form.
std::string PortMapLine(const PortMapResult& result, const PortRequest& request);

// What the hosting side's block says of the router: with a mapping the
// outside address (checked, in its safe form) and port for the command of
// the players outside, and in every case that asked the one line above.
void AddPortMapping(HostInfo& info, const PortMapResult& result, const PortRequest& request);

// The same for the ports of PortsToOpen: the game's first, as above; for
// the description's port its own line, or a short one when the router as a
// whole failed as for the game's.
void AddPortMappings(HostInfo& info, const std::vector<PortMapResult>& results,
                     const std::vector<PortRequest>& requests);
