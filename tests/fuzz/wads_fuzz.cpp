// SPDX-License-Identifier: GPL-2.0-or-later
// The "-file " line: any KOB.LST and any 64 marks (as KOB.CFG may hold them).
// The line is "-file ", the file name of each marked entry followed by one
// blank, in the order of the marks, and a line end; a mark that names no
// entry, or a row named before, adds nothing. Nothing of another row, and
// nothing of the text it is appended to, changes.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "files/listfile.h"
#include "files/wads.h"
#include "fuzz_support.h"
#include "model/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::EnterWorkDir("wads");
  fuzz::ClearWorkDir();
  FuzzedDataProvider in(data, size);
  // Mostly small marks and -1, sometimes anything.
  int16_t marks[WadMarks];
  for (int16_t& mark : marks)
    mark = in.ConsumeBool() ? in.ConsumeIntegralInRange<int16_t>(-1, 64) : in.ConsumeIntegral<int16_t>();
  const std::string list = in.ConsumeRemainingBytesAsString();
  fuzz::Put("KOB.LST", list);

  RowList rows;
  try {
    LeeWads("KOB.LST", rows);
  } catch (const FatalExit&) {
    return 0;  // the list itself is refused; AddWads reads it the same way
  }
  std::string expected = "earlier text\n-file ";
  bool used[WadMarks] = {};
  for (int i = 0; i < WadMarks && marks[i] != -1; ++i) {
    const int mark = marks[i];
    if (mark < 0 || mark >= WadMarks || used[mark]) continue;
    used[mark] = true;
    const std::vector<std::string> words = SplitWords(rows[mark]);
    if (words.size() == 2) expected += words[1] + " ";
  }
  expected += "\n";

  std::string line = "earlier text\n";
  try {
    AddWads(marks, line);
  } catch (const FatalExit& e) {
    fuzz::Fail("AddWads refuses a list that LeeWads read", e.what());
  }
  fuzz::Check(line == expected, "the -file line names the marked entries' files",
              line + "\n  expected " + expected + "\n  list " + list);
  return 0;
}
