// SPDX-License-Identifier: GPL-2.0-or-later
// The game's description from the network: any bytes either are refused
// with a printable reason, or read as a description whose every field is
// in range and which, written again, reads back the same. A seat answer, a
// request and a seat line's news are read only as they are written.
#include <cstddef>
#include <cstdint>
#include <string>

#include "files/dosname.h"
#include "fuzz_support.h"
#include "net/description.h"
#include "net/peer.h"

namespace {

// A SHA-1 is 20 bytes, so 40 digits. Upper-case digits fail too, which leaves one accepted
// spelling per digest.
bool IsLowerHex(const std::string& text) {
  if (text.size() != 40) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

void CheckFile(const DescribedFile& file, const std::string& data) {
  fuzz::Check(IsDosShortName(file.name), "a described file has a DOS 8.3 name", data);
  fuzz::Check(file.size <= LargestDescribedFile, "a described file is no larger than a WAD can be", data);
  fuzz::Check(IsLowerHex(file.sha1), "a described file's SHA-1 is 40 lower-case hex digits", data);
}

// Runs only on a description that ParseDescription accepted. The first check that fails aborts the
// process; data is used just for its message.
void CheckInRange(const GameDescription& d, const std::string& data) {
  fuzz::Check(d.game == "DOOM" || d.game == "DOOM2" || d.game == "HERETIC" || d.game == "HEXEN",
              "the game is one of the four", data);
  // A relay holds no seat of its own; a host holds one.
  fuzz::Check(d.players >= 2 && d.players <= 4 && d.taken >= (d.relay ? 0 : 1) && d.taken <= d.players,
              "the counts fit", data);
  fuzz::Check(d.map >= 1 && d.map <= 99 && d.episode >= 0 && d.episode <= 9, "the warp is in range", data);
  // With 65534 here the next port is 65535, the highest there is.
  fuzz::Check(d.port >= 1 && d.port <= 65534, "the port leaves one for the description", data);
  fuzz::Check(d.hostName.empty() || IsHostName(d.hostName), "the host's name is a host word", data);
  fuzz::Check(d.wads.size() <= MostDescribedWads, "no more WAD files than a description holds", data);
  // Unless the engine's status is Up, the upper bound is 0, so just a count of zero passes.
  fuzz::Check(d.inGame >= 0 && d.inGame <= (d.engine == GameDescription::Up ? d.players : 0),
              "the engine's players fit the game and the engine's status", data);
  fuzz::Check(d.line >= 0 && d.line <= HighestSeatLineVersion, "the line's version is in range", data);
  CheckFile(d.iwad, data);
  for (const DescribedFile& wad : d.wads) CheckFile(wad, data);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  // Cut before escaping, since one byte can grow to four characters. It serves the failure
  // messages; the parsers get all the bytes.
  const std::string shown = fuzz::Escaped(bytes.substr(0, 2000));
  GameDescription d;
  std::string why;
  if (!ParseDescription(bytes, d, why)) {
    fuzz::Check(!why.empty(), "a refusal says why", shown);
    // As unsigned char, bytes from 128 up count as printable; a signed char would make them
    // negative and fail them.
    for (unsigned char c : why) fuzz::Check(c >= 32 && c != 127, "the reason prints", fuzz::Escaped(why));
  } else {
    CheckInRange(d, shown);
    // The parser and CheckDescription must agree: a description accepted by one may not be refused
    // by the other.
    fuzz::Check(CheckDescription(d, why), "what is read passes the check", shown);
    // The round trip compares values, not bytes: the input may be spelled differently from this
    // text, as long as the text parses to an equal description.
    const std::string text = DescriptionText(d);
    fuzz::Check(text.size() <= LongestDescription, "written again, it fits the bound", shown);
    GameDescription again;
    fuzz::Check(ParseDescription(text, again, why), "written again, it reads back", fuzz::Escaped(text));
    fuzz::Check(again == d, "written again, it reads back the same", fuzz::Escaped(text));
  }
  // The same bytes go to the three line parsers below, whether or not they were a description.
  // Those parsers take a line without its line end and the writers add one, hence the "\n" in each
  // comparison.
  SeatAnswer answer;
  if (ParseSeatAnswer(bytes, answer))
    fuzz::Check(SeatAnswerText(answer) == bytes + "\n", "a seat answer is read only as the host writes it", shown);
  SeatRequest request;
  if (ParseSeatRequest(bytes, request)) {
    fuzz::Check(SeatRequestText(request) == bytes + "\n", "a request is read only as a joiner writes it", shown);
    // A Describe request must carry no name; a request of another kind must carry a valid one.
    fuzz::Check(request.kind == SeatRequest::Describe ? request.name.empty() : IsHostName(request.name),
                "a claim's name is a host word", shown);
    fuzz::Check(SeatRequestText(request).size() <= LongestRequest, "a request fits its bound", shown);
  }
  // This parser has no failure result: Nothing stands for bytes that are no news, so it is exempt
  // from the comparison.
  const LineNews news = ParseLineNews(bytes);
  fuzz::Check(news == LineNews::Nothing || LineNewsText(news) == bytes + "\n",
              "news is read only as the host writes it", shown);
  return 0;
}
