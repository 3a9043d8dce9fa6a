// SPDX-License-Identifier: GPL-2.0-or-later
// Discovery datagrams: any bytes are the query only when they are exactly
// the query, and an answer only when they are exactly the answer a responder
// writes for the port they name, never larger than the query.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "net/discovery.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::vector<unsigned char> query = DiscoveryQuery();
  fuzz::Check(IsDiscoveryQuery(data, size) == (bytes == std::string(query.begin(), query.end())),
              "only the query itself is a query", fuzz::Escaped(bytes));

  const int port = ParseDiscoveryAnswer(data, size);
  if (port == 0) return 0;
  fuzz::Check(port >= 1 && port <= 65535, "an answer names a port", fuzz::Escaped(bytes));
  fuzz::Check(size <= DiscoveryQuerySize, "an answer is no larger than the query", fuzz::Escaped(bytes));
  fuzz::Check(bytes == DiscoveryAnswer(port), "an answer is read only as a responder writes it", fuzz::Escaped(bytes));
  return 0;
}
