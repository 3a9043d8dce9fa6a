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

namespace {

std::string Utf8(char32_t code) {
  std::string bytes;
  if (code < 0x80) {
    bytes += static_cast<char>(code);
  } else if (code < 0x800) {
    bytes += static_cast<char>(0xC0 | (code >> 6));
    bytes += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    bytes += static_cast<char>(0xE0 | (code >> 12));
    bytes += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    bytes += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    bytes += static_cast<char>(0xF0 | (code >> 18));
    bytes += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    bytes += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    bytes += static_cast<char>(0x80 | (code & 0x3F));
  }
  return bytes;
}

std::string Repeated(const std::string& piece, size_t times) {
  std::string text;
  for (size_t i = 0; i < times; ++i) text += piece;
  return text;
}

}  // namespace

// Invisible characters, or ones that turn the line around, are no more
// shown than controls: the format characters at each end of their ranges,
// the separators, private use and unassigned code points; their printing
// neighbours stay.
TEST(Printable, HidesUnicodesInvisibleCharacters) {
  const char32_t hidden[] = {
      0x00AD,  0x0600,  0x0605,  0x061C,  0x06DD,   0x070F,   0x0890,  0x0891,  0x08E2,  0x180E,   0x200B,  0x200F,
      0x2028,  0x2029,  0x202A,  0x202E,  0x2060,   0x2064,   0x2065,  0x2066,  0x2069,  0x206F,   0xE000,  0xF8FF,
      0xFEFF,  0xFFF9,  0xFFFB,  0x110BD, 0x110CD,  0x13430,  0x1343F, 0x1BCA0, 0x1BCA3, 0x1D173,  0x1D17A, 0xE0001,
      0xE0020, 0xE007F, 0xF0000, 0xFFFFD, 0x100000, 0x10FFFD, 0x0378,  0xFFFE,  0xFFFF,  0x10FFFF,  // unassigned
  };
  for (char32_t code : hidden) {
    SCOPED_TRACE(static_cast<unsigned>(code));
    EXPECT_EQ(PrintableIn("C.UTF-8", "a" + Utf8(code) + "b"), "a?b");
  }
  const char32_t shown[] = {0x00A0, 0x00AC, 0x00AE, 0x0300, 0x0606, 0x200A, 0x2010, 0x2027,
                            0x202F, 0x2030, 0x205F, 0x4E00, 0xF900, 0xFEFC, 0xFFFC, 0x1F600};
  for (char32_t code : shown) {
    SCOPED_TRACE(static_cast<unsigned>(code));
    EXPECT_EQ(PrintableIn("C.UTF-8", "a" + Utf8(code) + "b"), "a" + Utf8(code) + "b");
  }
}

// A value wider than a line is cut to end with the mark within 80 columns,
// never inside a character; characters that take no column are bounded too.
TEST(Printable, CutsALongValueAndSaysSo) {
  const std::string e = "\xC3\xA9", wide = Utf8(0x4E00), combining = Utf8(0x0301);
  struct Case {
    const char* what;
    const char* locale;
    std::string text;
    std::string shown;
  } cases[] = {
      {"80 columns fit", "C.UTF-8", std::string(80, 'x'), std::string(80, 'x')},
      {"81 are cut", "C.UTF-8", std::string(81, 'x'), std::string(77, 'x') + "..."},
      {"15,000 bytes", "C.UTF-8", std::string(15000, 'x'), std::string(77, 'x') + "..."},
      {"two-byte characters", "C.UTF-8", Repeated(e, 81), Repeated(e, 77) + "..."},
      {"wide characters fit", "C.UTF-8", Repeated(wide, 40), Repeated(wide, 40)},
      {"wide characters cut", "C.UTF-8", "x" + Repeated(wide, 40), "x" + Repeated(wide, 38) + "..."},
      {"each '?' takes a column", "C.UTF-8", std::string(100, '\x1B'), std::string(77, '?') + "..."},
      {"in the C locale", "C", Repeated(e, 50), std::string(77, '?') + "..."},
      {"combining marks", "C.UTF-8", "a" + Repeated(combining, 1000), "a" + Repeated(combining, 318) + "..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(PrintableIn(c.locale, c.text), c.shown);
  }
}

// kob's own text around values is filtered as a value is, but never cut.
TEST(Printable, KobsOwnTextIsFilteredButNeverCut) {
  const std::string longText = Repeated("-file ./STATION.WAD ", 10);
  EXPECT_EQ(PrintableText(longText), longText);
  EXPECT_EQ(PrintableText(longText + "\x1b[2J"), longText + "?[2J");
  EXPECT_LT(Printable(longText).size(), longText.size());
}
