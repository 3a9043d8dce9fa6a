// SPDX-License-Identifier: GPL-2.0-or-later
// Error with its exit replaced, as the fuzz builds replace it: the replacement alone runs.
#include "conio/error.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "conio/conio.h"
#include "conio/console.h"
#include "support/scripted.h"

using namespace conio;

namespace {

bool hookRan = false;
void MarkHook() { hookRan = true; }

struct Thrown : std::runtime_error {
  using std::runtime_error::runtime_error;
};
[[noreturn]] void Throw(const char* message) { throw Thrown(message); }
void Return(const char*) {}

// The exit replaced for one test, Error's own again after it.
class ReplacedExit {
 public:
  explicit ReplacedExit(ErrorExit exit) { SetErrorExit(exit); }
  ~ReplacedExit() { SetErrorExit(nullptr); }
};

}  // namespace

TEST(ErrorExit, AReplacedExitIsAllThatRunsAndOutlivesTheReset) {
  ScriptedConsole con;
  ReplacedExit replaced(Throw);
  for (int reset = 0; reset < 2; ++reset) {
    SCOPED_TRACE(reset ? "after ConsoleReset" : "as set");
    if (reset) ConsoleReset();
    gotoxy(5, 5);
    cprintf("panel");
    hookRan = false;
    SetErrorHook(MarkHook);
    try {
      Error("KOB Error: x\n");
      ADD_FAILURE() << "Error came back";
    } catch (const Thrown& e) {
      EXPECT_STREQ(e.what(), "KOB Error: x\n");
    }
    // No hook, the screen as it was, the device still in use.
    EXPECT_FALSE(hookRan);
    EXPECT_EQ(ScriptedConsole::Text(5, 5, 5), "panel");
    EXPECT_FALSE(con.closed);
    EXPECT_EQ(ConsoleCurrent(), &con);
    SetErrorHook(nullptr);
  }
}

TEST(ErrorExit, AnExitThatComesBackStillEndsTheProcess) {
  EXPECT_EXIT(
      {
        ScriptedConsole con;
        ReplacedExit replaced(Return);
        Error("KOB Error: x\n");
      },
      ::testing::ExitedWithCode(1), "KOB Error: x");
}
