// SPDX-License-Identifier: GPL-2.0-or-later
// The safe form of a word for the terminal: printable UTF-8 or ASCII kept,
// the rest '?', a long value cut.
#include "files/printable.h"

#include <langinfo.h>
#include <locale.h>
#include <strings.h>
#include <wchar.h>
#include <wctype.h>

#include <cstring>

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

struct Range {
  char32_t first, last;
};

// Code points that print as nothing, or change how the text around them is
// shown, which the C library counts as printable: the C1 controls, the
// format characters (category Cf, as of Unicode 15.1), the line and
// paragraph separators and the private-use ranges.
constexpr Range Hidden[] = {
    {0x0080, 0x009F},      // C1 controls
    {0x00AD, 0x00AD},      // soft hyphen
    {0x0600, 0x0605},      // Arabic number signs
    {0x061C, 0x061C},      // Arabic letter mark
    {0x06DD, 0x06DD},      // Arabic end of ayah
    {0x070F, 0x070F},      // Syriac abbreviation mark
    {0x0890, 0x0891},      // Arabic pound and piastre marks above
    {0x08E2, 0x08E2},      // Arabic disputed end of ayah
    {0x180E, 0x180E},      // Mongolian vowel separator
    {0x200B, 0x200F},      // zero-width space, joiners, left-to-right and right-to-left marks
    {0x2028, 0x2029},      // line and paragraph separators
    {0x202A, 0x202E},      // bidirectional embeddings and overrides
    {0x2060, 0x2064},      // word joiner, invisible operators
    {0x2066, 0x206F},      // bidirectional isolates, deprecated format characters
    {0xE000, 0xF8FF},      // private use
    {0xFEFF, 0xFEFF},      // zero-width no-break space (byte order mark)
    {0xFFF9, 0xFFFB},      // interlinear annotation
    {0x110BD, 0x110BD},    // Kaithi number sign
    {0x110CD, 0x110CD},    // Kaithi number sign above
    {0x13430, 0x1343F},    // Egyptian hieroglyph format controls
    {0x1BCA0, 0x1BCA3},    // shorthand format controls
    {0x1D173, 0x1D17A},    // musical symbol format controls
    {0xE0001, 0xE0001},    // language tag
    {0xE0020, 0xE007F},    // tag characters
    {0xF0000, 0xFFFFD},    // supplementary private use area A
    {0x100000, 0x10FFFD},  // supplementary private use area B
};

bool IsHidden(char32_t code) {
  for (const Range& range : Hidden)
    if (code >= range.first && code <= range.last) return true;
  return false;
}

// A UTF-8 locale for the C library's tables of which code points are
// assigned and how wide they print, whatever the locale in force: C.UTF-8,
// else the one in force.
locale_t Utf8Locale() {
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return utf8 ? utf8 : uselocale(static_cast<locale_t>(0));
}

// The columns the code point takes on the terminal; -1 when it is not to be
// shown (hidden, unassigned or not printable).
int Columns(char32_t code) {
  if (IsHidden(code)) return -1;
  const locale_t before = uselocale(Utf8Locale());
  const int width = iswprint(static_cast<wint_t>(code)) ? wcwidth(static_cast<wchar_t>(code)) : -1;
  uselocale(before);
  return width;
}

bool LocaleIsUtf8() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset && (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0);
}

// The safe form, cut to ShownColumns when `cut`.
std::string SafeForm(const std::string& text, bool utf8, bool cut) {
  // Characters that take no column (combining marks) are bounded too, by
  // this many bytes of the safe form.
  constexpr size_t LongestShown = 8 * ShownColumns;
  const int markColumns = static_cast<int>(strlen(CutMark));
  std::string shown;
  int columns = 0;
  size_t fitsWithMark = 0;  // the length of `shown` that leaves room for the mark
  for (size_t at = 0; at < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    char32_t code = c;
    size_t length = c >= 32 && c <= 126 ? 1 : 0;
    if (length == 0 && utf8 && c >= 0x80) length = Utf8Sequence(text, at, code);
    const int width = length == 0 ? -1 : length == 1 ? 1 : Columns(code);
    if (width < 0) {
      shown += '?';
      columns += 1;
      at += length ? length : 1;
    } else {
      shown.append(text, at, length);
      columns += width;
      at += length;
    }
    if (!cut) continue;
    if (columns > ShownColumns || shown.size() > LongestShown) {
      shown.resize(fitsWithMark);
      return shown + CutMark;
    }
    if (columns <= ShownColumns - markColumns && shown.size() <= LongestShown - markColumns)
      fitsWithMark = shown.size();
  }
  return shown;
}

}  // namespace

std::string Printable(const std::string& text) { return Printable(text, LocaleIsUtf8()); }
std::string Printable(const std::string& text, bool utf8) { return SafeForm(text, utf8, true); }
std::string PrintableText(const std::string& text) { return SafeForm(text, LocaleIsUtf8(), false); }
