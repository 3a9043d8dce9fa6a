// SPDX-License-Identifier: GPL-2.0-or-later
// WATTCP.CFG from any KOB.LST and any row number: either the seven lines of
// that host, word for word, or an empty file and -1; never a control byte
// other than the CR LF line ends (tcpsetup reads the file line by line).
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "files/listfile.h"
#include "files/wattcp.h"
#include "fuzz_support.h"
#include "support/scripted.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::EnterWorkDir("wattcp");
  fuzz::ClearWorkDir();
  ScriptedConsole console;  // the open failure is printed on the panel screen
  FuzzedDataProvider in(data, size);
  const int number = in.ConsumeBool() ? in.ConsumeIntegralInRange(-1, 64) : in.ConsumeIntegral<int>();
  fuzz::Put("KOB.LST", in.ConsumeRemainingBytesAsString());
  fuzz::Put("WATTCP.CFG", "an earlier configuration\r\n");

  RowList hosts;
  try {
    LeeDatos("KOB.LST", hosts);
  } catch (const FatalExit&) {
    return 0;
  }
  int result = 0;
  try {
    result = WriteWATTCP(number, hosts);
  } catch (const FatalExit&) {
    // Refused with a clear message (checked by the fatal exit): the old
    // file must not be half replaced by a configuration of another host.
    const std::string file = fuzz::Get("WATTCP.CFG");
    fuzz::Check(file.empty() || file == "an earlier configuration\r\n", "a refused host writes nothing", file);
    return 0;
  }
  const std::string file = fuzz::Get("WATTCP.CFG");
  std::vector<std::string> w;
  if (number >= 0 && number < 64) w = SplitWords(hosts[number]);
  if (w.size() != 6) {
    fuzz::Check(result == -1 && file.empty(), "a row without six words gives -1 and an empty file", file);
    return 0;
  }
  fuzz::Check(result == 0, "a host row is written");
  const std::string expected = "; WATTCP.CFG file . Written by KOB 1.1g\r\n;Nombre = " + w[0] + "\r\nmy_ip = " + w[1] +
                               "\r\nnetmask = " + w[4] + "\r\nnameserver = " + w[2] + "\r\ngateway = " + w[3] +
                               "\r\ndomainslist = \"" + w[5] + "\"\r\n";
  fuzz::Check(file == expected, "WATTCP.CFG holds the host's seven lines", file);
  for (size_t i = 0; i < file.size(); ++i) {
    const unsigned char c = file[i];
    const bool lineEnd =
        (c == '\r' && i + 1 < file.size() && file[i + 1] == '\n') || (c == '\n' && i > 0 && file[i - 1] == '\r');
    fuzz::Check(lineEnd || (c >= 32 && c != 127), "WATTCP.CFG holds no control byte", file);
  }
  return 0;
}
