// SPDX-License-Identifier: GPL-2.0-or-later
// A TCP connection to a host's port, bounded in time; Ctrl-C stops it.
#pragma once

#include <chrono>
#include <cstdint>

#include "files/handle.h"

enum class Link { Open, Refused, NoAnswer, Stopped };

// Connects to host (host byte order) and port before the deadline; the
// connection, non-blocking, in fd when Open.
Link ConnectWithin(uint32_t host, int port, std::chrono::steady_clock::time_point deadline, UniqueFd& fd);

// The milliseconds until `when`, at most 100 (short slices, so that Ctrl-C
// is seen soon), for a poll.
int SliceUntil(std::chrono::steady_clock::time_point when);
