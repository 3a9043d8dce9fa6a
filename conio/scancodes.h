// SPDX-License-Identifier: GPL-2.0-or-later
// The scan codes DOS gives the extended keys: what getch returns after the 0.
#pragma once

// The function keys: F1 to F5 are ScanF1 to ScanF1 + 4, F6 to F10 ScanF6 to
// ScanF6 + 4 (one run, 0x3B to 0x44).
constexpr int ScanF1 = 0x3B;
constexpr int ScanF2 = 0x3C;
constexpr int ScanF3 = 0x3D;
constexpr int ScanF6 = 0x40;

// The cursor block and the editing keys.
constexpr int ScanHome = 0x47;
constexpr int ScanUp = 0x48;
constexpr int ScanPgUp = 0x49;
constexpr int ScanLeft = 0x4B;
constexpr int ScanRight = 0x4D;
constexpr int ScanEnd = 0x4F;
constexpr int ScanDown = 0x50;
constexpr int ScanPgDn = 0x51;
constexpr int ScanIns = 0x52;
constexpr int ScanDel = 0x53;

// Keys with Shift, Ctrl or Alt.
constexpr int ScanShiftTab = 0x0F;
constexpr int ScanCtrlAt = 0x03;  // Ctrl-@, a typed NUL
constexpr int ScanAltBackspace = 0x0E;
constexpr int ScanAltEnter = 0x1C;
// Alt and a letter or sign, by rows of the keyboard: Q W E R T Y U I O P [ ]
// from ScanAltQ on, A S D F G H J K L ; ' ` from ScanAltA on, \ Z X C V B N M
// , . / from ScanAltBackslash on.
constexpr int ScanAltQ = 0x10;
constexpr int ScanAltA = 0x1E;
constexpr int ScanAltBackslash = 0x2B;
// Alt and the top row: 1 to 9 from ScanAlt1 on, then 0, - and =.
constexpr int ScanAlt1 = 0x78;
constexpr int ScanAlt0 = 0x81;
constexpr int ScanAltMinus = 0x82;
constexpr int ScanAltEquals = 0x83;
