// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "panel_fixture.h"

using namespace conio;

using namespace paneltest;
using S = ScriptedConsole;

// Makes the n-th nothrow allocation fail, and keeps track of what the
// nothrow allocations hand out, so a test can see that nothing is left over.
namespace {

int failNothrowAt = 0;  // 0: never fail
void* tracked[256];
int trackedCount = 0;

void* Track(void* p) {
  if (p && trackedCount < 256) tracked[trackedCount++] = p;
  return p;
}

// Kept out of line so the compiler does not pair the malloc inside with the
// operator delete that releases it.
__attribute__((noinline)) void* Allocate(std::size_t n) { return std::malloc(n ? n : 1); }

__attribute__((noinline)) void* NothrowAllocate(std::size_t n) {
  if (failNothrowAt > 0 && --failNothrowAt == 0) return nullptr;
  return Track(Allocate(n));
}

}  // namespace

// The plain forms allocate with malloc too: every operator delete below frees
// with free, so whatever any new handed out must come from malloc.
void* operator new(std::size_t n) {
  if (void* p = Allocate(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return NothrowAllocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return NothrowAllocate(n); }
void operator delete(void* p) noexcept {
  for (int i = 0; i < trackedCount; ++i)
    if (tracked[i] == p) {
      tracked[i] = tracked[--trackedCount];
      break;
    }
  std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { operator delete(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { operator delete(p); }

namespace {

class PanelLayout : public Panel {};

struct Run {
  int x, y;
  std::string text;
  int attr;
};

void ExpectRuns(const std::vector<Run>& runs) {
  for (const Run& r : runs) {
    EXPECT_EQ(S::Text(r.x, r.y, static_cast<int>(r.text.size())), r.text) << r.x << "," << r.y;
    for (int i = 0; i < static_cast<int>(r.text.size()); ++i)
      EXPECT_EQ(S::Attr(r.x + i, r.y), r.attr) << "attr at " << r.x + i << "," << r.y;
  }
}

// What stands on every start whatever the options: title, headings, labels,
// key line.
std::vector<Run> FixedTexts() {
  std::string title(69, ' ');
  title.replace(33 - 6, 14, "    KOB V 1.1g");
  return {
      {6, 3, title, 0x70},
      {9, 5, "Connection Type", 0x4E},
      {8, 11, "Number of Players", 0x4E},
      {12, 16, "Game Type", 0x4E},
      {33, 5, "Modem-Serial", 0x4E},
      {33, 11, "Map Warping", 0x4E},
      {34, 17, "COM Port", 0x4E},
      {55, 5, "Other Options", 0x4E},
      {32, 13, "Episode:", 0x4F},
      {44, 13, "Map:", 0x4F},
      {6, 21, "  F1: Launch Single Player  F2: Launch Multiplayer  F3: Select WADs  ", 0x4E},
  };
}

// Every item: marker and caption, white on red, a yellow star when on.
void ExpectItems(const std::string& names) {
  const std::vector<int16_t> states = StatesOfNames(names);
  for (int i = 0; i < ItemCount; ++i) {
    const ExpectedItem& item = Items[i];
    const bool on = states[i] == 1;
    EXPECT_EQ(S::Text(item.column, item.row, 4), on ? "(*) " : "( ) ") << i;
    EXPECT_EQ(S::Attr(item.column, item.row), 0x4F) << i;
    EXPECT_EQ(S::Attr(item.column + 1, item.row), on ? 0x4E : 0x4F) << i;
    EXPECT_EQ(S::Attr(item.column + 2, item.row), 0x4F) << i;
    ExpectRuns({{item.column + 4, item.row, item.caption, 0x4F}});
  }
}

void ExpectFrameEdges(int row) {
  EXPECT_EQ(S::Char(5, row), 186) << row;
  EXPECT_EQ(S::Char(75, row), 186) << row;
}

TEST_F(PanelLayout, DefaultStart) {
  Build();
  ExpectRuns(FixedTexts());
  ExpectItems(DefaultOn);
  ExpectRuns({
      {62, 8, "   ", 0x0F},                 // timer off
      {62, 6, "  ", 0x0F},                  // skill off
      {33, 9, std::string(15, ' '), 0x0F},  // Call off
      {41, 13, "  ", 0x4F},                 // Doom/Heretic off
      {49, 13, "   ", 0x4F},
      {42, 14, "1  ", 0x4F},   // DOOM 2 map
      {41, 15, "   ", 0x4F},   // Hexen off
      {62, 11, "    ", 0x0F},  // turbo off
  });
  EXPECT_EQ(S::Text(44, 15, 10), std::string(10, ' '));  // no class label
  ExpectFrameEdges(3);
  ExpectFrameEdges(21);
}

TEST_F(PanelLayout, StartWithValuesShown) {
  SetFlags(settings, "Serial Cable, 2 Players, Cooperative, Hexen Map, Skill, Timer, Turbo, COM 1, Call");
  settings._Timer = 45, settings._Skill = 4, settings._Turbo = 240, settings._LH = 17, settings._LD2 = 9,
  settings._ED1 = 2, settings._LD1 = 3;
  strcpy(settings._Telefono, "555%d-0100 x");
  settings.HexenClass = 2;
  Build();
  ExpectRuns(FixedTexts());
  ExpectItems("Serial Cable, 2 Players, Cooperative, Hexen Map, Skill, Timer, Turbo, COM 1, Call");
  ExpectRuns({
      {62, 8, "45 ", 0x0F},
      {62, 6, "4 ", 0x0F},
      {33, 9, "555%d-0100 x   ", 0x0F},  // shown as stored, '%' and all
      {41, 13, "  ", 0x4F},
      {49, 13, "   ", 0x4F},
      {42, 14, "   ", 0x4F},
      {41, 15, "17 ", 0x4F},
      {44, 15, "/ Mage    ", 0x4F},
      {62, 11, "240 ", 0x0F},
  });
}

TEST_F(PanelLayout, DoomHereticFieldsAndClassesFromTheFile) {
  struct Case {
    int16_t hexenClass;
    std::string label;
  } cases[] = {{0, "/ Fighter "}, {1, "/ Cleric  "}, {-1, "          "}, {3, "          "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hexenClass);
    // Doom/Heretic and Hexen both on, as a hand-edited KOB.CFG may have it.
    SetFlags(settings, "Serial Cable, 2 Players, Cooperative, Doom/Heretic, Hexen Map, COM 1, Already Connected");
    settings._ED1 = 4, settings._LD1 = 9, settings.HexenClass = c.hexenClass;
    if (WList) FinishWindowList(WList);
    Build();
    ExpectRuns({{41, 13, "4 ", 0x4F}, {49, 13, "9  ", 0x4F}, {44, 15, c.label, 0x4F}});
  }
}

TEST_F(PanelLayout, HelpLineSpansTheInnerWidth) {
  Build();
  DrawHelpLine(WList[ItemTCP]);
  ExpectRuns({{6, 22, HelpRow(Items[ItemTCP].help), 0x70}});
  // A shorter message leaves nothing of the longer one.
  DrawHelpLine(WList[Item2Players]);
  ExpectRuns({{6, 22, HelpRow("2 Player game (OK)"), 0x70}});
  ExpectFrameEdges(22);
}

TEST_F(PanelLayout, WindowListHoldsTheItemsThenNull) {
  WList = InitWindowList();
  ASSERT_NE(WList, nullptr);
  for (int i = 0; i < ItemCount; ++i) {
    SCOPED_TRACE(i);
    ASSERT_NE(WList[i], nullptr);
    EXPECT_EQ(WList[i]->Texto, Items[i].caption);
    EXPECT_EQ(WList[i]->MensajeAsociado, Items[i].help);
    EXPECT_EQ(WList[i]->X, Items[i].column);
    EXPECT_EQ(WList[i]->Y, Items[i].row);
    EXPECT_EQ(WList[i]->A, 10);
    EXPECT_EQ(WList[i]->H, 0);
    EXPECT_EQ(WList[i]->Attrib, 0);
    EXPECT_EQ(WList[i]->CFor, 15);
    EXPECT_EQ(WList[i]->CBak, 4);
    EXPECT_EQ(WList[i]->State, 0);
    EXPECT_EQ(WList[i]->_Focus, 0);
  }
  for (int i = ItemCount; i < WindowListSlots; ++i) EXPECT_EQ(WList[i], nullptr) << i;
  EXPECT_EQ(S::Row(1), std::string(80, ' '));  // building draws nothing
}

TEST_F(PanelLayout, FailedAllocationGivesBackWhatWasMade) {
  // 1: the table itself; 2 to 27: the items (the first, a middle, the last).
  for (int failing : {1, 2, 14, 27}) {
    SCOPED_TRACE(failing);
    ConsoleReset();
    con.Keys({'k'});
    trackedCount = 0;
    failNothrowAt = failing;
    WindowList list = InitWindowList();
    failNothrowAt = 0;
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(trackedCount, 0) << "allocations left over";
    EXPECT_EQ(S::Text(1, 1, 56), "InitWindowList(): Error al inicializar tabla de ventanas");
    EXPECT_EQ(con.KeysLeft(), 0u);  // the message waits for a key
  }
}

TEST_F(PanelLayout, FinishWindowList) {
  con.Keys({'k'});
  EXPECT_EQ(FinishWindowList(nullptr), -1);
  EXPECT_EQ(S::Text(1, 1, 46), "FinishWindowList(): Pasado como par\xA0metro NULL");
  EXPECT_EQ(wherey(), 2);  // the message ends with a line feed
  EXPECT_EQ(con.KeysLeft(), 0u);

  // The list ends at its first null slot: what lies behind it is not touched.
  trackedCount = 0;
  WindowList list = InitWindowList();
  ASSERT_NE(list, nullptr);
  SelectWindow* beyond = list[ItemCount + 1] = new SelectWindow(1, 1, 10, 0, 0, 15, 4, "", "x", "y");
  EXPECT_EQ(FinishWindowList(list), 0);
  EXPECT_EQ(trackedCount, 0) << "items or table left over";
  delete beyond;

  // All 80 slots filled: every one is destroyed.
  trackedCount = 0;
  list = InitWindowList();
  for (int i = ItemCount; i < WindowListSlots; ++i)
    list[i] = new (std::nothrow) SelectWindow(1, 1, 10, 0, 0, 15, 4, "", "x", "y");
  EXPECT_EQ(trackedCount, WindowListSlots + 1);
  EXPECT_EQ(FinishWindowList(list), 0);
  EXPECT_EQ(trackedCount, 0);
}

}  // namespace
