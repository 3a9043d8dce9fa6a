// SPDX-License-Identifier: GPL-2.0-or-later
// The main loop: keys move the focus, toggle the items, launch, pick the WADs, leave.
#include "app/mainloop.h"

#include <cstring>

#include "conio/conio.h"
#include "files/wads.h"
#include "launch/launch.h"
#include "panel/rules.h"

using namespace conio;

// Follows the screen: three columns of items, wrapping at the edges to the
// other side of the panel or to the other end of the same column.
const int Movimiento[ItemCount][4] = {
    // Up, Right, Down, Left
    {9, 23, 1, 13},    // 0 Serial Cable
    {0, 24, 2, 15},    // 1 Modem
    {1, 25, 3, 14},    // 2 IPX Network
    {2, 25, 4, 16},    // 3 TCP/IP Network
    {3, 10, 5, 18},    // 4 2 Players
    {4, 11, 6, 18},    // 5 3 Players
    {5, 12, 7, 18},    // 6 4 Players
    {6, 19, 8, 18},    // 7 Cooperative
    {7, 20, 9, 18},    // 8 Deathmatch 2.0
    {8, 20, 0, 18},    // 9 Old Deathmatch
    {25, 18, 11, 4},   // 10 Doom/Heretic
    {10, 18, 12, 5},   // 11 Doom 2 Map
    {11, 18, 19, 6},   // 12 Hexen Map
    {18, 0, 15, 23},   // 13 Skill
    {15, 2, 16, 25},   // 14 Timer
    {13, 1, 14, 24},   // 15 Use WAD list
    {14, 3, 17, 25},   // 16 Respawning
    {16, 3, 18, 10},   // 17 No monsters
    {17, 4, 13, 10},   // 18 Turbo
    {12, 21, 20, 7},   // 19 COM 1
    {19, 22, 23, 8},   // 20 COM 2
    {12, 18, 22, 19},  // 21 COM 3
    {21, 18, 23, 20},  // 22 COM 4
    {20, 13, 24, 0},   // 23 Already Connected
    {23, 15, 25, 1},   // 24 Wait for call
    {24, 14, 10, 2},   // 25 Call
};

namespace {

enum Direction { Up = 0, Right, Down, Left };

}  // namespace

int MainLoop(WindowList WList) {
  if (!WList) {
    tty_printf("KOB Error: Couldn't initialize Window List\n");
    return -1;
  }
  int Tabla[ItemCount][4];
  memcpy(Tabla, Movimiento, sizeof Tabla);

  int Bucle = ItemSerial;
  WList[Bucle]->Focus(1);
  DrawHelpLine(WList[Bucle]);

  for (;;) {
    const int Key = ReadKey();
    switch (Key) {
      case KeyF1:
        SinglePlayer(WList);
        return 0;
      case KeyF3:
        SelectWads();
        break;
      case KeyF2:
        // -1: no connection is on, or the launch was given up with
        // KOBLAN.BAT empty, so the panel stays.
        if (NetworkGame(WList) != -1) return 0;
        break;
      case KeyUp:
      case KeyRight:
      case KeyDown:
      case KeyLeft: {
        const int d = Key == KeyUp ? Up : Key == KeyRight ? Right : Key == KeyDown ? Down : Left;
        WList[Bucle]->Focus(0);
        Bucle = Tabla[Bucle][d];
        break;
      }
      case KeySpace:
      case KeyEnter:
        WList[Bucle]->Toggle();
        CheckSelection(WList, Bucle);
        break;
    }
    WList[Bucle]->Focus(1);
    DrawHelpLine(WList[Bucle]);
    if (Key == KeyEsc) return 0;
  }
}
