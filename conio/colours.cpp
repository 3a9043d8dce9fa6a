// SPDX-License-Identifier: GPL-2.0-or-later
// The VGA colours and the terminal colours that stand for them.
#include "conio/colours.h"

#include "conio/conio.h"

namespace conio {

namespace {

constexpr void VgaColourOf(int dos, int rgb[3]) {
  int bright = dos & 8 ? 0x55 : 0;
  rgb[0] = (dos & 4 ? 0xAA : 0) + bright;
  rgb[1] = (dos & 2 ? 0xAA : 0) + bright;
  rgb[2] = (dos & 1 ? 0xAA : 0) + bright;
  if (dos == BROWN) rgb[1] = 0x55;  // not dark yellow
}

constexpr int NearestXtermOf(const int rgb[3]) {
  constexpr int CubeLevel[6] = {0, 95, 135, 175, 215, 255};
  int best = 16;
  long bestDistance = -1;
  for (int index = 16; index < 256; ++index) {
    int c[3] = {};
    if (index < 232) {
      int n = index - 16;
      c[0] = CubeLevel[n / 36];
      c[1] = CubeLevel[n / 6 % 6];
      c[2] = CubeLevel[n % 6];
    } else {
      c[0] = c[1] = c[2] = 8 + 10 * (index - 232);
    }
    long distance = 0;
    for (int i = 0; i < 3; ++i) distance += static_cast<long>(c[i] - rgb[i]) * (c[i] - rgb[i]);
    if (bestDistance < 0 || distance < bestDistance) {
      best = index;
      bestDistance = distance;
    }
  }
  return best;
}

// The 256-colour entries of the 16 DOS colours, worked out by the compiler:
// the search costs a start of kob nothing.
struct FullPalette {
  int entry[16];
};
constexpr FullPalette FullColours = [] {
  FullPalette palette{};
  for (int dos = 0; dos < 16; ++dos) {
    int rgb[3] = {};
    VgaColourOf(dos, rgb);
    palette.entry[dos] = NearestXtermOf(rgb);
  }
  return palette;
}();

}  // namespace

void VgaColour(int dos, int rgb[3]) { VgaColourOf(dos, rgb); }

int NearestXterm(const int rgb[3]) { return NearestXtermOf(rgb); }

namespace {

// DOS numbers red and blue (and so cyan and brown) the other way round from ANSI.
constexpr int AnsiOfDos[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

int TerminalColour(int dos, ColourMode mode) {
  switch (mode) {
    case ColourMode::Full:
      return FullColours.entry[dos & 15];
    case ColourMode::Sixteen:
      return AnsiOfDos[dos & 7] + (dos & 8);
    default:
      return AnsiOfDos[dos & 7];
  }
}

}  // namespace conio
