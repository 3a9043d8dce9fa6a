// SPDX-License-Identifier: GPL-2.0-or-later
// The real terminal as the console device, through ncursesw. This is the only
// file that sees curses.h: its getch, clear, move ... would clash with the
// console calls everywhere else.

// conio.h declares a getch of its own; keep it out of the way of curses.h's.
#define getch ConioGetchHidden
#include "conio/console.h"
#include "conio/keys.h"
#undef getch

#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <langinfo.h>
#include <poll.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <cwchar>
#include <map>
#include <string>
#include <vector>
#include <utility>

namespace {

// Code page 437 as Unicode. 0x00 shows as a blank; 0x01-0x1F and 0x7F are the
// glyphs the DOS screen shows for those bytes.
constexpr wchar_t Cp437[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Typed characters beyond ASCII back to code page 437; -1 when it has none.
int Cp437Of(wint_t wch) {
  for (int byte = 0x80; byte < 0x100; ++byte)
    if (Cp437[byte] == static_cast<wchar_t>(wch)) return byte;
  for (int byte = 0x01; byte < 0x20; ++byte)
    if (Cp437[byte] == static_cast<wchar_t>(wch)) return byte;
  if (wch == 0x2302) return 0x7F;
  return -1;
}

// What a cell shows where the locale cannot write the character (a terminal
// that is not UTF-8): the lines become ASCII lines, anything else a '?'.
wchar_t AsciiStandIn(int byte) {
  switch (Cp437[byte]) {
    case 0x2502: case 0x2551:
      return L'|';
    case 0x2500: case 0x2550:
      return L'-';
    case 0x2591: case 0x2592: case 0x2593: case 0x2588:
    case 0x2584: case 0x258C: case 0x2590: case 0x2580: case 0x25A0:
      return L'#';
    case 0x00A0:
      return L' ';
  }
  if (Cp437[byte] >= 0x2510 && Cp437[byte] <= 0x256C) return L'+';  // corners, tees, crosses
  return L'?';
}

// The letter of the terminal's line-drawing set (the VT100 alternate
// character set) that draws a CP437 byte of the same shape, 0 for none. The
// set has single lines only: double lines take the single ones.
char AcsLetter(int byte) {
  static const char Boxes[] = "xuuukkuxkjjjkmvwtqnttmlvwtqnvvwwmmllnnjl";  // 0xB3-0xDA
  if (byte >= 0xB3 && byte <= 0xDA) return Boxes[byte - 0xB3];
  switch (byte) {
    case 0xB0: case 0xB1: case 0xB2: return 'a';  // shades
    case 0xDB: return '0';                        // full block
    case 0xF8: return 'f';                        // degree
    case 0xF1: return 'g';                        // plus-minus
    case 0xF3: return 'y';                        // less or equal
    case 0xF2: return 'z';                        // greater or equal
    case 0xE3: return '{';                        // pi
    case 0x9C: return '}';                        // pound
    case 0xF9: case 0xFA: return '~';             // dots
  }
  return 0;
}

// The glyph table as this terminal can show it: the character itself where
// the locale can write it, else the terminal's line-drawing character (drawn
// with A_ALTCHARSET), else an ASCII stand-in.
wchar_t shownGlyph[256];
bool shownInAltSet[256];

void BuildGlyphs() {
  for (int byte = 0; byte < 256; ++byte) {
    wchar_t wc = Cp437[byte];
    char buffer[MB_LEN_MAX];
    mbstate_t state{};
    shownInAltSet[byte] = false;
    if (wc < 0x80 || wcrtomb(buffer, wc, &state) != static_cast<size_t>(-1)) {
      shownGlyph[byte] = wc;
      continue;
    }
    // ncurses marks the letters the terminal's acsc really has with
    // A_ALTCHARSET; the others hold its own ASCII fallbacks.
    char letter = AcsLetter(byte);
    if (letter && (NCURSES_ACS(letter) & A_ALTCHARSET)) {
      shownGlyph[byte] = static_cast<wchar_t>(letter);
      shownInAltSet[byte] = true;
    } else {
      shownGlyph[byte] = AsciiStandIn(byte);
    }
  }
}

// ---- Colours ----

enum class ColourMode { None, Eight, Sixteen, Full };
ColourMode colourMode = ColourMode::None;

// The VGA text palette: the 16 DOS colours as red, green, blue.
void VgaColour(int dos, int rgb[3]) {
  int bright = dos & 8 ? 0x55 : 0;
  rgb[0] = (dos & 4 ? 0xAA : 0) + bright;
  rgb[1] = (dos & 2 ? 0xAA : 0) + bright;
  rgb[2] = (dos & 1 ? 0xAA : 0) + bright;
  if (dos == 6) rgb[1] = 0x55;  // brown, not dark yellow
}

// The nearest of the fixed xterm colours 16-255 (the 6x6x6 cube and the grey
// ramp), which colour themes leave alone, unlike 0-15.
int NearestXterm(const int rgb[3]) {
  static const int CubeLevel[6] = {0, 95, 135, 175, 215, 255};
  int best = 16;
  long bestDistance = -1;
  for (int index = 16; index < 256; ++index) {
    int c[3];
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

// DOS numbers red and blue (and so cyan and brown) the other way round from ANSI.
constexpr int AnsiOfDos[8] = {0, 4, 2, 6, 1, 5, 3, 7};

int TerminalColour(int dos) {
  switch (colourMode) {
    case ColourMode::Full: {
      int rgb[3];
      VgaColour(dos, rgb);
      return NearestXterm(rgb);
    }
    case ColourMode::Sixteen:
      return AnsiOfDos[dos & 7] + (dos & 8);
    default:
      return AnsiOfDos[dos & 7];
  }
}

int terminalColour[16];  // TerminalColour of each DOS colour, worked out once

struct CellStyle {
  bool known = false;
  attr_t attrs = A_NORMAL;
  short pair = 0;
};
CellStyle styleOf[256];  // by attribute byte, filled as attributes turn up
std::map<std::pair<int, int>, short> pairOf;

// Colour pairs are made only for the combinations the screen uses; when the
// terminal runs out of them, the terminal's default pair stands in.
short PairFor(int fg, int bg) {
  auto found = pairOf.find({fg, bg});
  if (found != pairOf.end()) return found->second;
  short pair = 0;
  int next = static_cast<int>(pairOf.size()) + 1;
  if (next < COLOR_PAIRS && next <= 32767 && init_pair(static_cast<short>(next), static_cast<short>(fg),
                                                       static_cast<short>(bg)) == OK)
    pair = static_cast<short>(next);
  pairOf[{fg, bg}] = pair;
  return pair;
}

const CellStyle& StyleOf(uint8_t attribute) {
  CellStyle& style = styleOf[attribute];
  if (style.known) return style;
  int fg = attribute & 0x0F;
  int bg = (attribute >> 4) & 7;
  style.attrs = attribute & 0x80 ? A_BLINK : A_NORMAL;
  if (colourMode == ColourMode::None) {
    // No colours: keep the focus bar (light grey background) visible.
    if (bg == 7) style.attrs |= A_REVERSE;
    if (fg & 8) style.attrs |= A_BOLD;
  } else {
    if (colourMode == ColourMode::Eight && (fg & 8)) style.attrs |= A_BOLD;
    style.pair = PairFor(terminalColour[fg], terminalColour[bg]);
  }
  style.known = true;
  return style;
}

// ---- Signals ----

// Signals that end the process and can wait: noted, and acted on in the
// waits, where restoring the terminal is safe.
constexpr int NotedSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
// Every other catchable signal whose default action ends the process (a
// crash, an abort, a signal nobody sends in normal use): the handler itself
// puts the terminal back with async-signal-safe calls, then the signal ends
// the process. The real-time signals SIGRTMIN to SIGRTMAX follow these; the
// C library keeps the ones below SIGRTMIN for itself. SIGXFSZ is not among
// them: the program ignores it, so a write that is too large fails instead.
constexpr int FatalSignals[] = {SIGABRT, SIGSEGV, SIGBUS,    SIGFPE,  SIGILL,  SIGSYS, SIGTRAP,
                                SIGXCPU, SIGUSR1, SIGUSR2,   SIGALRM, SIGPROF, SIGPIPE, SIGIO,
                                SIGPWR,  SIGSTKFLT, SIGVTALRM};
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

void PrepareRestore() {
  restoreLength = 0;
  for (const char* name : {"sgr0", "rmacs", "rmkx", "cnorm", "rmcup"}) {
    const char* value = tigetstr(name);
    if (!value || value == reinterpret_cast<const char*>(-1)) continue;
    size_t length = strlen(value);
    if (restoreLength + length > sizeof restoreBytes) break;
    memcpy(restoreBytes + restoreLength, value, length);
    restoreLength += length;
  }
}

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

void InstallSignalHandlers() {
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

void RestoreSignalHandlers() {
  for (int i = 0; i < SignalCount; ++i)
    if (handling[i]) {
      sigaction(SignalAt(i), &previousAction[i], nullptr);
      handling[i] = false;
    }
}

// ---- The terminal ----

void RestoreTerminal() {
  if (!terminalOpen) return;
  terminalOpen = 0;
  endwin();  // leaves the alternate screen, shows the cursor, resets the modes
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

// A caught signal ends the process as it would have without us, once the
// terminal is back. Nothing is saved.
void ActOnSignal() {
  int sig = caughtSignal;
  if (!sig) return;
  RestoreTerminal();
  RestoreSignalHandlers();
  signal(sig, SIG_DFL);
  raise(sig);
  _exit(128 + sig);  // not reached: the default action ends the process
}

// A terminal that went away (its window closed, the connection dropped)
// makes every read fail at once instead of waiting. The kernel's SIGHUP goes
// only to the session leader, which may be a shell waiting for us, so the
// hang-up is taken as that signal here.
void ActOnHangUp() {
  struct pollfd input = {STDIN_FILENO, POLLIN, 0};
  if (poll(&input, 1, 0) == 1 && (input.revents & (POLLHUP | POLLERR | POLLNVAL))) {
    caughtSignal = SIGHUP;
    ActOnSignal();
  }
}

// What an erased screen holds, as DOS clears it: light grey on black.
constexpr uint8_t ScreenAttribute = 0x07;

constexpr const char* TooSmallNotice =
    "KOB needs a terminal of at least 80x24; please enlarge the window, or press Esc to leave.";
constexpr int PollMs = 75;  // KeyReady's wait, so polling loops do not spin
constexpr int SliceMs = 100;  // longest wait before a caught signal is looked at
constexpr int EscDelayMs = 25;  // how long the rest of an escape sequence may take

// 24 rows are enough: one row of the model is left out (FirstShownRow).
bool TooSmall() { return LINES < ScreenHeight - 1 || COLS < ScreenWidth; }

// The notice in lines of at most `width` columns, broken between words (a
// word longer than a line is cut).
std::vector<std::string> WrapNotice(const std::string& text, int width) {
  std::vector<std::string> wrapped;
  std::string line;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.size() + 1 + word.size() > static_cast<size_t>(width)) {
      wrapped.push_back(line);
      line.clear();
    }
    while (word.size() > static_cast<size_t>(width)) {
      wrapped.push_back(word.substr(0, static_cast<size_t>(width)));
      word.erase(0, static_cast<size_t>(width));
    }
    line += (line.empty() ? "" : " ") + word;
  }
  if (!line.empty()) wrapped.push_back(line);
  return wrapped;
}

bool IsBlank(uint8_t byte) { return shownGlyph[byte] == L' ' && !shownInAltSet[byte]; }

// The attributes a row is drawn with. A blank shows only its background, so
// in colour a run of blanks on one background is drawn all in one attribute:
// the one it was drawn with last time, so that it is not sent again for a
// change nobody can see; else the whole attribute of the cell before it or
// after it where that has the same background; else on black the screen's
// own (light grey on black, what erasing leaves). Each colour change costs
// the terminal some 20 bytes. The cell under a shown cursor keeps its own,
// as a terminal may draw the cursor in it. drawn: what each blank of the row
// was last drawn with, -1 where none; null after an erase. cursorX: the
// column of the cursor on this row, or -1.
void ShownAttributes(const uint8_t (*cells)[2], const int16_t* drawn, int cursorX, uint8_t* attribute) {
  for (int x = 0; x < ScreenWidth; ++x) attribute[x] = cells[x][1];
  if (colourMode == ColourMode::None) return;  // reverse video shows on blanks
  auto blank = [&](int x) { return x != cursorX && IsBlank(cells[x][0]); };
  for (int start = 0; start < ScreenWidth;) {
    int background = attribute[start] & 0x70;
    if (!blank(start)) {
      ++start;
      continue;
    }
    int end = start + 1;
    while (end < ScreenWidth && blank(end) && (attribute[end] & 0x70) == background) ++end;
    int take = attribute[start];
    bool kept = drawn && drawn[start] >= 0 && (drawn[start] & 0x70) == background;
    for (int x = start + 1; kept && x < end; ++x) kept = drawn[x] == drawn[start];
    if (kept)
      take = drawn[start];
    else if (start > 0 && (attribute[start - 1] & 0x70) == background)
      take = attribute[start - 1];
    else if (end < ScreenWidth && (attribute[end] & 0x70) == background)
      take = attribute[end];
    else if (background == 0)
      take = ScreenAttribute;
    for (int x = start; x < end; ++x) attribute[x] = static_cast<uint8_t>(take);
    start = end;
  }
}

class TerminalConsole : public ConsoleDevice {
 public:
  bool KeyReady(const ScreenModel& screen) override {
    Show(screen);
    if (pending_ < 0) pending_ = NextKey(screen, PollMs);
    return pending_ >= 0;
  }

  int ReadKey(const ScreenModel& screen) override {
    Show(screen);
    int key = pending_;
    pending_ = -1;
    while (key < 0) key = NextKey(screen, -1);
    return key;
  }

  void Bell() override { beep(); }

  void Sleep(int ms) override {
    Show(ConsoleModel());
    struct timespec end;
    clock_gettime(CLOCK_MONOTONIC, &end);
    end.tv_sec += ms / 1000;
    end.tv_nsec += (ms % 1000) * 1000000L;
    if (end.tv_nsec >= 1000000000L) {
      ++end.tv_sec;
      end.tv_nsec -= 1000000000L;
    }
    for (;;) {
      ActOnSignal();
      struct timespec now;
      clock_gettime(CLOCK_MONOTONIC, &now);
      long long left = (end.tv_sec - now.tv_sec) * 1000000000LL + (end.tv_nsec - now.tv_nsec);
      if (left <= 0) return;
      if (left > SliceMs * 1000000LL) left = SliceMs * 1000000LL;
      struct timespec slice = {static_cast<time_t>(left / 1000000000LL), static_cast<long>(left % 1000000000LL)};
      nanosleep(&slice, nullptr);
    }
  }

  void Close(const ScreenModel&) override {
    RestoreTerminal();
    ActOnSignal();
    RestoreSignalHandlers();
    RestoreStopAction();
  }

 private:
  // Draws the model centred on the terminal (24 of its rows on a terminal of
  // 24), or the notice when the terminal is too small. ncurses sends only the
  // cells that changed.
  void Show(const ScreenModel& screen) {
    if (!terminalOpen) return;
    if (TooSmall()) {
      if (!noticeShown_) {
        erase();
        std::vector<std::string> wrapped = WrapNotice(TooSmallNotice, COLS);
        for (int y = 0; y < LINES && y < static_cast<int>(wrapped.size()); ++y) mvaddstr(y, 0, wrapped[y].c_str());
        curs_set(0);
        noticeShown_ = true;
      }
      refresh();
      return;
    }
    // Polling loops show the model again and again: what is on the
    // terminal already is not gone through again.
    if (!repaint_ && !noticeShown_ && LINES == shownLines_ && COLS == shownCols_ &&
        memcmp(screen.cell, shownModel_, sizeof shownModel_) == 0 && screen.curx == shownCursor_[0] &&
        screen.cury == shownCursor_[1] && screen.cursorVisible == shownCursor_[2])
      return;
    int first = FirstShownRow(screen, LINES);  // 1-based model row on the top line
    int shown = ScreenHeight - first + 1 < LINES ? ScreenHeight - first + 1 : LINES;
    int top = (LINES - shown) / 2;
    int left = (COLS - ScreenWidth) / 2;
    if (repaint_ || noticeShown_ || top != top_ || left != left_) {
      erase();
      // Painting a screen from scratch, ncurses clears the terminal in the
      // screen's colours but takes the cleared cells for different from the
      // same blanks drawn over them, and sends each one again. An update of
      // the erased screen first tells it what the terminal holds.
      if (repaint_) refresh();
      repaint_ = false;
      noticeShown_ = false;
      top_ = top;
      left_ = left;
      drawnFirst_ = -1;
    }
    bool drawnKnown = drawnFirst_ == first;
    drawnFirst_ = first;
    int cursorRow = screen.cury - first;  // 0-based line of the shown rows
    bool cursorShown = screen.cursorVisible && cursorRow >= 0 && cursorRow < shown;
    for (int row = 0; row < shown; ++row) {
      int y = first - 1 + row;
      int cursorX = cursorShown && row == cursorRow ? screen.curx - 1 : -1;
      uint8_t attribute[ScreenWidth];
      ShownAttributes(screen.cell[y], drawnKnown ? drawn_[row] : nullptr, cursorX, attribute);
      cchar_t line[ScreenWidth];
      for (int x = 0; x < ScreenWidth; ++x) {
        const CellStyle& style = StyleOf(attribute[x]);
        uint8_t byte = screen.cell[y][x][0];
        drawn_[row][x] = x != cursorX && IsBlank(byte) ? attribute[x] : -1;
        wchar_t text[2] = {shownGlyph[byte], 0};
        setcchar(&line[x], text, style.attrs | (shownInAltSet[byte] ? A_ALTCHARSET : A_NORMAL), style.pair, nullptr);
      }
      // A whole row at once: every glyph is one column wide.
      mvadd_wchnstr(top + row, left, line, ScreenWidth);
    }
    memcpy(shownModel_, screen.cell, sizeof shownModel_);
    shownCursor_[0] = screen.curx;
    shownCursor_[1] = screen.cury;
    shownCursor_[2] = screen.cursorVisible;
    shownLines_ = LINES;
    shownCols_ = COLS;
    curs_set(cursorShown ? 1 : 0);
    // A hidden cursor stays where the drawing left it: no move to send.
    leaveok(stdscr, cursorShown ? FALSE : TRUE);
    if (cursorShown) move(top + cursorRow, left + screen.curx - 1);
    refresh();
  }

  // One key as the console takes it, waiting at most waitMs (-1: until one
  // comes); -1 when none came in time. Keys that mean nothing to DOS are
  // dropped; while the terminal is too small only Esc gets through, so the
  // notice can be left as the panel is.
  int NextKey(const ScreenModel& screen, int waitMs) {
    for (;;) {
      ActOnSignal();
      timeout(waitMs < 0 || waitMs > SliceMs ? SliceMs : waitMs);
      wint_t wch = 0;
      int status = get_wch(&wch);
      if (status == ERR) ActOnHangUp();
      ActOnSignal();
      if (status == KEY_CODE_YES && wch == KEY_RESIZE) {
        clearok(curscr, TRUE);
        repaint_ = true;
        Show(screen);
      } else if (status != ERR) {
        int key = status == KEY_CODE_YES ? FunctionKey(wch) : wch == 27 ? EscapeKey() : CharacterKey(wch);
        if (key >= 0 && (!TooSmall() || key == 27)) return key;
      }
      if (waitMs >= 0) return -1;
    }
  }

  static int Extended(int scan) { return ExtendedKey + scan; }

  static int FunctionKey(wint_t code) {
    if (code >= static_cast<wint_t>(KEY_F(1)) && code <= static_cast<wint_t>(KEY_F(10)))
      return Extended(0x3B + static_cast<int>(code - KEY_F(1)));
    switch (code) {
      case KEY_UP: return Extended(0x48);
      case KEY_DOWN: return Extended(0x50);
      case KEY_LEFT: return Extended(0x4B);
      case KEY_RIGHT: return Extended(0x4D);
      case KEY_HOME: return Extended(0x47);
      case KEY_END: return Extended(0x4F);
      case KEY_PPAGE: return Extended(0x49);
      case KEY_NPAGE: return Extended(0x51);
      case KEY_IC: return Extended(0x52);
      case KEY_DC: return Extended(0x53);
      case KEY_BTAB: return Extended(0x0F);
      case KEY_ENTER: return 13;
      case KEY_BACKSPACE: return 8;
    }
    // Any other key the description names (the keypad in application mode,
    // modified keys ...): decoded from the sequence it is bound to, so the
    // keypad gives its characters whether the description names it or not.
    int key = -1;
    if (char* bound = keybound(static_cast<int>(code), 0)) {
      if (bound[0] == 27) key = KeyOfEscapeSequence(bound + 1);
      free(bound);
    }
    return key;
  }

  static int CharacterKey(wint_t wch) {
    if (wch == 0) return Extended(0x03);  // a typed NUL is Ctrl-@, as DOS gives it
    if (wch == '\r' || wch == '\n') return 13;
    if (wch == 127 || wch == 8) return 8;
    if (wch < 0x80) return static_cast<int>(wch);
    return Cp437Of(wch);
  }

  // The next character of a sequence already on its way, or -1. A function
  // key or resize decoded in the middle is put back for the next read.
  static int SequenceChar(int waitMs) {
    timeout(waitMs);
    wint_t wch = 0;
    int status = get_wch(&wch);
    if (status == OK) return static_cast<int>(wch);
    if (status == KEY_CODE_YES) ungetch(static_cast<int>(wch));
    return -1;
  }

  // After an Esc: Esc alone is Esc; what came with it is read whole and
  // decoded. ncurses has waited the escape delay for a following byte
  // already, so whatever belongs to the key is there at once.
  static int EscapeKey() {
    int next = SequenceChar(0);
    if (next < 0) return 27;
    if (next == 27) {  // two Esc keys read together
      unget_wch(27);
      return 27;
    }
    std::string rest;
    while (next > 0 && next < 0x80) {
      rest += static_cast<char>(next);
      if (EscapeSequenceComplete(rest)) return KeyOfEscapeSequence(rest);
      next = SequenceChar(EscDelayMs);
    }
    // Alt and a character beyond ASCII, or a sequence cut off: no DOS key;
    // an introducer alone is Alt and that key.
    return next < 0 && rest.size() == 1 ? KeyOfEscapeSequence(rest) : -1;
  }

  int pending_ = -1;  // a key KeyReady saw and ReadKey has not taken yet
  bool noticeShown_ = false;
  bool repaint_ = true;  // the terminal is to be painted from scratch
  int16_t drawn_[ScreenHeight][ScreenWidth];  // by shown row: what each blank was drawn with, or -1
  int drawnFirst_ = -1;  // the model row drawn_ starts at; -1 after an erase
  uint8_t shownModel_[ScreenHeight][ScreenWidth][2] = {};  // the model as last shown
  int shownCursor_[3] = {};  // and its cursor: column, row, shown
  int shownLines_ = -1;  // the terminal's size then
  int shownCols_ = -1;
  int top_ = -1;
  int left_ = -1;
};

bool IsUsable(const char* capability) {
  const char* value = tigetstr(capability);
  return value != nullptr && value != reinterpret_cast<const char*>(-1);
}

}  // namespace

bool ConsoleOpenTerminal(std::string& why) {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    why = "no terminal: standard input and output must both be a terminal";
    return false;
  }
  const char* term = getenv("TERM");
  if (!term || !*term) {
    why = "no terminal: the TERM environment variable is not set";
    return false;
  }
  // Character conversion only; number formats and the rest stay as in C.
  setlocale(LC_CTYPE, "");

  // Look the terminal up first, so an unusable one is reported before
  // anything is sent to it.
  int status = 0;
  if (setupterm(nullptr, STDOUT_FILENO, &status) != OK) {
    why = status == -1 ? "no terminal: the terminfo database cannot be found"
                       : std::string("no terminal: unknown terminal type '") + term + "'";
    return false;
  }
  bool addressable = IsUsable("cup");
  del_curterm(cur_term);
  if (!addressable) {
    why = std::string("no terminal: terminal type '") + term + "' cannot place the cursor";
    return false;
  }

  // Our handlers go in before ncurses starts, so it keeps its own out of the way.
  caughtSignal = 0;
  modesSaved = tcgetattr(STDIN_FILENO, &savedModes) == 0;
  InstallSignalHandlers();
  SaveStopAction();
  SCREEN* screen = newterm(nullptr, stdout, stdin);
  if (!screen) {
    RestoreSignalHandlers();
    RestoreStopAction();
    why = std::string("no terminal: cannot start terminal type '") + term + "'";
    return false;
  }
  set_term(screen);
  PrepareRestore();
  terminalOpen = 1;
  std::set_terminate(EndOnUncaughtException);
  static bool atExitRegistered = false;
  if (!atExitRegistered) atExitRegistered = atexit(RestoreTerminalAtExit) == 0;

  cbreak();  // Ctrl-C still raises SIGINT
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  set_escdelay(EscDelayMs);
  BuildGlyphs();

  const char* noColour = getenv("NO_COLOR");
  colourMode = ColourMode::None;
  if (!(noColour && *noColour) && has_colors() && start_color() == OK) {
    if (COLORS >= 256)
      colourMode = ColourMode::Full;
    else if (COLORS >= 16)
      colourMode = ColourMode::Sixteen;
    else if (COLORS >= 8)
      colourMode = ColourMode::Eight;
  }
  for (int dos = 0; dos < 16; ++dos) terminalColour[dos] = TerminalColour(dos);
  for (CellStyle& style : styleOf) style = CellStyle{};
  pairOf.clear();
  if (colourMode != ColourMode::None) {
    // Erasing gives the screen's own colours, so blanks in them need not be
    // sent. With pair 0 as the terminal's default colours, the reset that
    // ends each update is 14 bytes instead of 24 (it no longer sets white on
    // black); no cell is drawn in pair 0 while pairs last.
    use_default_colors();
    cchar_t blank;
    const CellStyle& style = StyleOf(ScreenAttribute);
    setcchar(&blank, L" ", style.attrs, style.pair, nullptr);
    wbkgrndset(stdscr, &blank);
  }

  static TerminalConsole* terminal = new TerminalConsole;
  *terminal = TerminalConsole();  // nothing shown yet on this terminal
  ConsoleUse(terminal);
  return true;
}
