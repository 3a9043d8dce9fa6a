// SPDX-License-Identifier: GPL-2.0-or-later
// The description of a hosted game that the host's kob gives the joiners,
// as text: versioned KEY VALUE lines, read back field by field. A
// description comes from the network, so nothing in it is taken as a path,
// an option or a command: names are DOS 8.3 names, numbers are in range,
// digests are 40 hex digits, and whatever is shown of it goes through
// Printable.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The version of the text, on its first line ("KOB-GAME 1"); a text of
// another version is not read.
constexpr int DescriptionVersion = 1;
// The most a description may hold, in bytes, and the most WAD files it names.
constexpr size_t LongestDescription = 16 * 1024;
constexpr size_t MostDescribedWads = 64;
// The largest file it can name: a WAD's directory offsets have 32 bits.
constexpr uint64_t LargestDescribedFile = 0xFFFFFFFFu;

// A file of the game by its content: the DOS name it goes by (shown only),
// its size and SHA-1.
struct DescribedFile {
  std::string name;  // a DOS 8.3 name, upper case
  uint64_t size = 0;
  std::string sha1;  // 40 lower-case hex digits
  bool operator==(const DescribedFile&) const = default;
};

struct GameDescription {
  enum Runner { DosBox, Native };
  enum Family { NoFamily, Chocolate, Crispy };  // the native engines' families; DOSBox has none
  enum Connection { Serial, Modem, IPX, TCP };  // what the game's players are linked by

  Runner runner = Native;
  Family family = NoFamily;
  std::string game;  // DOOM, DOOM2, HERETIC or HEXEN
  Connection connection = IPX;
  int players = 2;       // 2 to 4
  int taken = 1;         // seats taken, the host's own too: 1 (relay 0) to players
  bool running = false;  // every seat was taken once: the game has started
  int episode = 0;       // DOOM and HERETIC 1 to 9, the others 0
  int map = 1;           // 1 to 99
  // The rules, as the launch record has them.
  std::optional<int> skill, turbo, timer;  // skill 0 to 9, turbo 0 to 999, timer 0 to 99
  bool respawn = false;
  bool noMonsters = false;
  bool deathmatch = false;
  bool altDeathmatch = false;
  DescribedFile iwad;
  bool freedoom = false;            // the IWAD is Freedoom's stand-in for the game's own
  std::vector<DescribedFile> wads;  // in the order the game loads them
  int port = 0;                     // the game's own port, 1 to 65534; the description's is the next one
  std::string hostName;             // the host's computer name, a host word; "" when it has none
  // A relay's game (kob --serve): the computer plays no seat of its own,
  // and every player connects to it, the first one starting the game.
  bool relay = false;

  bool operator==(const GameDescription&) const = default;
};

// The text, "\n" after each line, "END" the last. Fields out of range are
// written as they are: CheckDescription says first whether they can be.
std::string DescriptionText(const GameDescription& description);

// Whether every field is what it may be; the first one that is not in why.
bool CheckDescription(const GameDescription& description, std::string& why);

// Reads a text as DescriptionText writes it: at most LongestDescription
// bytes, the version line first, each known key once (WAD as often as there
// are files), unknown keys ignored, END last. False with the reason in why
// (its words in the safe form), the description then as it was.
bool ParseDescription(const std::string& text, GameDescription& description, std::string& why);

// The game's name as players know it ("DOOM 2" for DOOM2).
std::string DescribedGameTitle(const std::string& game);

// The seat exchange. A joiner sends "CLAIM NAME\n" (its computer's name, a
// host word); the host answers "OK TAKEN OF\n" and holds the seat while the
// connection stays open, or "FULL TAKEN OF\n" and closes. "DESCRIBE\n"
// gets the description, and the connection closes.
struct SeatAnswer {
  bool granted = false;
  int taken = 0;
  int of = 0;
};
std::string SeatAnswerText(const SeatAnswer& answer);
// Reads one answer line (without its line end); false when it is none.
bool ParseSeatAnswer(const std::string& line, SeatAnswer& answer);
