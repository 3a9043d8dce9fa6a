// SPDX-License-Identifier: GPL-2.0-or-later
// The description's text, written and read back field by field.
#include "net/description.h"

#include <functional>
#include <map>
#include <set>

#include "files/dosname.h"
#include "files/printable.h"
#include "net/peer.h"

namespace {

// Turns a game description into lines of a key and a value, framed by a version line and END, and
// back; the short seat requests, seat answers and line news get the same treatment. On reading,
// the text is split, its frame checked, each line handed to the reader registered for its key, and
// the result judged as a whole before the caller's object is written. Readers bound single fields,
// while the Check functions hold the rules between fields. The word tables serve both directions,
// so writer and reader share one spelling.
const char* const VersionKey = "KOB-GAME";
const char* const EndKey = "END";
constexpr size_t LongestHostName = 64;  // HOST_NAME_MAX

// The enum constant is held as an int, so one table type and one pair of lookups serve the runner,
// family and connection enums.
struct Named {
  const char* word;
  int value;
};

const Named Runners[] = {{"dosbox", GameDescription::DosBox}, {"native", GameDescription::Native}};
const Named Families[] = {{"none", GameDescription::NoFamily},
                          {"chocolate", GameDescription::Chocolate},
                          {"crispy", GameDescription::Crispy}};
const Named Connections[] = {{"serial", GameDescription::Serial},
                             {"modem", GameDescription::Modem},
                             {"ipx", GameDescription::IPX},
                             {"tcp", GameDescription::TCP}};
const char* const Games[] = {"DOOM", "DOOM2", "HERETIC", "HEXEN"};

// The table is taken by reference so that its length is deduced. A value without a row gives "?",
// which stands in no table, so ValueOf refuses it when the text is read back.
template <size_t N>
const char* WordOf(const Named (&table)[N], int value) {
  for (const Named& named : table)
    if (named.value == value) return named.word;
  return "?";
}

// The match is exact, case included; value is left as it was when no word fits.
template <size_t N>
bool ValueOf(const Named (&table)[N], const std::string& word, int& value) {
  for (const Named& named : table)
    if (word == named.word) {
      value = named.value;
      return true;
    }
  return false;
}

bool IsGame(const std::string& game) {
  for (const char* known : Games)
    if (game == known) return true;
  return false;
}

// Decimal digits only, no leading zero, at most highest.
bool ParseNumber(const std::string& text, uint64_t highest, uint64_t& value) {
  // Ten digits at most keep the number below 10,000,000,000, so 64 bits cannot overflow before the
  // comparison with highest. "0" passes; "007" and an empty text do not.
  if (text.empty() || text.size() > 10 || (text[0] == '0' && text.size() > 1)) return false;
  uint64_t number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + static_cast<uint64_t>(c - '0');
  }
  if (number > highest) return false;
  value = number;
  return true;
}

// Upper-case digits are refused here; ReadFile lowers the digest before it asks.
bool IsSha1(const std::string& text) {
  if (text.size() != 40) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// Changes ASCII letters alone, so the result does not depend on the locale.
std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// The order and the single blanks must match what ReadFile takes apart.
std::string FileWords(const DescribedFile& file) {
  return file.name + " " + std::to_string(file.size) + " " + file.sha1;
}

// The name is tested first and shown through Printable, because at that point it may hold
// anything. The later messages show it as it stands, since it has passed as a DOS name by then.
bool CheckFile(const DescribedFile& file, const char* what, std::string& why) {
  if (!IsDosShortName(file.name) || file.name != Upper(file.name))
    why = std::string(what) + " " + Printable(file.name) + " is no DOS 8.3 name in upper case";
  else if (file.size > LargestDescribedFile)
    why = std::string(what) + " " + file.name + " is larger than a WAD file can be";
  else if (!IsSha1(file.sha1))
    why = std::string(what) + " " + file.name + " has no SHA-1 of 40 lower-case hex digits";
  else
    return true;
  return false;
}

// A rule that is off has no number and passes.
bool InRange(const std::optional<int>& value, int highest) { return !value || (*value >= 0 && *value <= highest); }

// Relies on CheckKinds having passed: the game decides whether an episode is due, and the
// connection how many may play. The first rule broken is the one told in why; on success why is
// left alone.
bool CheckNumbers(const GameDescription& d, std::string& why) {
  const bool episodes = d.game == "DOOM" || d.game == "HERETIC";
  const bool twoOnly = d.connection == GameDescription::Serial || d.connection == GameDescription::Modem;
  // An IPX game of 3 players takes TAKEN from 1 to 3, or from 0 to 3 when a relay describes it.
  // DOOM and HERETIC need an episode of 1 to 9, the other games exactly 0. INGAME may differ from
  // 0 only while the engine is up.
  if (d.players < 2 || d.players > 4 || (twoOnly && d.players != 2))
    why = "PLAYERS " + std::to_string(d.players) + " does not fit the connection";
  else if (d.taken < (d.relay ? 0 : 1) || d.taken > d.players)
    why = "TAKEN " + std::to_string(d.taken) + " is not " + (d.relay ? "0" : "1") + " to " + std::to_string(d.players);
  else if (episodes ? d.episode < 1 || d.episode > 9 : d.episode != 0)
    why = "EPISODE " + std::to_string(d.episode) + " does not fit " + d.game;
  else if (d.map < 1 || d.map > 99)
    why = "MAP " + std::to_string(d.map) + " is not 1 to 99";
  else if (!InRange(d.skill, 9) || !InRange(d.turbo, 999) || !InRange(d.timer, 99))
    why = "a rule's number is out of its range";
  else if (d.port < 1 || d.port > 65534)
    why = "PORT " + std::to_string(d.port) + " is not 1 to 65534";
  else if (d.inGame < 0 || d.inGame > (d.engine == GameDescription::Up ? d.players : 0))
    why = "INGAME " + std::to_string(d.inGame) + " does not fit the players or the engine";
  else if (d.line < 0 || d.line > HighestSeatLineVersion)
    why = "LINE " + std::to_string(d.line) + " is not 0 to " + std::to_string(HighestSeatLineVersion);
  else
    return true;
  return false;
}

// A native runner takes any of the four connections but needs the Chocolate or Crispy family;
// DosBox takes IPX and serial alone and needs NoFamily. An empty host name passes, as the HOST
// line is then left out.
bool CheckKinds(const GameDescription& d, std::string& why) {
  const bool native = d.runner == GameDescription::Native;
  const bool dosBoxLink = d.connection == GameDescription::IPX || d.connection == GameDescription::Serial;
  const bool linked = dosBoxLink || d.connection == GameDescription::Modem || d.connection == GameDescription::TCP;
  if (d.runner != GameDescription::DosBox && !native)
    why = "RUNNER is neither dosbox nor native";
  else if (native ? d.family != GameDescription::Chocolate && d.family != GameDescription::Crispy
                  : d.family != GameDescription::NoFamily)
    why = "ENGINE does not fit the runner";
  else if (!IsGame(d.game))
    why = "GAME " + Printable(d.game) + " is none of DOOM, DOOM2, HERETIC and HEXEN";
  else if (!linked || (!native && !dosBoxLink))
    why = "CONNECTION does not fit the runner";
  else if (!d.hostName.empty() && (!IsHostName(d.hostName) || d.hostName.size() > LongestHostName))
    why = "HOST " + Printable(d.hostName) + " is no host name";
  else
    return true;
  return false;
}

}  // namespace

std::string DescribedGameTitle(const std::string& game) { return game == "DOOM2" ? "DOOM 2" : game; }

// Checks nothing itself, and must not call CheckDescription, which calls this function to measure
// the text.
std::string DescriptionText(const GameDescription& d) {
  std::string text = std::string(VersionKey) + " " + std::to_string(DescriptionVersion) + "\n";
  auto line = [&text](const char* key, const std::string& value) { text += std::string(key) + " " + value + "\n"; };
  auto flag = [&line](const char* key, bool on) { line(key, on ? "1" : "0"); };
  line("RUNNER", WordOf(Runners, d.runner));
  line("ENGINE", WordOf(Families, d.family));
  line("GAME", d.game);
  line("CONNECTION", WordOf(Connections, d.connection));
  line("PLAYERS", std::to_string(d.players));
  line("TAKEN", std::to_string(d.taken));
  // RUNNING and the three rule numbers are written only when set; without the line, the reader
  // leaves the field as a fresh GameDescription has it.
  if (d.running) line("RUNNING", "1");
  line("EPISODE", std::to_string(d.episode));
  line("MAP", std::to_string(d.map));
  if (d.skill) line("SKILL", std::to_string(*d.skill));
  if (d.turbo) line("TURBO", std::to_string(*d.turbo));
  if (d.timer) line("TIMER", std::to_string(*d.timer));
  // These flags are written even when off, because the reader lists them as required.
  flag("RESPAWN", d.respawn);
  flag("NOMONSTERS", d.noMonsters);
  flag("DEATHMATCH", d.deathmatch);
  flag("ALTDEATH", d.altDeathmatch);
  line("IWAD", FileWords(d.iwad));
  flag("FREEDOOM", d.freedoom);
  // One line for each file, in list order; the reader appends them in the same order.
  for (const DescribedFile& wad : d.wads) line("WAD", FileWords(wad));
  line("PORT", std::to_string(d.port));
  if (!d.hostName.empty()) line("HOST", d.hostName);
  if (d.relay) flag("RELAY", true);  // only then: a kob that reads no RELAY takes it for a host
  // Only when told: an older kob ignores these keys, and a newer one reads
  // their absence as an older host.
  if (d.engine != GameDescription::Untold) flag("ENGINEUP", d.engine == GameDescription::Up);
  // CheckNumbers accepts a count other than 0 only in this state, so nothing is lost by leaving
  // the line out otherwise.
  if (d.engine == GameDescription::Up) line("INGAME", std::to_string(d.inGame));
  if (d.line > 0) line("LINE", std::to_string(d.line));
  if (d.share) flag("SHARE", true);  // only then: a kob that reads no SHARE fetches nothing
  // END comes last so that the reader can tell a whole text from one cut off between two lines.
  return text + EndKey + "\n";
}

// The kinds go first because the number rules build on them. The number of WAD files is tested
// before the files themselves, so an overlong list is refused without walking it. The finished
// text is measured last, against the same bound ParseDescription applies, so a description that
// passes here is not refused there for its length.
bool CheckDescription(const GameDescription& d, std::string& why) {
  if (!CheckKinds(d, why) || !CheckNumbers(d, why) || !CheckFile(d.iwad, "IWAD", why)) return false;
  if (d.wads.size() > MostDescribedWads) {
    why = "more than " + std::to_string(MostDescribedWads) + " WAD files";
    return false;
  }
  for (const DescribedFile& wad : d.wads)
    if (!CheckFile(wad, "WAD", why)) return false;
  if (DescriptionText(d).size() > LongestDescription) {
    why = "longer than " + std::to_string(LongestDescription) + " bytes";
    return false;
  }
  return true;
}

namespace {

// One line's value read into the description; false when it is none.
using FieldReader = std::function<bool(const std::string&, GameDescription&)>;

// highest must lie between 0 and the largest int: it is cast to unsigned for the comparison, and
// the number is cast back to int. On failure into keeps its value.
bool ReadInt(const std::string& value, int highest, int& into) {
  uint64_t number = 0;
  if (!ParseNumber(value, static_cast<uint64_t>(highest), number)) return false;
  into = static_cast<int>(number);
  return true;
}

// A number read sets the optional even when it is 0: "SKILL 0" is a skill of 0, while no SKILL
// line is no skill at all.
bool ReadOptional(const std::string& value, int highest, std::optional<int>& into) {
  int number = 0;
  if (!ReadInt(value, highest, number)) return false;
  into = number;
  return true;
}

bool ReadFlag(const std::string& value, bool& into) {
  if (value != "0" && value != "1") return false;
  into = value == "1";
  return true;
}

// NAME SIZE SHA1, the name in either case, the digest in either case.
bool ReadFile(const std::string& value, DescribedFile& file) {
  // In "DOOM.WAD 123 ..." the blanks are at 8 and 12, so the size is the 3 characters from
  // position 9. A third blank would stay in the digest and make IsSha1 fail.
  const size_t first = value.find(' ');
  const size_t second = first == std::string::npos ? first : value.find(' ', first + 1);
  if (second == std::string::npos) return false;
  const std::string name = value.substr(0, first);
  const std::string sha1 = Lower(value.substr(second + 1));
  uint64_t size = 0;
  if (!IsDosShortName(name) || !ParseNumber(value.substr(first + 1, second - first - 1), LargestDescribedFile, size) ||
      !IsSha1(sha1))
    return false;
  // Stored in the form CheckFile demands, upper-case name and lower-case digest, and only once all
  // three parts have passed.
  file = {Upper(name), size, sha1};
  return true;
}

// The reader keeps a reference to the table, so the table must outlive it; those at file scope do.
// The setter only gets values found in the table, so its cast yields a constant of the enum.
template <size_t N>
FieldReader Word(const Named (&table)[N], std::function<void(GameDescription&, int)> set) {
  return [&table, set](const std::string& value, GameDescription& d) {
    int found = 0;
    if (!ValueOf(table, value, found)) return false;
    set(d, found);
    return true;
  };
}

// The map is built on the first call and kept. Its bounds are outer limits only: "PLAYERS 0" is
// read here and refused later by CheckNumbers. A new key needs a reader here and a line in
// DescriptionText; putting it in Required as well makes every text without it unreadable.
const std::map<std::string, FieldReader>& Readers() {
  static const std::map<std::string, FieldReader> readers = {
      {"RUNNER", Word(Runners, [](GameDescription& d, int v) { d.runner = static_cast<GameDescription::Runner>(v); })},
      {"ENGINE", Word(Families, [](GameDescription& d, int v) { d.family = static_cast<GameDescription::Family>(v); })},
      {"CONNECTION", Word(Connections, [](GameDescription& d,
                                          int v) { d.connection = static_cast<GameDescription::Connection>(v); })},
      {"GAME",
       [](const std::string& v, GameDescription& d) {
         // A refused value may stay in d, which is ParseDescription's own object and is dropped on
         // failure.
         d.game = v;
         return IsGame(v);
       }},
      {"PLAYERS", [](const std::string& v, GameDescription& d) { return ReadInt(v, 4, d.players); }},
      {"TAKEN", [](const std::string& v, GameDescription& d) { return ReadInt(v, 4, d.taken); }},
      {"RUNNING", [](const std::string& v, GameDescription& d) { return ReadFlag(v, d.running); }},
      {"EPISODE", [](const std::string& v, GameDescription& d) { return ReadInt(v, 9, d.episode); }},
      {"MAP", [](const std::string& v, GameDescription& d) { return ReadInt(v, 99, d.map); }},
      {"SKILL", [](const std::string& v, GameDescription& d) { return ReadOptional(v, 9, d.skill); }},
      {"TURBO", [](const std::string& v, GameDescription& d) { return ReadOptional(v, 999, d.turbo); }},
      {"TIMER", [](const std::string& v, GameDescription& d) { return ReadOptional(v, 99, d.timer); }},
      {"RESPAWN", [](const std::string& v, GameDescription& d) { return ReadFlag(v, d.respawn); }},
      {"NOMONSTERS", [](const std::string& v, GameDescription& d) { return ReadFlag(v, d.noMonsters); }},
      {"DEATHMATCH", [](const std::string& v, GameDescription& d) { return ReadFlag(v, d.deathmatch); }},
      {"ALTDEATH", [](const std::string& v, GameDescription& d) { return ReadFlag(v, d.altDeathmatch); }},
      {"IWAD", [](const std::string& v, GameDescription& d) { return ReadFile(v, d.iwad); }},
      {"FREEDOOM", [](const std::string& v, GameDescription& d) { return ReadFlag(v, d.freedoom); }},
      {"WAD",
       [](const std::string& v, GameDescription& d) {
         DescribedFile wad;
         // The count is tested before the line is read, so the list never grows past its bound,
         // whatever the number of WAD lines.
         if (d.wads.size() >= MostDescribedWads || !ReadFile(v, wad)) return false;
         d.wads.push_back(wad);
         return true;
       }},
      {"PORT", [](const std::string& v, GameDescription& d) { return ReadInt(v, 65534, d.port); }},
      {"RELAY", [](const std::string& v, GameDescription& d) { return ReadFlag(v, d.relay); }},
      {"ENGINEUP",
       [](const std::string& v, GameDescription& d) {
         // The engine has three states: "ENGINEUP 0" gives Down, which is not the same as having
         // no such line.
         bool up = false;
         if (!ReadFlag(v, up)) return false;
         d.engine = up ? GameDescription::Up : GameDescription::Down;
         return true;
       }},
      {"INGAME", [](const std::string& v, GameDescription& d) { return ReadInt(v, 4, d.inGame); }},
      {"LINE", [](const std::string& v, GameDescription& d) { return ReadInt(v, HighestSeatLineVersion, d.line); }},
      {"SHARE", [](const std::string& v, GameDescription& d) { return ReadFlag(v, d.share); }},
      {"HOST",
       [](const std::string& v, GameDescription& d) {
         d.hostName = v;
         return IsHostName(v) && v.size() <= LongestHostName;
       }},
  };
  return readers;
}

// The keys a description must have; RUNNING, SKILL, TURBO, TIMER, WAD, HOST, RELAY and SHARE may be missing.
const char* const Required[] = {"RUNNER",     "ENGINE",   "GAME", "CONNECTION", "PLAYERS",
                                "TAKEN",      "EPISODE",  "MAP",  "RESPAWN",    "NOMONSTERS",
                                "DEATHMATCH", "ALTDEATH", "IWAD", "FREEDOOM",   "PORT"};

// The lines of the text without their "\n"; false when the last one has none.
bool SplitLines(const std::string& text, std::vector<std::string>& lines) {
  // An empty text succeeds with no lines, so the caller must test for that. "A\nB\n" gives A and
  // B; "A\nB" fails, with A already in the list.
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    if (end == std::string::npos) return false;
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return true;
}

bool ReadLines(const std::vector<std::string>& lines, GameDescription& d, std::string& why) {
  std::set<std::string> seen;
  // The first line and the last are the version and END, which the caller has checked. Adding to i
  // instead of subtracting from the unsigned size keeps an empty list from wrapping round.
  for (size_t i = 1; i + 1 < lines.size(); ++i) {
    const std::string& line = lines[i];
    const size_t blank = line.find(' ');
    // Without a blank the position is npos, and substr then takes the whole line as the key; the
    // value becomes empty and the reader decides on it.
    const std::string key = line.substr(0, blank);
    const auto reader = Readers().find(key);
    if (reader == Readers().end()) continue;  // a later version's key
    const std::string value = blank == std::string::npos ? "" : line.substr(blank + 1);
    // WAD may repeat, so it is never entered in seen. For the same reason it cannot be put in
    // Required: it would count as missing even when present.
    if (key != "WAD" && !seen.insert(key).second) {
      why = "line " + std::to_string(i + 1) + ": " + key + " a second time";
      return false;
    }
    if (!reader->second(value, d)) {
      why = "line " + std::to_string(i + 1) + ": " + key + " " + Printable(value) + " is not what it may be";
      return false;
    }
  }
  // Lines may come in any order, so a missing key can only be told after the last one.
  for (const char* key : Required)
    if (!seen.count(key)) {
      why = std::string("no ") + key;
      return false;
    }
  return true;
}

}  // namespace

bool ParseDescription(const std::string& text, GameDescription& description, std::string& why) {
  // The length is bounded before any line is copied.
  if (text.size() > LongestDescription) {
    why = "longer than " + std::to_string(LongestDescription) + " bytes";
    return false;
  }
  std::vector<std::string> lines;
  const std::string versionLine = std::string(VersionKey) + " " + std::to_string(DescriptionVersion);
  // Tested before the version, so a text of another version that lacks its END is reported as cut
  // short.
  if (!SplitLines(text, lines) || lines.empty() || lines.back() != EndKey) {
    why = "cut short (no END)";
    return false;
  }
  if (lines[0] != versionLine) {
    // The 9 is the length of VersionKey and the blank after it, and must change with the key. What
    // follows is shown through Printable because it has not been checked.
    why = lines[0].rfind(std::string(VersionKey) + " ", 0) == 0
              ? "of version " + Printable(lines[0].substr(9)) + ", which this kob does not read"
              : "no description of a game";
    return false;
  }
  GameDescription d;
  // Everything is read into a local object, so the caller's description stays as it was on any
  // failure, with the reason in why.
  if (!ReadLines(lines, d, why) || !CheckDescription(d, why)) return false;
  description = d;
  return true;
}

namespace {

const char* const DescribeWord = "DESCRIBE";
// The blank at the end is part of the word: a matching prefix then proves the separator too, and
// the name starts right behind it. DescribeWord has none because it is compared with the whole
// line.
const char* const ClaimWord = "CLAIM ";
const char* const DescribeAndClaimWord = "DESCRIBE+CLAIM ";

// granted wins over busy: an answer with both set is written as OK.
const char* AnswerWord(const SeatAnswer& answer) { return answer.granted ? "OK" : answer.busy ? "BUSY" : "FULL"; }

}  // namespace

std::string SeatRequestText(const SeatRequest& request) {
  switch (request.kind) {
    case SeatRequest::Describe:
      return std::string(DescribeWord) + "\n";
    case SeatRequest::Claim:
      return ClaimWord + request.name + "\n";
    case SeatRequest::DescribeAndClaim:
      return DescribeAndClaimWord + request.name + "\n";
  }
  // A kind outside the three gives an empty text, without even a line break.
  return "";
}

// Takes the line without the "\n" that SeatRequestText puts at its end, and writes request only on
// success.
bool ParseSeatRequest(const std::string& line, SeatRequest& request) {
  if (line == DescribeWord) {
    request = {SeatRequest::Describe, ""};
    return true;
  }
  for (const auto& [word, kind] :
       {std::pair{ClaimWord, SeatRequest::Claim}, std::pair{DescribeAndClaimWord, SeatRequest::DescribeAndClaim}}) {
    const std::string prefix = word;
    if (line.rfind(prefix, 0) != 0) continue;
    const std::string name = line.substr(prefix.size());
    // No line can begin with both prefixes, so a name that fails here ends the search at once.
    if (!IsHostName(name)) return false;
    request = {kind, name};
    return true;
  }
  return false;
}

std::string SeatAnswerText(const SeatAnswer& answer) {
  return std::string(AnswerWord(answer)) + " " + std::to_string(answer.taken) + " " + std::to_string(answer.of) + "\n";
}

// "OK 2 4" reads as granted, 2 of 4. "FULL 0 4" is refused because taken starts at 1, and "OK 3 2"
// because taken is above of. A further blank would fall into the last number and fail there.
bool ParseSeatAnswer(const std::string& line, SeatAnswer& answer) {
  const size_t first = line.find(' ');
  const size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
  if (second == std::string::npos) return false;
  const std::string word = line.substr(0, first);
  int taken = 0, of = 0;
  if ((word != "OK" && word != "FULL" && word != "BUSY") ||
      !ReadInt(line.substr(first + 1, second - first - 1), 4, taken) || !ReadInt(line.substr(second + 1), 4, of) ||
      of < 2 || taken < 1 || taken > of)
    return false;
  // FULL leaves both granted and busy false, which AnswerWord turns back into FULL.
  answer = {word == "OK", taken, of, word == "BUSY"};
  return true;
}

std::string LineNewsText(LineNews news) {
  switch (news) {
    case LineNews::Begun:
      return "BEGUN\n";
    case LineNews::ServerRestarted:
      return "RESTART\n";
    // These two have no word and give an empty text. They are named instead of covered by a
    // default, so that a compiler can warn when a new value lacks its case.
    case LineNews::Nothing:
    case LineNews::LineGone:
      break;
  }
  return "";
}

// Expects the line without its "\n". An unknown line counts as Nothing, not as an error, and
// LineGone is never returned, since no word stands for it.
LineNews ParseLineNews(const std::string& line) {
  if (line == "BEGUN") return LineNews::Begun;
  if (line == "RESTART") return LineNews::ServerRestarted;
  return LineNews::Nothing;
}
