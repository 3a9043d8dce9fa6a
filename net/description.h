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
  bool running = false;  // the engine's count says the game has begun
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
  // What the host's kob last learnt from its own engine (a relay's: its
  // server) by a question without a display: Untold when it does not ask
  // (an older kob, DOSBox), else whether it answered and how many players
  // it has (the host's own included): 0 to players, 0 unless Up.
  enum EngineStatus { Untold, Down, Up };
  EngineStatus engine = Untold;  // ENGINEUP 0 or 1; no line when Untold
  int inGame = 0;                // INGAME, written only when Up
  // The version of the seat's line the host speaks (LINE; 0, no line, for
  // an older kob): from 1 it takes DESCRIBE+CLAIM, may answer BUSY, and
  // tells its seats BEGUN and RESTART on their line. A later version keeps
  // what an earlier one says.
  int line = 0;
  // The host's PWAD files can be fetched from it (net/wad_share.h).
  bool share = false;

  bool operator==(const GameDescription&) const = default;
};

// The seat line's version this kob speaks.
constexpr int SeatLineVersion = 1;
constexpr int HighestSeatLineVersion = 999;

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

// The requests a joiner sends, one line each ("\n" its end), NAME its
// computer's name (a host word):
//   "DESCRIBE"            the description; the host closes after END.
//   "CLAIM NAME"          a seat answer; OK holds the seat for as long as
//                         the connection stays open, anything else closes.
//   "DESCRIBE+CLAIM NAME" (LINE 1) the description as DESCRIBE has it (the
//                         seats before this claim), then a seat answer on
//                         the same connection, which holds a seat granted
//                         and is the seat's line: the host may tell it
//                         "BEGUN" and "RESTART" (see LineNews). An older
//                         host closes at once on this word.
struct SeatRequest {
  enum Kind { Describe, Claim, DescribeAndClaim };
  Kind kind = Describe;
  std::string name;  // Claim and DescribeAndClaim
};
// The longest request line, its "\n" included.
constexpr size_t LongestRequest = 15 + 253 + 1;
std::string SeatRequestText(const SeatRequest& request);
// Reads one request line (without its line end); false when it is none.
bool ParseSeatRequest(const std::string& line, SeatRequest& request);

// A seat answer: "OK TAKEN OF" (granted), "FULL TAKEN OF" (no seat is
// free, or the game has begun) or, only to DESCRIBE+CLAIM, "BUSY TAKEN OF":
// the joiner's address holds a seat already whose engine has not joined,
// so ask again within the wait (several players behind one router).
struct SeatAnswer {
  bool granted = false;
  int taken = 0;
  int of = 0;
  bool busy = false;  // not granted for the address's seat not yet joined
};
std::string SeatAnswerText(const SeatAnswer& answer);
// Reads one answer line (without its line end); false when it is none.
bool ParseSeatAnswer(const std::string& line, SeatAnswer& answer);

// What a host says on a seat's line (LINE 1), one line each: "BEGUN" once
// the engine's count says the game has begun; "RESTART" when the relay's
// server ended or was started afresh, after which the host closes every
// seat. LineGone stands for the line's end (closed, reset, or no answer to
// TCP keepalive) and has no text; Nothing for no news. A line of a later
// version that this kob does not know reads as Nothing.
enum class LineNews { Nothing, Begun, ServerRestarted, LineGone };
constexpr size_t LongestLineNews = 64;
std::string LineNewsText(LineNews news);  // "" for Nothing and LineGone
LineNews ParseLineNews(const std::string& line);
