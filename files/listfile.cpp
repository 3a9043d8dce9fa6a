// SPDX-License-Identifier: GPL-2.0-or-later
// The KOB.LST readers: the rows of the host section and of the WAD section.
#include "files/listfile.h"

#include <cerrno>
#include <cstdio>

#include "conio/error.h"
#include "files/dosfile.h"
#include "files/handle.h"
#include "files/printable.h"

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

bool IsControl(unsigned char c) { return c < 32 || c == 127; }

// KOB.LST read one word at a time as DOS text (a Ctrl-Z ends the file),
// keeping no more than the word at hand.
class WordReader {
 public:
  enum Got { Word, LongWord, End };

  explicit WordReader(FILE* file) : file_(file) {}

  // The errno of a failed read, 0 when the file was read to its end.
  int ReadError() const { return error_; }

  // The next word into `word`. A word longer than MaxListWord is read to its
  // end but kept only in part, and gives LongWord.
  Got Next(std::string& word) {
    int c;
    do c = Get();
    while (c != EOF && IsBlank(c));
    if (c == EOF) return End;
    char kept[MaxListWord];
    size_t length = 0;
    bool longWord = false;
    for (; c != EOF && !IsBlank(c); c = Get()) {
      if (length < MaxListWord)
        kept[length++] = static_cast<char>(c);
      else
        longWord = true;
    }
    word.assign(kept, length);
    return longWord ? LongWord : Word;
  }

 private:
  static bool IsBlank(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
  int Get() {
    if (next_ == filled_) {
      if (ended_) return EOF;
      filled_ = fread(buffer_, 1, sizeof buffer_, file_);
      next_ = 0;
      if (filled_ == 0) {
        if (ferror(file_)) error_ = errno ? errno : EIO;
        return Ended();
      }
    }
    const unsigned char c = buffer_[next_++];
    return c == 26 ? Ended() : c;
  }
  int Ended() {
    ended_ = true;
    next_ = filled_ = 0;
    return EOF;
  }

  FILE* file_;
  unsigned char buffer_[1 << 16];
  size_t next_ = 0, filled_ = 0;
  bool ended_ = false;
  int error_ = 0;
};

// Said after a list file that cannot be opened, for whoever meets the name
// for the first time.
const char* const WhatTheListHolds = "KOB.LST is your list of TCP/IP computers and WAD files: see FILES in kob(1).\n";

struct Section {
  const char* startWord;
  size_t groupSize;  // words per entry
  const char* cannotRead;
  const char* limitReached;
};

// Fills Lista from row 0 with the entries of one section and returns the
// index of the end row. The file is read only up to the section's end, and
// what stands before its start word is not kept, so a reader's memory is
// bounded by the 64 rows whatever the size of the file. The end marker counts
// only in the place of an entry's first word, so an address or a file name
// "_END" is an ordinary word. A last entry cut short by the end of the file
// is dropped: its row becomes the end row, so nothing of an earlier entry can
// show through. -1 when the list cannot be read, with the Error message in
// failure.
int ReadSection(const char* Fichero, RowList& Lista, const Section& section, std::string& failure) {
  // Closed on every way out, also when Error unwinds (as in the fuzz builds).
  UniqueFile file(OpenDosFileForReading(Fichero));
  if (!file) {
    failure = WithReason(section.cannotRead, Fichero, errno) + WhatTheListHolds;
    return -1;
  }
  WordReader reader(file.get());
  std::string word;
  for (WordReader::Got got; (got = reader.Next(word)) != WordReader::End;)
    if (got == WordReader::Word && word == section.startWord) break;

  int row = 0;
  for (;;) {
    std::string entry;
    bool last = false;
    for (size_t i = 0; i < section.groupSize && !last; ++i) {
      const WordReader::Got got = reader.Next(word);
      if (got == WordReader::LongWord) {
        failure = "KOB Error: KOB.LST holds a word longer than " + std::to_string(MaxListWord) + " characters\n";
        return -1;
      }
      last = got == WordReader::End || (i == 0 && word == "_END");
      if (!last) entry += (i ? " " : "") + word;
    }
    Lista[row] = last ? "" : entry;
    // The 64th row, entry or end row, is one too many: 62 entries at most.
    if (++row == Rows) {
      failure = section.limitReached;
      return -1;
    }
    if (last) break;
  }
  if (const int error = reader.ReadError()) {
    failure = WithReason(section.cannotRead, Fichero, error);
    return -1;
  }
  return row - 1;
}

// ReadSection, or the end of the program through Error.
int ReadSectionOrEnd(const char* Fichero, RowList& Lista, const Section& section) {
  std::string failure;
  const int end = ReadSection(Fichero, Lista, section, failure);
  if (end < 0) Error(failure.c_str());
  return end;
}

const Section HostSection = {"_START", 6, "KOB Error: Couldn't read HOST data file\n",
                             "KOB Error: Reached 64 HOST Limit\n"};
const Section WadSection = {"_WADSTART", 2, "KOB Error: Couldn't read WAD data file\n",
                            "KOB Error: Reached 64 WAD Limit\n"};

bool IsSpecial(unsigned char c) { return c == '<' || c == '>' || c == '|' || c == '%'; }

void RefuseWord(const std::string& word, bool commandLine, const char* what, const char* where) {
  for (unsigned char c : word) {
    if (IsControl(c) || (commandLine && IsSpecial(c))) {
      const std::string message = std::string("KOB Error: ") + what + " \"" + Printable(word) + "\" in KOB.LST holds " +
                                  (commandLine ? "< > | % or a control character" : "a control character") +
                                  ", which " + where + " cannot carry\n";
      Error(message.c_str());
    }
  }
}

}  // namespace

int LeeDatos(const char* Fichero, RowList& Lista) {
  ReadSectionOrEnd(Fichero, Lista, HostSection);
  return 0;
}

int LeeWads(const char* Fichero, RowList& Lista) {
  int end = ReadSectionOrEnd(Fichero, Lista, WadSection);
  for (int row = end; row < Rows; ++row) Lista[row].clear();
  return 0;
}

std::vector<std::string> WadFileNames(const char* Fichero) {
  RowList Lista;
  std::string failure;
  const int end = ReadSection(Fichero, Lista, WadSection, failure);
  std::vector<std::string> names;
  for (int row = 0; row < end; ++row) {
    const std::vector<std::string> words = SplitWords(Lista[row]);
    if (words.size() == 2) names.push_back(words[1]);
  }
  return names;
}

void RefuseControlCharacters(const std::string& word, const char* what, const char* file) {
  RefuseWord(word, false, what, file);
}

void RefuseCommandLineWord(const std::string& word, const char* what) {
  RefuseWord(word, true, what, "a DOS command line");
}

bool IsCommandLineWord(const std::string& word) {
  for (unsigned char c : word)
    if (IsControl(c) || IsSpecial(c)) return false;
  return true;
}
