// SPDX-License-Identifier: GPL-2.0-or-later
// Host words, ports and peers as kob takes them from its options and KOB.LST.
#include "net/peer.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <cctype>

// Turns text into checked host words and port numbers, giving 0, an empty string or false for what
// it refuses. ParsePeer cuts off a port first and has ParsePort read it through
// ParseBoundedNumber, then hands the rest to BracketedIPv6 or IsHostName, depending on its first
// character. No state is kept between calls.
int ParseBoundedNumber(const std::string& text, int lowest, int highest) {
  // Digits beyond the highest's length could only overflow.
  if (text.empty() || text.size() > std::to_string(highest).size()) return 0;
  long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
  }
  // The length test alone lets some numbers through: for a highest of 65535, "70000" has five
  // digits and is refused here, while "00080" passes as 80.
  return value >= lowest && value <= highest ? static_cast<int>(value) : 0;
}

int ParsePort(const std::string& text) { return ParseBoundedNumber(text, 1, 65535); }

bool IsHostName(const std::string& host) {
  if (host.empty() || host.size() > 253 || host[0] == '-') return false;
  // The unsigned type matters: isalnum is undefined for the negative values a plain char can hold.
  for (unsigned char c : host)
    if (!isalnum(c) && c != '.' && c != '-' && c != '_') return false;
  return true;
}

std::string ComputerName() {
  char name[65] = {};
  // The size given leaves out the last byte, which stays zero, so name is terminated whatever is
  // written.
  if (gethostname(name, sizeof name - 1) != 0) return "";
  return IsHostName(name) ? name : "";
}

std::string BracketedIPv6(const std::string& text) {
  if (text.size() < 3 || text.front() != '[' || text.back() != ']') return "";
  const std::string inside = text.substr(1, text.size() - 2);
  in6_addr address;
  if (inet_pton(AF_INET6, inside.c_str(), &address) != 1) return "";
  return inside;
}

bool ParsePeer(const std::string& value, std::string& host, int& port, std::string& why) {
  std::string name = value;
  int number = 0;
  // The port follows the last ':' outside the brackets of an IPv6 address.
  const size_t colon = value.rfind(':');
  const size_t bracket = value.rfind(']');
  // "[::1]" has its last colon inside the brackets, so it names no port; "[::1]:23" splits into
  // "[::1]" and 23. A bare "::1" splits into ":" and 1, and IsHostName then refuses the ":".
  if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket)) {
    name = value.substr(0, colon);
    number = ParsePort(value.substr(colon + 1));
    if (number == 0) {
      why = "--peer: the port after ':' must be a number from 1 to 65535";
      return false;
    }
  }
  if (name.empty()) {
    why = "--peer needs a host name or address";
    return false;
  }
  if (name[0] == '[') {
    const std::string address = BracketedIPv6(name);
    if (address.empty()) {
      why = "--peer: what stands in [ ] must be an IPv6 address";
      return false;
    }
    name = address;
  } else if (!IsHostName(name)) {
    why =
        "--peer: a host holds only letters, digits, '.', '-' and '_', and does not begin with '-'"
        " (an IPv6 address goes in [ ])";
    return false;
  }
  host = name;
  port = number;
  return true;
}
