#include "files/config.h"

#include <cctype>
#include <cstring>
#include <string>

#include "conio/conio.h"
#include "files/dostext.h"
#include "panel/settings.h"

namespace {

// Key words are held in 39 characters; a longer one is cut (it is never
// looked at anyway).
constexpr size_t KeyWordLimit = 39;

// The lines of KOB.CFG in file order. The phone number (NUMBER) stands
// between H_LEVEL and HEXEN_CLASS and is handled on its own.
struct NumberLine {
  const char* key;
  int16_t* field;
};
const NumberLine NumberLines[] = {
    {"SERIAL", &StateSerial},         {"MODEM", &StateModem},
    {"IPX", &StateIPX},               {"TCP", &StateTCP},
    {"2PLAYERS", &State2Players},     {"3PLAYERS", &State3Players},
    {"4PLAYERS", &State4Players},     {"COOPERATIVE", &StateCooperative},
    {"DEATHMATCH2", &StateDeathmatch2}, {"DEATHMATCH", &StateDeathmatch},
    {"COM1", &StateCom1},             {"COM2", &StateCom2},
    {"COM3", &StateCom3},             {"COM4", &StateCom4},
    {"HEXEN", &StateHexen},           {"DOOM", &StateDoomHeretic},
    {"DOOM2", &StateDoom2},           {"ALREADY", &StateAlready},
    {"CALL", &StateCall},             {"WAIT", &StateWait},
    {"SKILL", &StateSkill},           {"WADLIST", &StateWadlist},
    {"TIMER", &StateTimer},           {"RESPAWN", &StateRespawning},
    {"NOMONSTER", &StateNomonsters},  {"TURBO", &StateTurbo},
    {"TURBOVAL", &_Turbo},            {"TIMERVAL", &_Timer},
    {"SKILLVAL", &_Skill},            {"EPISODE", &_ED1},
    {"LEVEL", &_LD1},                 {"D2_LEVEL", &_LD2},
    {"H_LEVEL", &_LH},
};
const NumberLine ClassLine = {"HEXEN_CLASS", &HexenClass};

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
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
    size_t start = pos_;
    while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
    return text_.substr(start, pos_ - start);
  }

  void SkipLine() {
    while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
  }

 private:
  static bool IsSpace(char c) { return isspace(static_cast<unsigned char>(c)) != 0; }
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

// One "key = value" setting. A value that is not a number leaves its field as
// it was, and the rest of that line is passed over so that the next line is
// still read as the next setting.
void ReadNumberLine(Scanner& in, const NumberLine& line) {
  std::string key;
  char separator;
  if (!in.Word(key) || !in.Char(separator)) return;
  if (!in.Number(*line.field)) in.SkipLine();
}

void ReadPhoneLine(Scanner& in) {
  std::string key;
  char separator;
  if (!in.Word(key) || !in.Char(separator)) return;
  std::string number = in.RestOfLine();
  // The phone number is held in 29 characters; a longer one is cut.
  number.resize(std::min(number.size(), size_t(TelefonoSize - 1)));
  strcpy(_Telefono, number.c_str());
}

}  // namespace

int ReadConfig() {
  std::string text;
  if (!ReadDosText("KOB.CFG", text)) {
    gotoxy(1, 25);
    tty_printf("KOB.CFG not found. Using default values.\n");
    return 0;
  }
  Scanner in(text);
  for (const NumberLine& line : NumberLines) ReadNumberLine(in, line);
  ReadPhoneLine(in);
  ReadNumberLine(in, ClassLine);
  for (int16_t& mark : _Wads)
    if (!in.Number(mark)) break;
  return 0;
}

int WriteConfig() {
  std::string text;
  auto add = [&](const char* key, const std::string& value) {
    text += key;
    text += " = ";
    text += value;
    text += '\n';
  };
  for (const NumberLine& line : NumberLines) add(line.key, std::to_string(*line.field));
  add("NUMBER", _Telefono);
  add(ClassLine.key, std::to_string(*ClassLine.field));
  for (int16_t mark : _Wads) text += std::to_string(mark) + " ";
  // Written beside the old file and renamed over it: a failed write leaves
  // the old settings whole. Failures are not reported.
  ReplaceDosText("KOB.CFG", text);
  return 0;
}
