#include "files/listfile.h"

#include "conio/error.h"
#include "files/dostext.h"

std::vector<std::string> SplitWords(const std::string& text) {
  static const char* const blanks = " \t\n\r\v\f";
  std::vector<std::string> words;
  size_t start = text.find_first_not_of(blanks);
  while (start != std::string::npos) {
    size_t end = text.find_first_of(blanks, start);
    words.push_back(text.substr(start, end - start));
    start = end == std::string::npos ? end : text.find_first_not_of(blanks, end);
  }
  return words;
}

namespace {

constexpr int Rows = 64;

struct Section {
  const char* startWord;
  size_t groupSize;  // words per entry
  const char* cannotRead;
  const char* limitReached;
};

// Fills Lista from row 0 with the entries of one section and returns the
// index of the end row. The end marker counts only in the place of an entry's
// first word, so an address or a file name "_END" is an ordinary word. A last
// entry cut short by the end of the file is dropped: its row becomes the end
// row, so nothing of an earlier entry can show through.
int ReadSection(const char* Fichero, RowList& Lista, const Section& section) {
  std::string text;
  if (!ReadDosText(Fichero, text)) Error(section.cannotRead);
  const std::vector<std::string> words = SplitWords(text);

  size_t next = 0;
  while (next < words.size() && words[next] != section.startWord) ++next;
  if (next < words.size()) ++next;

  int row = 0;
  for (;;) {
    const size_t left = words.size() - next;
    const bool last = left < section.groupSize || words[next] == "_END";
    if (last) {
      Lista[row].clear();
    } else {
      std::string entry = words[next];
      for (size_t i = 1; i < section.groupSize; ++i) entry += " " + words[next + i];
      Lista[row] = entry;
      next += section.groupSize;
    }
    // The 64th row, entry or end row, is one too many: 62 entries at most.
    if (++row == Rows) Error(section.limitReached);
    if (last) return row - 1;
  }
}

}  // namespace

int LeeDatos(const char* Fichero, RowList& Lista) {
  ReadSection(Fichero, Lista,
              {"_START", 6, "KOB Error: Couldn't read HOST data file\n",
               "KOB Error: Reached 64 HOST Limit\n"});
  return 0;
}

int LeeWads(const char* Fichero, RowList& Lista) {
  int end = ReadSection(Fichero, Lista,
                        {"_WADSTART", 2, "KOB Error: Couldn't read WAD data file\n",
                         "KOB Error: Reached 64 WAD Limit\n"});
  for (int row = end; row < Rows; ++row) Lista[row].clear();
  return 0;
}
