// SPDX-License-Identifier: GPL-2.0-or-later
// KOB.LST: both readers on any file. Either the program ends with a clear
// fatal message, or the rows are the section's entries, in file order, each
// made of whole words of the file, and the list ends with an empty row.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "files/dosfile.h"
#include "files/listfile.h"
#include "fuzz_support.h"

namespace {

// The entries must be the words that follow the section's first start word,
// taken in order, a group of `groupSize` per row, up to the section's end.
void CheckSection(const RowList& rows, int end, const std::vector<std::string>& words, const std::string& startWord,
                  size_t groupSize, const std::string& input) {
  size_t next = 0;
  while (next < words.size() && words[next] != startWord) ++next;
  ++next;
  for (int row = 0; row < end; ++row) {
    const std::vector<std::string> entry = SplitWords(rows[row]);
    fuzz::Check(entry.size() == groupSize, "an entry has all the words of its group", rows[row]);
    std::string joined = entry[0];
    for (size_t i = 1; i < entry.size(); ++i) joined += " " + entry[i];
    fuzz::Check(rows[row] == joined, "an entry's words are joined by single blanks", rows[row]);
    fuzz::Check(entry[0] != "_END", "the end marker is no entry", input);
    for (size_t i = 0; i < groupSize; ++i, ++next)
      fuzz::Check(next < words.size() && entry[i] == words[next], "entries are the section's words in order",
                  rows[row] + "\n  file " + input);
  }
  // And the section ends there: at its end marker, or where the file has no
  // whole group left.
  fuzz::Check(next >= words.size() || words[next] == "_END" || words.size() - next < groupSize,
              "the list ends where the section ends", input);
}

int EndRow(const RowList& rows) {
  int end = 0;
  while (end < static_cast<int>(rows.size()) && !rows[end].empty()) ++end;
  return end;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::EnterWorkDir("listfile");
  fuzz::ClearWorkDir();
  const std::string input(reinterpret_cast<const char*>(data), size);
  fuzz::Put("KOB.LST", input);
  std::string text;
  ReadDosText("KOB.LST", text);
  const std::vector<std::string> words = SplitWords(text);

  RowList hosts;
  hosts.fill("untouched");
  try {
    LeeDatos("KOB.LST", hosts);
    const int end = EndRow(hosts);
    fuzz::Check(end < 63, "the host list ends with an empty row within the 64 rows", input);
    CheckSection(hosts, end, words, "_START", 6, input);
    for (int row = end + 1; row < 64; ++row)
      fuzz::Check(hosts[row] == "untouched", "rows after the host list's end stay as they were", input);
  } catch (const FatalExit&) {
  }

  RowList wads;
  wads.fill("left over");
  try {
    LeeWads("KOB.LST", wads);
    const int end = EndRow(wads);
    fuzz::Check(end < 63, "the WAD list ends with an empty row within the 64 rows", input);
    CheckSection(wads, end, words, "_WADSTART", 2, input);
    for (int row = end; row < 64; ++row) fuzz::Check(wads[row].empty(), "rows after the WAD list are empty", input);
  } catch (const FatalExit&) {
  }
  return 0;
}
