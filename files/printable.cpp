// SPDX-License-Identifier: GPL-2.0-or-later
// The safe form of a word for the terminal: printable UTF-8 or ASCII kept, the rest '?'.
#include "files/printable.h"

#include <langinfo.h>
#include <strings.h>

namespace {

// The length of the valid UTF-8 sequence at text[at] and its code point; 0
// when the bytes there are no valid sequence (a stray continuation byte, an
// overlong form, a surrogate, a code point beyond U+10FFFF, a sequence cut
// short).
size_t Utf8Sequence(const std::string& text, size_t at, char32_t& code) {
  const unsigned char first = static_cast<unsigned char>(text[at]);
  size_t length;
  char32_t least;
  if (first < 0x80) {
    code = first;
    return 1;
  } else if (first >= 0xC2 && first <= 0xDF) {
    length = 2, least = 0x80, code = first & 0x1F;
  } else if (first >= 0xE0 && first <= 0xEF) {
    length = 3, least = 0x800, code = first & 0x0F;
  } else if (first >= 0xF0 && first <= 0xF4) {
    length = 4, least = 0x10000, code = first & 0x07;
  } else {
    return 0;
  }
  if (text.size() - at < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    const unsigned char next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) return 0;
    code = (code << 6) | (next & 0x3F);
  }
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

bool LocaleIsUtf8() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset && (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0);
}

}  // namespace

std::string Printable(const std::string& text) { return Printable(text, LocaleIsUtf8()); }

std::string Printable(const std::string& text, bool utf8) {
  std::string shown;
  shown.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    if (c >= 32 && c <= 126) {
      shown += static_cast<char>(c);
      ++at;
      continue;
    }
    char32_t code = 0;
    const size_t length = utf8 && c >= 0x80 ? Utf8Sequence(text, at, code) : 0;
    if (length == 0) {
      shown += '?';
      ++at;
    } else if (code <= 0x9F) {
      // A C1 control is valid UTF-8, and as much a command to a terminal as C0.
      shown += '?';
      at += length;
    } else {
      shown.append(text, at, length);
      at += length;
    }
  }
  return shown;
}
