// SPDX-License-Identifier: GPL-2.0-or-later
// The main loop: keys move the focus, switch the items, launch, pick the WADs, leave.
#include "app/mainloop.h"

#include "app/computer_picker.h"
#include "conio/conio.h"
#include "launch/launch.h"
#include "panel/pickers.h"
#include "panel/rules.h"

using namespace conio;

std::optional<LaunchRecord> MainLoop(WindowList WList, Settings& settings, const ProcessValues& process) {
  if (!WList) {
    tty_printf("KOB Error: Couldn't initialize Window List\n");
    return std::nullopt;
  }
  const MoveTable Tabla = Movimiento;  // the loop's own copy

  int Bucle = ItemSerial;
  WList[Bucle]->Focus(1);
  DrawHelpLine(WList[Bucle]);

  for (;;) {
    const int Key = ReadKey();
    switch (Key) {
      case KeyF1:
        return SinglePlayer(settings, process);
      case KeyF3:
        SelectWads(settings);
        break;
      case KeyF2: {
        // Nothing: no connection is on, or the launch was given up with
        // KOBLAN.BAT empty, so the panel stays.
        PanelComputerPicker picker;
        if (std::optional<LaunchRecord> launched = NetworkGame(settings, process, picker)) return launched;
        break;
      }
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
        CheckSelection(WList, settings, Bucle);
        break;
    }
    WList[Bucle]->Focus(1);
    DrawHelpLine(WList[Bucle]);
    if (Key == KeyEsc) return std::nullopt;
  }
}
