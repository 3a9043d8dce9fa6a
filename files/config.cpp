// SPDX-License-Identifier: GPL-2.0-or-later
// KOB.CFG read into the settings at start and replaced with them at the end.
#include "files/config.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>

#include "conio/console.h"
#include "files/dosfile.h"
#include "files/dosname.h"
#include "model/items.h"

namespace {

// Key words are held in 39 characters; a longer one is cut (it is never
// looked at anyway).
constexpr size_t KeyWordLimit = 39;

// The file kob writes is under 1 KB; what a hand-edited one holds past this
// is never a setting, and is not read into memory.
constexpr size_t ReadLimit = 1 << 20;

// The lines of KOB.CFG in file order: the 26 flags, each under its item's
// key, then the values. The phone number (NUMBER) stands between H_LEVEL and
// HEXEN_CLASS and is handled on its own; the WAD marks end the file.
const int FlagLines[] = {
    ItemSerial,      ItemModem,       ItemIPX,        ItemTCP,        Item2Players, Item3Players, Item4Players,
    ItemCooperative, ItemDeathmatch2, ItemDeathmatch, ItemCom1,       ItemCom2,     ItemCom3,     ItemCom4,
    ItemHexen,       ItemDoomHeretic, ItemDoom2,      ItemAlready,    ItemCall,     ItemWait,     ItemSkill,
    ItemWadlist,     ItemTimer,       ItemRespawning, ItemNomonsters, ItemTurbo,
};
struct NumberLine {
  const char* key;
  int16_t Settings::*field;
};
const NumberLine ValueLines[] = {
    {"TURBOVAL", &Settings::_Turbo}, {"TIMERVAL", &Settings::_Timer}, {"SKILLVAL", &Settings::_Skill},
    {"EPISODE", &Settings::_ED1},    {"LEVEL", &Settings::_LD1},      {"D2_LEVEL", &Settings::_LD2},
    {"H_LEVEL", &Settings::_LH},
};
const NumberLine ClassLine = {"HEXEN_CLASS", &Settings::HexenClass};

// Reads the settings text the way the file has always been read: words and
// numbers separated by any white space, line ends included.
class Scanner {
 public:
  explicit Scanner(const std::string& text) : text_(text) {}

  bool AtEnd() {
    SkipSpace();
    return pos_ >= text_.size();
  }

  bool Word(std::string& word) {
    if (AtEnd()) return false;
    size_t start = pos_;
    while (pos_ < text_.size() && !IsSpace(text_[pos_])) ++pos_;
    word = text_.substr(start, std::min(pos_ - start, KeyWordLimit));
    return true;
  }

  bool Char(char& c) {
    if (AtEnd()) return false;
    c = text_[pos_++];
    return true;
  }

  // A number with an optional sign, in decimal, in octal after a leading 0,
  // or in hexadecimal after 0x. Kept as a 16-bit value. False, with nothing
  // consumed, when no number stands here.
  bool Number(int16_t& value) {
    if (AtEnd()) return false;
    size_t p = pos_;
    bool negative = false;
    if (text_[p] == '+' || text_[p] == '-') negative = text_[p++] == '-';
    int base = 10;
    if (p < text_.size() && text_[p] == '0') {
      base = 8;
      bool hexPrefix = p + 2 < text_.size() && (text_[p + 1] == 'x' || text_[p + 1] == 'X') &&
                       isxdigit(static_cast<unsigned char>(text_[p + 2]));
      if (hexPrefix) {
        base = 16;
        p += 2;
      }
    }
    size_t digitsStart = p;
    unsigned long long number = 0;
    while (p < text_.size()) {
      int digit = DigitValue(text_[p]);
      if (digit < 0 || digit >= base) break;
      number = (number * base + digit) & 0xFFFFFFFFull;  // bounded; only the low 16 bits are kept
      ++p;
    }
    if (p == digitsStart) return false;
    pos_ = p;
    value = static_cast<int16_t>(static_cast<uint16_t>(negative ? 0 - number : number));
    return true;
  }

  // The rest of the current line after blanks and tabs, without its line end.
  std::string RestOfLine() {
    while (pos_ < text_.size() && IsBlank(text_[pos_])) ++pos_;
    size_t start = pos_;
    while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
    return text_.substr(start, pos_ - start);
  }

  // The next character on the current line after blanks and tabs; false at
  // the line end, which is not consumed.
  bool CharOnLine(char& c) {
    while (pos_ < text_.size() && IsBlank(text_[pos_])) ++pos_;
    if (pos_ >= text_.size() || text_[pos_] == '\n') return false;
    c = text_[pos_++];
    return true;
  }

  size_t Position() const { return pos_; }
  void MoveTo(size_t pos) { pos_ = pos; }

  void SkipLine() {
    while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
  }

 private:
  static bool IsSpace(char c) { return isspace(static_cast<unsigned char>(c)) != 0; }
  static bool IsBlank(char c) { return c == ' ' || c == '\t'; }
  static int DigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }
  void SkipSpace() {
    while (pos_ < text_.size() && IsSpace(text_[pos_])) ++pos_;
  }

  const std::string& text_;
  size_t pos_ = 0;
};

// One "key = value" setting. A line whose value cannot be read (no number,
// or its key and separator run together) leaves its field as it was and is
// passed over as a whole, so every later line still gives its own field.
void ReadNumberLine(Scanner& in, int16_t& field) {
  if (in.AtEnd()) return;
  const size_t start = in.Position();
  std::string key;
  char separator;
  int16_t value;
  if (in.Word(key) && in.Char(separator) && in.Number(value)) {
    field = value;
    return;
  }
  in.MoveTo(start);
  in.SkipLine();
}

// The phone number is the rest of the line after the separator. A key that
// runs to the end of its line ("NUMBER=555") has no separator on the line: the
// number is kept and the next line is read as the next setting.
void ReadPhoneLine(Scanner& in, Settings& settings) {
  std::string key;
  char separator;
  if (!in.Word(key)) return;
  if (!in.CharOnLine(separator)) {
    in.SkipLine();
    return;
  }
  std::string number = in.RestOfLine();
  // The phone number is held in 29 characters; a longer one is cut.
  number.resize(std::min(number.size(), size_t(TelefonoSize - 1)));
  strcpy(settings._Telefono, number.c_str());
}

// The reasons a read gives when there is no settings file to read: none of
// that name, a directory or anything else that is no regular file, a link
// that leads nowhere or is not followed. A save finds the same and writes
// nothing, or writes a new file where there was none.
bool NoSettingsFile(int error) {
  return error == ENOENT || error == ENOTDIR || error == ELOOP || error == EISDIR || error == EINVAL || error == EPERM;
}

// Why the KOB.CFG that is there could not be read (an errno), or 0. Such a
// file is not replaced with the settings of the session: the ones it holds
// would be lost.
int readError = 0;

// Why the last read found no settings, whatever the reason; 0 when it read them.
int readFailure = 0;

}  // namespace

int ReadConfig(Settings& settings) {
  const std::string name = DosName("KOB.CFG");
  std::string text;
  readError = 0;
  readFailure = 0;
  if (!ReadDosText(name.c_str(), text, ReadLimit)) {
    const int error = errno;
    readFailure = error != 0 ? error : EIO;
    if (!NoSettingsFile(error)) readError = error;
    return 0;
  }
  // Read as text mode reads it: every carriage return is dropped, also one
  // that stands alone or before another one.
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  Scanner in(text);
  for (int item : FlagLines) ReadNumberLine(in, FlagOf(settings, item));
  for (const NumberLine& line : ValueLines) ReadNumberLine(in, settings.*line.field);
  ReadPhoneLine(in, settings);
  ReadNumberLine(in, settings.*ClassLine.field);
  for (int16_t& mark : settings._Wads)
    if (!in.Number(mark)) break;
  return 0;
}

int ConfigReadFailure() { return readFailure; }

std::string ConfigReadMessage() {
  if (readFailure == 0) return "";
  if (readError == 0) return "KOB.CFG not found. Using default values.\n";
  return std::string("KOB.CFG could not be read (") + strerror(readError) + "). Using default values.\n";
}

int WriteConfig(const Settings& settings) {
  std::string text;
  auto add = [&](const char* key, const std::string& value) {
    text += key;
    text += " = ";
    text += value;
    text += '\n';
  };
  for (int item : FlagLines) add(ItemTable[item].Key, std::to_string(FlagOf(settings, item)));
  for (const NumberLine& line : ValueLines) add(line.key, std::to_string(settings.*line.field));
  add("NUMBER", settings._Telefono);
  add(ClassLine.key, std::to_string(settings.*ClassLine.field));
  for (int16_t mark : settings._Wads) text += std::to_string(mark) + " ";

  // A write-protected file is left as it is, without a word, as DOS would
  // leave it. Any other failure leaves the old file whole and is told once
  // the terminal is given back, and so is a file that could not be read.
  const std::string name = DosName("KOB.CFG");
  const int error = readError != 0 ? readError : ReplaceDosText(name, text);
  if (error != 0 && error != WriteProtectedFile)
    ConsoleNoteAfterExit(std::string("KOB warning: the settings were not saved in KOB.CFG (") + strerror(error) + ")");
  return 0;
}
