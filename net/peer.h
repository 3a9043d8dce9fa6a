// SPDX-License-Identifier: GPL-2.0-or-later
// Host names and ports as the runners take them, from --peer and --port and
// from the addresses of KOB.LST: one parser, so that both runners accept and
// refuse the same words.
#pragma once

#include <string>

// A whole number from lowest (at least 1) to highest written in decimal
// digits only, and no longer than highest is written; 0 when it is not one.
int ParseBoundedNumber(const std::string& text, int lowest, int highest);

// A port number 1 to 65535 written in decimal digits only; 0 when it is not.
int ParsePort(const std::string& text);

// A host name or IPv4 address as a resolver takes it: letters, digits, '.',
// '-' and '_', at most 253 of them, not starting with '-'. Nothing that a
// program, a DOSBox configuration line or a DOS command line could read as
// an option or as more than one word.
bool IsHostName(const std::string& host);

// This computer's name (gethostname) when it is a host word of at most 64
// characters; "" when it is not.
std::string ComputerName();

// The inside of a bracketed address ("[::1]" gives "::1") when it is an
// IPv6 address; "" when it is not one.
std::string BracketedIPv6(const std::string& text);

// HOST, HOST:PORT, [IPV6] or [IPV6]:PORT. The host comes without brackets;
// port is 0 when none is given. False with the reason in why when the value
// is not one of these: then host and port are left as they were.
bool ParsePeer(const std::string& value, std::string& host, int& port, std::string& why);
