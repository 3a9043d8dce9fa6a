// SPDX-License-Identifier: GPL-2.0-or-later
// Signal handling while the terminal is open, and the terminal's restore.
#include "conio/signals.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "conio/console.h"

namespace conio {

namespace {

// Signals that end the process and can wait: noted, and acted on in the
// waits, where restoring the terminal is safe.
constexpr int NotedSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
// Every other catchable signal whose default action ends the process (a
// crash, an abort, a signal nobody sends in normal use): the handler itself
// puts the terminal back with async-signal-safe calls, then the signal ends
// the process. The real-time signals SIGRTMIN to SIGRTMAX follow these; the
// C library keeps the ones below SIGRTMIN for itself. SIGXFSZ is not among
// them: the program ignores it, so a write that is too large fails instead.
constexpr int FatalSignals[] = {SIGABRT, SIGSEGV, SIGBUS,  SIGFPE,  SIGILL, SIGSYS, SIGTRAP,   SIGXCPU,  SIGUSR1,
                                SIGUSR2, SIGALRM, SIGPROF, SIGPIPE, SIGIO,  SIGPWR, SIGSTKFLT, SIGVTALRM};
constexpr int NotedCount = sizeof NotedSignals / sizeof NotedSignals[0];
constexpr int FixedFatalCount = sizeof FatalSignals / sizeof FatalSignals[0];
constexpr int RealTimeSlots = 33;  // room for SIGRTMIN..SIGRTMAX, at most 32..64
constexpr int SignalCount = NotedCount + FixedFatalCount + RealTimeSlots;

// The signal of slot i; 0 for a real-time slot beyond SIGRTMAX.
int SignalAt(int i) {
  if (i < NotedCount) return NotedSignals[i];
  if (i < NotedCount + FixedFatalCount) return FatalSignals[i - NotedCount];
  const int sig = SIGRTMIN + (i - NotedCount - FixedFatalCount);
  return sig <= SIGRTMAX ? sig : 0;
}

struct sigaction previousAction[SignalCount];
bool handling[SignalCount];
volatile sig_atomic_t caughtSignal = 0;

// What the handler of a fatal signal writes: the terminal's own strings that
// end standout, the keypad mode, the hidden cursor and the alternate screen,
// prepared while it is safe; and the terminal modes as they were.
char restoreBytes[256];
size_t restoreLength = 0;
struct termios savedModes;
bool modesSaved = false;
volatile sig_atomic_t terminalOpen = 0;
void (*deviceRestore)() = nullptr;

// Only notes the signal; the waits act on it, outside the handler.
void NoteSignal(int sig) { caughtSignal = sig; }

void FatalSignal(int sig, siginfo_t* info, void*) {
  if (terminalOpen) {
    terminalOpen = 0;
    ssize_t ignored = write(STDOUT_FILENO, restoreBytes, restoreLength);
    (void)ignored;
    if (modesSaved) tcsetattr(STDIN_FILENO, TCSANOW, &savedModes);
  }
  // A fault the kernel raised meets the action from before (the default,
  // or a sanitizer's report) when it comes again as the handler returns;
  // any other signal, sent or raised, is raised again to its default action.
  bool fault = (sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL) && info && info->si_code > 0;
  if (fault) {
    for (int i = NotedCount; i < SignalCount; ++i)
      if (SignalAt(i) == sig) sigaction(sig, &previousAction[i], nullptr);
    return;
  }
  signal(sig, SIG_DFL);
  raise(sig);
}

void InstallHandlers() {
  for (int i = 0; i < SignalCount; ++i) {
    handling[i] = false;
    int sig = SignalAt(i);
    if (sig == 0 || sigaction(sig, nullptr, &previousAction[i]) != 0) continue;
    if (previousAction[i].sa_handler == SIG_IGN) continue;  // e.g. SIGHUP under nohup
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    if (i < NotedCount) {
      action.sa_handler = NoteSignal;
      action.sa_flags = 0;  // no SA_RESTART: waits return early
    } else {
      action.sa_sigaction = FatalSignal;
      action.sa_flags = SA_SIGINFO;
    }
    handling[i] = sigaction(sig, &action, nullptr) == 0;
  }
}

// ncurses catches Ctrl-Z for the panel (it puts the terminal back, stops,
// and draws the screen again on the way back); once the panel has ended,
// a stop or a resume is none of its business.
struct sigaction stopActionBefore;
bool stopActionSaved = false;

void SaveStopAction() { stopActionSaved = sigaction(SIGTSTP, nullptr, &stopActionBefore) == 0; }

void RestoreStopAction() {
  if (stopActionSaved) sigaction(SIGTSTP, &stopActionBefore, nullptr);
  stopActionSaved = false;
}

void RestoreHandlers() {
  for (int i = 0; i < SignalCount; ++i)
    if (handling[i]) {
      sigaction(SignalAt(i), &previousAction[i], nullptr);
      handling[i] = false;
    }
}

// An exit() that bypasses Close still leaves the terminal sane.
void RestoreTerminalAtExit() { RestoreTerminal(); }

// An exception nobody caught: the terminal comes back and the user reads
// what went wrong, then the process aborts as it would have.
[[noreturn]] void EndOnUncaughtException() {
  ConsoleClose();
  std::string what = "an exception nobody caught";
  if (std::exception_ptr caught = std::current_exception()) {
    try {
      std::rethrow_exception(caught);
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
  }
  fprintf(stderr, "kob: stopped by an unexpected error: %s\n", what.c_str());
  fflush(stderr);
  abort();
}

}  // namespace

void InstallSignalHandlers() {
  caughtSignal = 0;
  modesSaved = tcgetattr(STDIN_FILENO, &savedModes) == 0;
  InstallHandlers();
  SaveStopAction();
}

void RestoreSignalHandlers() {
  RestoreHandlers();
  RestoreStopAction();
}

void RestoreSavedModes() {
  if (modesSaved) tcsetattr(STDIN_FILENO, TCSANOW, &savedModes);
}

void TerminalOpened(std::initializer_list<const char*> restoreStrings, void (*restore)()) {
  restoreLength = 0;
  for (const char* value : restoreStrings) {
    if (!value) continue;
    size_t length = strlen(value);
    if (restoreLength + length > sizeof restoreBytes) break;
    memcpy(restoreBytes + restoreLength, value, length);
    restoreLength += length;
  }
  deviceRestore = restore;
  // The handler reads the bytes once it sees the flag: written before it.
  std::atomic_signal_fence(std::memory_order_release);
  terminalOpen = 1;
  std::set_terminate(EndOnUncaughtException);
  static bool atExitRegistered = false;
  if (!atExitRegistered) atExitRegistered = atexit(RestoreTerminalAtExit) == 0;
}

bool TerminalIsOpen() { return terminalOpen; }

void RestoreTerminal() {
  if (!terminalOpen) return;
  terminalOpen = 0;
  if (deviceRestore) deviceRestore();
}

void ActOnSignal() {
  int sig = caughtSignal;
  if (!sig) return;
  RestoreTerminal();
  RestoreHandlers();
  signal(sig, SIG_DFL);
  raise(sig);
  _exit(128 + sig);  // not reached: the default action ends the process
}

// A terminal that went away makes every read fail at once instead of
// waiting. The kernel's SIGHUP goes
// only to the session leader, which may be a shell waiting for us, so the
// hang-up is taken as that signal here.
void ActOnHangUp() {
  struct pollfd input = {STDIN_FILENO, POLLIN, 0};
  if (poll(&input, 1, 0) == 1 && (input.revents & (POLLHUP | POLLERR | POLLNVAL))) {
    caughtSignal = SIGHUP;
    ActOnSignal();
  }
}

}  // namespace conio
