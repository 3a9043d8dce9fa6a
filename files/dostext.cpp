// SPDX-License-Identifier: GPL-2.0-or-later
// DOS text as it is stored: CR LF line ends, a Ctrl-Z at the end.
#include "files/dostext.h"

std::string ToDosText(const std::string& text) {
  std::string dos;
  dos.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') dos += '\r';
    dos += c;
  }
  return dos;
}

std::string FromDosText(const std::string& bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (size_t at = 0; at < bytes.size() && bytes[at] != DosEndOfFile; ++at) {
    if (bytes[at] == '\r' && at + 1 < bytes.size() && bytes[at + 1] == '\n') continue;
    text += bytes[at];
  }
  return text;
}
