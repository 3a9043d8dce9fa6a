// SPDX-License-Identifier: GPL-2.0-or-later
// DOS text: reading any file, and writing then reading a text.
//
// Reading: a Ctrl-Z (26) ends the text and a CR right before a LF is dropped;
// every other byte, a lone CR too, comes through as it is.
// Writing: each LF is stored as CR LF and nothing else changes. So a text
// comes back whole from writing and reading exactly when it holds no Ctrl-Z
// and no CR right before a LF (that pair would read back as a bare LF).
#include <cstddef>
#include <cstdint>
#include <string>

#include "files/dosfile.h"
#include "files/dostext.h"
#include "fuzz_support.h"

namespace {

std::string ReadAsDos(const std::string& bytes) {
  std::string text;
  for (size_t i = 0; i < bytes.size() && bytes[i] != 26; ++i)
    if (!(bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')) text += bytes[i];
  return text;
}

std::string AsStored(const std::string& text) {
  std::string bytes;
  for (char c : text) bytes += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return bytes;
}

bool ComesBackWhole(const std::string& text) {
  return text.find('\x1a') == std::string::npos && text.find("\r\n") == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::EnterWorkDir("dostext");
  fuzz::ClearWorkDir();
  const std::string input(reinterpret_cast<const char*>(data), size);

  // The input as a file someone wrote.
  fuzz::Put("FILE.TXT", input);
  std::string text = "left over";
  fuzz::Check(ReadDosText("FILE.TXT", text), "an existing file is read");
  fuzz::Check(text == ReadAsDos(input), "read as DOS text: cut at Ctrl-Z, CR LF as LF", input);

  // The input as a text the program writes, in place and by replacing.
  fuzz::Check(ToDosText(input) == AsStored(input), "LF is stored as CR LF, nothing else changes", input);
  fuzz::Check(WriteDosText("OUT.TXT", input), "a text is written");
  fuzz::Check(fuzz::Get("OUT.TXT") == AsStored(input), "the file holds the stored form", input);
  fuzz::Check(ReplaceDosText("FILE.TXT", input) == 0, "a file is replaced");
  fuzz::Check(fuzz::Get("FILE.TXT") == AsStored(input), "the replaced file holds the stored form", input);
  fuzz::Check(fuzz::Listing() == "FILE.TXT OUT.TXT ", "no temporary file is left", fuzz::Listing());
  if (ComesBackWhole(input)) {
    fuzz::Check(ReadDosText("OUT.TXT", text) && text == input, "written text reads back whole", input);
    fuzz::Check(ReadDosText("FILE.TXT", text) && text == input, "replaced text reads back whole", input);
  }
  return 0;
}
