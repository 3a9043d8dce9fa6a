// SPDX-License-Identifier: GPL-2.0-or-later
// The safe form of a word for the terminal, in a UTF-8 locale and in the C locale.
#include "files/printable.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace {

// Runs Printable under the locale of LC_CTYPE named, and puts the old one back.
std::string PrintableIn(const char* locale, const std::string& text) {
  const std::string before = setlocale(LC_CTYPE, nullptr);
  if (!setlocale(LC_CTYPE, locale)) return "no locale " + std::string(locale);
  std::string shown = Printable(text);
  setlocale(LC_CTYPE, before.c_str());
  return shown;
}

}  // namespace

TEST(Printable, OneSafeFormForEveryLocale) {
  struct Case {
    const char* what;
    std::string text;
    std::string utf8;   // shown in a UTF-8 locale
    std::string ascii;  // shown in the C locale
  } cases[] = {
      {"plain ASCII", "DOOM2.WAD -skill 4", "DOOM2.WAD -skill 4", "DOOM2.WAD -skill 4"},
      {"a WAD named Ma\xC3\xB1"
       "ana",
       "Ma\xC3\xB1"
       "ana",
       "Ma\xC3\xB1"
       "ana",
       "Ma??ana"},
      {"three- and four-byte characters", "\xE2\x82\xAC \xF0\x9F\x98\x80", "\xE2\x82\xAC \xF0\x9F\x98\x80", "??? ????"},
      {"no-break space U+00A0, the first after the C1 controls",
       "a\xC2\xA0"
       "b",
       "a\xC2\xA0"
       "b",
       "a??b"},
      {"C0 controls: ESC, tab, line feed, BEL", "A\x1B[2J\t\n\a", "A?[2J???", "A?[2J???"},
      {"NUL", std::string("a\0b", 3), "a?b", "a?b"},
      {"DEL", "\x7F", "?", "?"},
      {"C1 CSI U+009B, as UTF-8",
       "\xC2\x9B"
       "2J",
       "?2J", "??2J"},
      {"C1 OSC U+009D ... ST U+009C",
       "\xC2\x9D"
       "0;t\xC2\x9C",
       "?0;t?", "??0;t??"},
      {"C1 U+0080, the first", "\xC2\x80", "?", "??"},
      {"raw C1 bytes 0x9B and 0x9D",
       "\x9B"
       "2J\x9D",
       "?2J?", "?2J?"},
      {"overlong '/'", "\xC0\xAF", "??", "??"},
      {"overlong C1 CSI", "\xE0\x82\x9B", "???", "???"},
      {"a surrogate", "\xED\xA0\x80", "???", "???"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", "????", "????"},
      {"a sequence cut short, then ASCII",
       "\xE2\x82"
       "A",
       "??A", "??A"},
      {"a stray continuation byte",
       "a\x80"
       "b",
       "a?b", "a?b"},
      {"bytes no UTF-8 sequence begins with", "\xF8\xFF", "??", "??"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(PrintableIn("C.UTF-8", c.text), c.utf8);
    EXPECT_EQ(PrintableIn("C", c.text), c.ascii);
  }
}
