// SPDX-License-Identifier: GPL-2.0-or-later
// Starting other programs and waiting for them, the terminal handed over
// while they run; the one place in kob that starts a program.
#pragma once

#include <signal.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// How a program that RunProgram started ended. An exit status and a signal
// are kept apart: a program may well exit with 130 or 255 by itself.
struct ProgramEnd {
  bool started = false;   // false: it could not be started or waited for (error, why)
  bool signaled = false;  // true: a signal ended it, number `code`; else it exited with status `code`
  int code = 0;
  int passedOn = 0;      // SIGTERM or SIGHUP that kob got while it ran and passed on to it; 0 for none
                         // (RunSupervised: SIGINT too, the program getting SIGTERM)
  bool stopped = false;  // RunSupervised: ended because the caller's stopWanted said so
  int error = 0;         // not started: the error number (ENOENT: no such program)
  std::string why;       // not started: "PROGRAM: reason"
  // The error number of the first write to ProgramOutput::copyTo that
  // failed (a full disk), after which nothing more went there; 0 when every
  // write went.
  int copyError = 0;
};

// kob's exit status for a program's end: its exit status, 128 + the signal's
// number for a signal, 1 when it could not be started.
int ExitStatusOf(const ProgramEnd& end);

// The line that tells how the program `name` ended: "NAME ended with exit
// status 255", "NAME was ended by signal 9 (Killed)"; "" for exit status 0.
std::string DescribeEnd(const std::string& name, const ProgramEnd& end);

// What becomes of the program's output when the caller keeps it: standard
// output and error still reach kob's own (unless quiet), and each also goes
// to copyTo (a descriptor, -1 for none) and, line by line without the line
// end, to line. Without it the program writes to kob's standard output and
// error itself.
struct ProgramOutput {
  int copyTo = -1;
  std::function<void(const std::string&)> line;
  bool quiet = false;  // none of it reaches kob's own output
  // Standard output is a pseudo-terminal in raw mode instead of a pipe, so
  // that a program whose C library holds a pipe's output back until it ends
  // writes each line as it goes, and its bytes come as written (no CR added
  // before a line feed). A pipe when no pseudo-terminal can be had.
  bool pseudoTerminal = false;
};

// Starts the program (looked up on PATH) with exactly these arguments, no
// shell in between, and waits for it. While it runs the terminal is its own:
// - on a terminal where kob is in the foreground, the program runs as a job
//   of its own in the terminal's foreground, so Ctrl-C, Ctrl-\ and Ctrl-Z
//   reach it alone. When it stops, kob takes the terminal back, keeps the
//   program's terminal modes and stops itself the same way, so the shell's
//   job control sees the job stop; when kob is continued (fg), the program
//   gets the terminal with its modes back and is continued too.
// - kob ignores SIGINT and SIGQUIT; SIGTERM and SIGHUP are passed on to the
//   program (see passedOn), and kob waits for it to end all the same.
// - when it has ended, the terminal is kob's again, in the modes it had
//   before the program started (echo and canonical mode as the shell had them).
// A watch, when there is one, may end the program before it ends by
// itself, as a supervised one is ended (see Supervision's wakeFd,
// stopWanted and endMilliseconds): its process group gets SIGTERM, and
// SIGKILL past endMilliseconds (ProgramEnd::stopped).
struct ProgramWatch;
ProgramEnd RunProgram(const std::vector<std::string>& argv, const ProgramOutput* output = nullptr,
                      const ProgramWatch* watch = nullptr);

// How long a supervised program has to end after SIGTERM before SIGKILL.
constexpr int SupervisedEndMilliseconds = 5000;
// The same for a probe (RunProbe).
constexpr int ProbeEndMilliseconds = 500;

// What may end a program kob waits for (RunProgram) before it ends by
// itself: a descriptor that wakes the wait (-1 for none; the caller drains
// it) and the question asked after each wake, true to end the program; and
// how long it has to end after SIGTERM before SIGKILL.
struct ProgramWatch {
  int wakeFd = -1;
  std::function<bool()> stopWanted;
  int endMilliseconds = SupervisedEndMilliseconds;
};

// A program kob keeps running behind its own lines, such as a server: how
// it is started and when it is ended (RunSupervised).
struct Supervision {
  std::vector<std::string> environment;  // "NAME=VALUE" entries added to kob's own, or replacing them
  std::vector<std::string> unset;        // names taken out of kob's environment
  ProgramOutput output;                  // its output goes through kob, as with RunProgram
  // A descriptor that becomes readable when stopWanted may have changed
  // (another thread writes to a pipe); -1 for none. The caller drains it.
  int wakeFd = -1;
  // true: end the program and return (ProgramEnd::stopped). Asked after
  // each wake; it drains wakeFd.
  std::function<bool()> stopWanted;
  // How long the program has to end after SIGTERM before SIGKILL.
  int endMilliseconds = SupervisedEndMilliseconds;
};

// Starts the program as RunProgram does, but in the background: in a
// process group of its own, standard input from /dev/null, the terminal
// kept by kob. Returns when it ends by itself; when SIGINT, SIGTERM or
// SIGHUP comes (passedOn holds it) or stopWanted says so (stopped), the
// program gets SIGTERM (SIGKILL past SupervisedEndMilliseconds) and is
// waited for first.
ProgramEnd RunSupervised(const std::vector<std::string>& argv, const Supervision& supervision);

// Runs a program that answers a question rather than plays (an engine's
// `-query`): one that never opens a window and never outlives its bound. It
// runs as RunSupervised runs a program (a process group of its own, standard
// input from /dev/null, the terminal kept by kob, its output kept out of it
// and, when lines is not null, up to 64 KiB of its lines there), in kob's
// environment without DISPLAY, WAYLAND_DISPLAY and XAUTHORITY and with SDL's
// dummy video and audio drivers, so that nothing it does can wait for a
// click. Past `bound`
// (stopped), or when SIGINT, SIGQUIT, SIGTERM or SIGHUP comes (passedOn
// holds it), its process group gets SIGTERM and, ProbeEndMilliseconds
// later, SIGKILL; it is always waited for.
ProgramEnd RunProbe(const std::vector<std::string>& argv, std::chrono::milliseconds bound,
                    std::vector<std::string>* lines = nullptr);

// RunProbe for a thread other than the one that runs the game: the same
// program's environment, process group, standard input and bound, but it
// touches no signal action or mask of kob's and takes no signal, so that
// it may run while RunProgram or RunSupervised waits for the game. Its
// standard output and error, up to 64 KiB of lines, go to lines. Ctrl-C
// does not reach it (its process group is its own); it ends with kob, and
// as past its bound once *stop (when given) is true.
ProgramEnd RunProbeAside(const std::vector<std::string>& argv, std::chrono::milliseconds bound,
                         std::vector<std::string>& lines, const std::atomic<bool>* stop = nullptr);

// When a signal was passed on to the program, ends kob by that same signal
// (its default action), as it would have ended without a program running;
// otherwise returns. Called last, after whatever is to be cleaned up.
void EndByPassedOnSignal(const ProgramEnd& end);

// A thread that takes no signal: those sent to kob stay with the thread that
// starts and waits for the programs, which wakes on them.
template <typename Body>
std::thread SignalFreeThread(Body&& body) {
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  std::thread thread(std::forward<Body>(body));
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return thread;
}
