// SPDX-License-Identifier: GPL-2.0-or-later
#include "harness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace e2e {

namespace {

// The name can be the same for each Kob, because each one talks to a tmux server on its own socket
// and the sessions cannot clash.
constexpr const char* SessionName = "kob";
// The pause between two looks at the screen in WaitFor; a round takes longer than this, since each
// capture runs tmux as well.
constexpr int PollMs = 25;

// The VGA text colours as the presenter shows them in 256 colours, worked
// out by hand: the nearest entries of the xterm cube and grey ramp.
constexpr int XtermOfDos[16] = {16, 19, 34, 37, 124, 127, 130, 248, 240, 63, 83, 87, 203, 207, 227, 231};

// The pointers lead into the strings' own buffers, so the vector passed in must stay alive and
// unchanged until the exec. The null at the end is what tells exec where the list stops.
std::vector<char*> CStrings(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Runs a program and collects its output. env: the whole environment, or
// null for ours. Gives up (killing it) after timeoutMs.
RunResult RunProcess(std::vector<std::string> argv, std::vector<std::string>* env, const std::string& cwd,
                     int timeoutMs = 10000) {
  // The status is still -1 if the pipes cannot be made, so a caller sees that failure as it sees a
  // program that did not exit normally.
  RunResult result;
  int out[2], err[2];
  // Close-on-exec, so no copy outlives the child: the tmux server a
  // new-session starts would otherwise hold the pipes open.
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    result.err = std::string("pipe: ") + strerror(errno);
    return result;
  }
  // Both pointer arrays are built before the fork, which leaves the child nothing to allocate
  // between fork and exec.
  std::vector<char*> args = CStrings(argv);
  std::vector<char*> envp;
  if (env) envp = CStrings(*env);
  pid_t pid = fork();
  if (pid == 0) {
    // dup2 clears close-on-exec on the copies, so descriptors 0, 1 and 2 survive the exec while
    // the original pipe ends close by themselves.
    int devNull = open("/dev/null", O_RDONLY);
    dup2(devNull, 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // The child leaves through _exit, so it neither runs the parent's exit handlers nor flushes
    // its copied stdio buffers. 126 stands for a directory that could not be entered and 127 for a
    // program that could not be started; both reach the caller as ordinary exit statuses.
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    if (env)
      execvpe(args[0], args.data(), envp.data());
    else
      execvp(args[0], args.data());
    _exit(127);
  }
  // The parent has to drop its write ends, or read would never report the end of the output and
  // the loop below would last until the deadline.
  close(out[1]);
  close(err[1]);
  // One fixed deadline covers the whole run: the time left is worked out anew each round, so a
  // program that keeps printing does not gain time. The clock is the steady one, which changes to
  // the system time do not move.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  struct pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* into[2] = {&result.out, &result.err};
  int openPipes = 2;
  bool timedOut = false;
  while (openPipes > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    if (poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      // A pipe that has ended has fd -1, which poll passes over. A hang-up counts as readable,
      // because only the read that returns 0 confirms the end and lets openPipes fall.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[4096];
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        into[i]->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --openPipes;
      }
    }
  }
  for (auto& fd : fds)
    if (fd.fd >= 0) close(fd.fd);
  // The kill comes before waitpid, which would otherwise wait for the program that has just
  // overrun its time. waitpid is needed in either case, to collect the status and leave no zombie.
  if (timedOut) kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  if (timedOut) result.err += "\n(killed: still running after the time limit)";
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// The environment tmux itself runs with: ours, without a surrounding tmux.
std::vector<std::string> TmuxEnvironment() {
  // The comparison includes the equals sign, so TMUX_TMPDIR, for example, is kept. LC_ALL is taken
  // out before its new value is added, which leaves a single entry; it overrides LANG and the
  // other LC_ variables, so tmux works in UTF-8 whatever the user's locale.
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (strncmp(*e, "TMUX=", 5) != 0 && strncmp(*e, "LC_ALL=", 7) != 0) env.emplace_back(*e);
  env.emplace_back("LC_ALL=C.UTF-8");
  return env;
}

// The kernel keeps at most 15 bytes of a process name in /proc/PID/comm, so a longer file name has
// to be cut the same way before Signal can compare the two.
std::string ProgramName() { return std::filesystem::path(KOB_BINARY).filename().string().substr(0, 15); }

// A process that has gone meanwhile gives an empty name, which simply fails the comparison in
// Signal.
std::string ProcessName(pid_t pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

// The line reads "812 (my prog) S 790 ...": after the last bracket come the state and then the
// parent, here 790. A process that no longer exists gives -1, which ends the climb in Signal.
pid_t ParentOf(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  size_t close = line.rfind(')');  // the name may hold blanks
  if (close == std::string::npos) return -1;
  std::istringstream rest(line.substr(close + 1));
  char state;
  pid_t parent = -1;
  rest >> state >> parent;
  return parent;
}

// Applies one SGR sequence ("1;38;5;231") to the cell style.
void ApplySgr(const std::string& params, Cell& style) {
  // The codes are collected first, because 38 and 48 need to look ahead at their operands. The
  // semicolon added to the end flushes the last number, and an empty parameter counts as 0, so a
  // bare "ESC[m" is a reset. "1;38;5;231" becomes 1, 38, 5, 231: bold, then foreground 231.
  std::vector<int> codes;
  std::string number;
  for (char c : params + ";") {
    if (c == ';' || c == ':') {
      codes.push_back(number.empty() ? 0 : std::stoi(number));
      number.clear();
    } else if (c >= '0' && c <= '9') {
      number += c;
    }
  }
  for (size_t i = 0; i < codes.size(); ++i) {
    int code = codes[i];
    if (code == 0) {
      Cell blank;
      blank.ch = style.ch;
      style = blank;
    } else if (code == 1) {
      style.bold = true;
    } else if (code == 5 || code == 6) {
      style.blink = true;
    } else if (code == 7) {
      style.reverse = true;
    } else if (code == 22) {
      style.bold = false;
    } else if (code == 25) {
      style.blink = false;
    } else if (code == 27) {
      style.reverse = false;
    } else if (code >= 30 && code <= 37) {
      style.fg = code - 30;
    } else if (code >= 40 && code <= 47) {
      style.bg = code - 40;
    } else if (code >= 90 && code <= 97) {
      style.fg = code - 90 + 8;
    } else if (code >= 100 && code <= 107) {
      style.bg = code - 100 + 8;
    } else if (code == 39) {
      style.fg = DefaultColour;
    } else if (code == 49) {
      style.bg = DefaultColour;
    } else if (code == 38 || code == 48) {
      // The operands must be skipped along with the code, or the 5 of "38;5;1" would be taken for
      // blink and the 1 for bold. "38;2;255;128;0" gives DirectColour | 0xFF8000; the extra bit
      // keeps a dark 24-bit colour such as 0x000005 apart from palette entry 5. Too few operands
      // give the default colour.
      int colour = DefaultColour;
      if (i + 2 < codes.size() && codes[i + 1] == 5) {
        colour = codes[i + 2];
        i += 2;
      } else if (i + 4 < codes.size() && codes[i + 1] == 2) {
        colour = DirectColour | codes[i + 2] << 16 | codes[i + 3] << 8 | codes[i + 4];
        i += 4;
      }
      (code == 38 ? style.fg : style.bg) = colour;
    }
  }
}

// The VT100 line-drawing set as Unicode, for the letters that have a glyph.
std::string LineDrawing(char letter) {
  // A letter that is not in the table is returned as it is, so blanks and other characters drawn
  // while the set is active are kept.
  static const char* const Glyphs[][2] = {
      {"j", "\u2518"}, {"k", "\u2510"}, {"l", "\u250C"}, {"m", "\u2514"}, {"n", "\u253C"}, {"q", "\u2500"},
      {"t", "\u251C"}, {"u", "\u2524"}, {"v", "\u2534"}, {"w", "\u252C"}, {"x", "\u2502"}, {"a", "\u2592"},
      {"0", "\u2588"}, {"f", "\u00B0"}, {"g", "\u00B1"}, {"y", "\u2264"}, {"z", "\u2265"}, {"~", "\u00B7"},
      {"`", "\u25C6"}, {"{", "\u03C0"}, {"}", "\u00A3"}};
  for (const auto& glyph : Glyphs)
    if (glyph[0][0] == letter) return glyph[1];
  return std::string(1, letter);
}

}  // namespace

// The mask keeps the index within the 16 entries for whatever number is passed: 17 gives the
// colour of 1.
int Palette(int dosColour) { return XtermOfDos[dosColour & 15]; }

// One pass over the bytes, in which each branch moves i past what it has consumed. Only the last
// branch adds a cell; escape sequences and shifts just change the state. Neither style nor
// lineDrawing is reset at a line end, since the capture carries attributes over to the next row.
Screen ParseCapture(const std::string& capture) {
  Screen screen;
  Cell style;
  std::vector<Cell> row;
  bool lineDrawing = false;  // between SO and SI
  for (size_t i = 0; i < capture.size();) {
    unsigned char c = static_cast<unsigned char>(capture[i]);
    if (c == 0x0E || c == 0x0F) {
      lineDrawing = c == 0x0E;
      ++i;
    } else if (c == '\n') {
      screen.cells.push_back(row);
      row.clear();
      ++i;
    } else if (c == 0x1B && i + 1 < capture.size() && capture[i + 1] == '[') {
      // The parameters run up to a final byte from 0x40 to 0x7E. Only 'm' changes the style, and
      // other sequences are dropped without leaving a cell. In "ESC[31mA" the text between is
      // "31", so the A gets foreground 1. A sequence cut off by the end of the capture puts i past
      // the end and stops the loop.
      size_t end = i + 2;
      while (end < capture.size() && !(capture[end] >= 0x40 && capture[end] <= 0x7E)) ++end;
      if (end < capture.size() && capture[end] == 'm') ApplySgr(capture.substr(i + 2, end - i - 2), style);
      i = end + 1;
    } else if (c == 0x1B && i + 1 < capture.size() && capture[i + 1] == ']') {
      // An OSC string (a hyperlink): skip it up to BEL or ST.
      size_t end = capture.find_first_of("\a\x1B", i + 2);
      if (end == std::string::npos) break;
      // BEL is one byte, while ST is two, ESC and a backslash.
      i = end + (capture[end] == '\a' ? 1 : 2);
    } else if (c == 0x1B) {
      i += 2;
    } else {
      // The lead byte gives the length of the UTF-8 character: 0xE2 starts one of three bytes, so
      // a box-drawing character fills one cell and columns stay columns. A stray continuation byte
      // is taken as a cell of its own.
      size_t length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
      Cell cell = style;
      cell.ch = lineDrawing && length == 1 ? LineDrawing(capture[i]) : capture.substr(i, length);
      row.push_back(cell);
      i += length;
    }
  }
  // A last line without a newline still counts as a row, so "a\nb" and "a\nb\n" both give two.
  if (!row.empty()) screen.cells.push_back(row);
  screen.height = static_cast<int>(screen.cells.size());
  for (const auto& r : screen.cells) screen.width = std::max(screen.width, static_cast<int>(r.size()));
  // Rows are padded with default cells to the widest one; At relies on this when it checks x
  // against width alone.
  for (auto& r : screen.cells) r.resize(static_cast<size_t>(screen.width));
  return screen;
}

// A position found in this string is a byte offset, not a column, because a box-drawing character
// takes three bytes. Find gives the column.
std::string Screen::Row(int y) const {
  if (y < 1 || y > height) return "";
  std::string text;
  for (const Cell& cell : cells[static_cast<size_t>(y - 1)]) text += cell.ch;
  return text;
}

// Reading goes through At, so the part of the range that lies off the screen comes back as blanks.
std::string Screen::Text(int x, int y, int length) const {
  std::string text;
  for (int i = 0; i < length; ++i) text += At(x + i, y).ch;
  return text;
}

// The blank is static so that the reference stays valid after the return. A reference to a real
// cell lasts only as long as the Screen it came from.
const Cell& Screen::At(int x, int y) const {
  static const Cell blank;
  if (x < 1 || y < 1 || y > height || x > width) return blank;
  return cells[static_cast<size_t>(y - 1)][static_cast<size_t>(x - 1)];
}

int Screen::Find(int y, const std::string& text) const {
  int length = 0;  // in characters, not UTF-8 bytes
  // Bytes of the form 10xxxxxx continue a character and are not counted: a double line followed by
  // "A" is four bytes but two cells. An empty text is found at column 1.
  for (char c : text) length += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  for (int x = 1; x + length - 1 <= width; ++x)
    if (Text(x, y, length) == text) return x;
  return 0;
}

bool Screen::Contains(const std::string& text) const {
  for (int y = 1; y <= height; ++y)
    if (Row(y).find(text) != std::string::npos) return true;
  return false;
}

std::string Screen::Dump() const {
  std::ostringstream out;
  out << "screen " << width << "x" << height << ":\n";
  for (int y = 1; y <= height; ++y) out << (y < 10 ? " " : "") << y << "|" << Row(y) << "|\n";
  return out.str();
}

Kob::Kob() {
  // mkdtemp writes the chosen name over the X's, so this has to be a writable array. If it fails,
  // root_ stays empty, and the destructor then has no directory to remove.
  char pattern[] = "/tmp/kob-e2e-XXXXXX";
  if (!mkdtemp(pattern)) {
    ADD_FAILURE() << "mkdtemp: " << strerror(errno);
    return;
  }
  root_ = pattern;
  // The program runs one level down, which keeps the tmux socket and the exit status file out of
  // what Files lists.
  dir_ = root_ + "/run";
  std::filesystem::create_directory(dir_);
  socket_ = root_ + "/tmux.socket";  // goes with the directory
}

Kob::~Kob() {
  // The server goes first, so that the program is not left running in a directory that is being
  // removed. Failure is accepted here because CloseTerminal may have ended the server already.
  if (started_) Tmux({"kill-server"}, false);
  if (!root_.empty()) {
    // With an error code passed, remove_all reports a file system error there and does not throw
    // it out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
}

void Kob::WriteFile(const std::string& name, const std::string& bytes) const {
  std::ofstream out(dir_ + "/" + name, std::ios::binary);
  out << bytes;
  if (!out) ADD_FAILURE() << "could not write " << name;
}

std::string Kob::ReadFile(const std::string& name) const {
  std::ifstream in(dir_ + "/" + name, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

bool Kob::Exists(const std::string& name) const { return std::filesystem::exists(dir_ + "/" + name); }

std::vector<std::string> Kob::Files() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) names.push_back(entry.path().filename());
  // A directory iterator promises no order, and tests need one they can compare with.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> Kob::ProgramEnvironment() const {
  std::vector<std::string> entries = {"TERM=tmux-256color", "LANG=C.UTF-8", "PATH=/usr/local/bin:/usr/bin:/bin",
                                      "HOME=" + dir_, std::string("KOB=") + KOB_BINARY};
  entries.insert(entries.end(), env.begin(), env.end());
  // Later entries win; a bare NAME leaves the variable out.
  std::vector<std::string> merged;
  // An entry first removes any earlier one of the same name, then is added if it has a value. With
  // LANG=C.UTF-8 from the defaults, "LANG=POSIX" in env replaces it, while a bare "LANG" only
  // removes it.
  for (const std::string& entry : entries) {
    std::string name = entry.substr(0, entry.find('='));
    merged.erase(std::remove_if(merged.begin(), merged.end(),
                                [&](const std::string& e) { return e.substr(0, e.find('=')) == name; }),
                 merged.end());
    if (entry.find('=') != std::string::npos) merged.push_back(entry);
  }
  return merged;
}

std::string Kob::Tmux(const std::vector<std::string>& args, bool mustSucceed) const {
  std::vector<std::string> argv = {"tmux", "-S", socket_, "-f", KOB_E2E_DIR "/tmux.conf"};
  argv.insert(argv.end(), args.begin(), args.end());
  // This environment is for tmux itself. The program's own is passed separately by StartCommand,
  // on the command line of `env -i`.
  std::vector<std::string> env = TmuxEnvironment();
  RunResult result = RunProcess(argv, &env, dir_);
  // The failure is recorded but does not stop the test, and the caller still gets whatever tmux
  // printed, often nothing; callers have to cope with an empty string.
  if (mustSucceed && result.status != 0) {
    std::string command;
    for (const std::string& a : args) command += " " + a;
    ADD_FAILURE() << "tmux" << command << " failed (" << result.status << "): " << result.err;
  }
  return result.out;
}

std::string Kob::PaneFormat(const std::string& format) const {
  // display-message ends its output with a newline, which would spoil exact comparisons such as
  // the size check in StartCommand.
  std::string value = Tmux({"display-message", "-p", "-t", SessionName, format});
  while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
  return value;
}

// The pane runs a small shell that waits for the command and writes its
// exit status to a file beside the directory: tmux can lose the end of a
// pane's process under load (the pane shows as dead, its status never comes).
// The traps keep that shell alive through the signals a test sends, and,
// unlike ignored signals, are not inherited by the program.
constexpr const char* Waiter =
    "trap : INT TERM HUP QUIT; exitFile=$1; shift; \"$@\"; "
    "echo $? > \"$exitFile.new\" && mv \"$exitFile.new\" \"$exitFile\"";

void Kob::StartCommand(const std::vector<std::string>& command) {
  if (started_) {
    ADD_FAILURE() << "Kob started twice";
    return;
  }
  const std::string width = std::to_string(startWidth), height = std::to_string(startHeight);
  std::vector<std::string> args = {"new-session", "-d", "-x", width, "-y",  height, "-s",
                                   SessionName,   "-c", dir_, "--",  "env", "-i"};
  for (const std::string& entry : ProgramEnvironment()) args.push_back(entry);
  // The word "sh" becomes $0 of the waiting shell and the status file $1; after the shift, "$@" is
  // the prefix followed by the command. Each word travels as an argument of its own, so blanks in
  // it need no quoting.
  for (const char* word : {"/bin/sh", "-c", Waiter, "sh"}) args.emplace_back(word);
  args.push_back(root_ + "/exit-status");
  args.insert(args.end(), prefix.begin(), prefix.end());
  args.insert(args.end(), command.begin(), command.end());
  // Set before tmux runs, so the destructor also clears up after a start that failed half-way.
  started_ = true;
  Tmux(args);
  // Tests address cells by fixed rows and columns, so a pane of another size is reported here and
  // not later as a puzzling mismatch.
  std::string size = PaneFormat("#{pane_width}x#{pane_height}");
  if (size != width + "x" + height) ADD_FAILURE() << "the tmux pane is " << size << ", not " << width << "x" << height;
}

std::string KobUnderTest() {
  const char* given = getenv("KOB_E2E_BINARY");
  // A variable that is set but empty counts as not set.
  return given && *given ? given : KOB_BINARY;
}

void Kob::Start(const std::vector<std::string>& args) {
  std::vector<std::string> command = {binary};
  command.insert(command.end(), args.begin(), args.end());
  StartCommand(command);
}

void Kob::StartInShell(const std::string& script) { StartCommand({"/bin/sh", "-c", script}); }

void Kob::Keys(std::initializer_list<std::string> keys) {
  for (const std::string& key : keys) Tmux({"send-keys", "-t", SessionName, key});
}

// With -l tmux sends the characters as they are: "Enter" types five letters here, while in Keys it
// presses the key.
void Kob::Type(const std::string& text) { Tmux({"send-keys", "-t", SessionName, "-l", text}); }

void Kob::Resize(int width, int height) {
  Tmux({"resize-window", "-t", SessionName, "-x", std::to_string(width), "-y", std::to_string(height)});
}

void Kob::Signal(int sig) {
  // The leading zero lets std::stol cope with an empty answer: it yields 0, which is refused
  // below, where an empty string would throw. "0" and "4321" still give 4321.
  pid_t pane = static_cast<pid_t>(std::stol("0" + PaneFormat("#{pane_pid}")));
  pid_t target = -1;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    pid_t pid = static_cast<pid_t>(std::stol(name));
    if (ProcessName(pid) != ProgramName()) continue;
    // Tests run in parallel, so the name alone could match another test's program. Only a process
    // with this pane's shell among its ancestors is taken; the climb ends at process 1 or when a
    // parent can no longer be read.
    for (pid_t up = ParentOf(pid); up > 1; up = ParentOf(up))
      if (up == pane) target = pid;
  }
  // The checks must come before kill, for which a target of -1 would mean every process the user
  // may signal.
  if (pane <= 0 || target <= 0 || kill(target, sig) != 0) ADD_FAILURE() << "no kob process to signal";
}

Screen Kob::Capture() const {
  Screen screen = ParseCapture(Tmux({"capture-pane", "-p", "-e", "-N", "-t", SessionName}));
  // Cells never written are left out of the capture; pad to the pane's size.
  std::istringstream size(PaneFormat("#{pane_width} #{pane_height}"));
  int width = 0, height = 0;
  size >> width >> height;
  // The larger size wins, so if the pane's size cannot be read the parsed one stands. Rows and
  // cells added by the resizing are default blanks.
  screen.width = std::max(screen.width, width);
  screen.height = std::max(screen.height, height);
  screen.cells.resize(static_cast<size_t>(screen.height));
  for (auto& row : screen.cells) row.resize(static_cast<size_t>(screen.width));
  return screen;
}

// -S - starts at the oldest line kept, and -J joins lines that tmux wrapped at the pane's edge.
std::string Kob::History() const { return Tmux({"capture-pane", "-p", "-J", "-S", "-", "-t", SessionName}); }

void Kob::CloseTerminal() { Tmux({"kill-server"}, false); }

int Kob::ShellStatus() const {
  // The waiting shell writes the status under another name and then renames it, so this finds
  // either no file or a complete number.
  std::ifstream in(root_ + "/exit-status");
  int status = -1;
  in >> status;
  return in ? status : -1;
}

bool Kob::Exited() const { return ShellStatus() >= 0; }

int Kob::ExitStatus() const {
  int status = ShellStatus();
  // The shell reports a signal as 128 plus its number: 143 gives -1 here and 15 from ExitSignal.
  // 128 itself is still an exit status.
  return status > 128 ? -1 : status;
}

int Kob::ExitSignal() const {
  int status = ShellStatus();
  return status > 128 ? status - 128 : 0;
}

::testing::AssertionResult Kob::WaitFor(const std::function<bool(const Screen&)>& ready, const std::string& what,
                                        int timeoutMs) const {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // The condition is tested before the clock, so it gets at least one try even with a timeout of
    // 0, and the screen in the failure message is the one that was just tested. The capture is
    // made for conditions that ignore it too, so every wait needs a live tmux server; after
    // CloseTerminal it would record failures.
    Screen screen = Capture();
    if (ready(screen)) return ::testing::AssertionSuccess();
    if (std::chrono::steady_clock::now() >= deadline)
      return ::testing::AssertionFailure() << "timed out waiting for " << what << "\n"
                                           << (Exited() ? "(the program has ended)\n" : "") << screen.Dump();
    std::this_thread::sleep_for(std::chrono::milliseconds(PollMs));
  }
}

::testing::AssertionResult Kob::WaitForText(const std::string& text, int timeoutMs) const {
  return WaitFor([&](const Screen& s) { return s.Contains(text); }, "\"" + text + "\" on the screen", timeoutMs);
}

::testing::AssertionResult Kob::WaitForEngineLog(const std::string& text, int timeoutMs) const {
  // The log is read afresh each round, and a missing one reads as empty, so the wait may begin
  // before the engine has created it.
  return WaitFor([&](const Screen&) { return ReadFile("KOBGAME.LOG").find(text) != std::string::npos; },
                 "\"" + text + "\" in KOBGAME.LOG", timeoutMs);
}

::testing::AssertionResult Kob::WaitForRow(int y, const std::string& text, int timeoutMs) const {
  return WaitFor([&](const Screen& s) { return s.Row(y).find(text) != std::string::npos; },
                 "\"" + text + "\" on row " + std::to_string(y), timeoutMs);
}

::testing::AssertionResult Kob::WaitForExit(int timeoutMs) const {
  return WaitFor([&](const Screen&) { return Exited(); }, "the program to end", timeoutMs);
}

RunResult Kob::RunWithoutTerminal(const std::vector<std::string>& args) const {
  // This runs the build's binary whatever `binary` and `prefix` say; only `env` and the directory
  // are shared with Start.
  std::vector<std::string> argv = {KOB_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> env = ProgramEnvironment();
  return RunProcess(argv, &env, dir_);
}

RunResult RunCommand(const std::vector<std::string>& argv, int timeoutMs) {
  return RunProcess(argv, nullptr, "", timeoutMs);
}

int FreeUdpPort() {
  const int s = socket(AF_INET, SOCK_DGRAM, 0);
  if (s < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is left at 0, which makes the kernel pick a free one at bind; getsockname then tells
  // which. The socket is closed again so that the caller can bind the port.
  socklen_t length = sizeof address;
  int port = 0;
  if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  close(s);
  return port;
}

}  // namespace e2e
