// SPDX-License-Identifier: GPL-2.0-or-later
// A fetch of the host's WAD files, from the network: the first line is read
// as a request and as an answer (each only as it is written), and as the
// name the file was described by; the rest is the file's bytes as a host
// sends them. The file is kept only when those are the described ones,
// under a name no device, program, IWAD or existing file has, and a lie
// leaves nothing, the file already there untouched.
#include <strings.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "files/digest.h"
#include "files/fetched.h"
#include "fuzz_support.h"
#include "net/wad_share.h"

namespace {

const std::string Described = "PWAD" + std::string(60, '\1') + "end";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::EnterWorkDir("fetch");
  fuzz::ClearWorkDir();
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const size_t end = bytes.find('\n');
  const std::string line = bytes.substr(0, end), sent = end == std::string::npos ? "" : bytes.substr(end + 1);
  const std::string shown = fuzz::Escaped(bytes.substr(0, 2000));

  std::string sha1, joiner;
  if (ParseFetchRequest(line, sha1, joiner))
    fuzz::Check(FetchRequestLine(sha1, joiner) == line, "a request is read only as a joiner writes it", shown);
  FetchAnswer answer;
  if (ParseFetchAnswer(line, answer)) {
    fuzz::Check(FetchAnswerLine(answer) == line, "an answer is read only as the host writes it", shown);
    fuzz::Check(answer.size <= LargestDescribedFile, "a granted size fits a WAD", shown);
  }

  fuzz::Put("castle.wad", "mine");
  const std::string described = line.substr(0, 64);
  FetchedFile file;
  std::string why, name;
  fuzz::Check(file.Create(".", Described.size(), Sha1Hex(Described), why), "the file is created", why);
  bool taken = true;
  for (size_t at = 0; taken && at < sent.size(); at += 7)
    taken = file.Add(sent.data() + at, std::min<size_t>(7, sent.size() - at), why);
  const bool kept = taken && file.Keep(described, name, why);
  fuzz::Check(kept == (sent == Described), "only the described bytes are kept", shown);
  fuzz::Check(fuzz::Get("castle.wad") == "mine", "the existing file stays as it was", shown);
  if (kept) {
    fuzz::Check(IsFetchableName(name) && strcasecmp(name.c_str(), "castle.wad") != 0, "the name is a free WAD name",
                name);
    fuzz::Check(fuzz::Get(name.c_str()) == Described, "the file kept is the one described", shown);
    fuzz::Check(fuzz::Listing() == "castle.wad " + name + " " || fuzz::Listing() == name + " castle.wad ",
                "nothing but the file is added", fuzz::Listing());
  } else {
    fuzz::Check(!why.empty(), "a refusal says why", shown);
    fuzz::Check(fuzz::Listing() == "castle.wad ", "a lie leaves nothing", fuzz::Listing());
  }
  return 0;
}
