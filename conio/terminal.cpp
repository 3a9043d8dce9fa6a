// SPDX-License-Identifier: GPL-2.0-or-later
// The terminal device: the real terminal as the console device, through ncursesw.
//
// Only the files of the terminal device see curses.h (the build holds them to
// it): its getch, clear, move ... are macros that would clash with the console
// calls everywhere else.

#include "conio/colours.h"
#include "conio/conio.h"
#include "conio/console.h"
#include "conio/glyphs.h"
#include "conio/keys.h"
#include "conio/signals.h"

#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <term.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <map>
#include <string>
#include <vector>
#include <utility>

using conio::AcsLetter;
using conio::ActOnHangUp;
using conio::ActOnSignal;
using conio::AsciiStandIn;
using conio::ColourMode;
using conio::Cp437;
using conio::Cp437Of;

namespace {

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

ColourMode colourMode = ColourMode::None;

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
  if (next < COLOR_PAIRS && next <= 32767 &&
      init_pair(static_cast<short>(next), static_cast<short>(fg), static_cast<short>(bg)) == OK)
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
    if (bg == conio::LIGHTGRAY) style.attrs |= A_REVERSE;
    if (fg & 8) style.attrs |= A_BOLD;
  } else {
    if (colourMode == ColourMode::Eight && (fg & 8)) style.attrs |= A_BOLD;
    style.pair = PairFor(terminalColour[fg], terminalColour[bg]);
  }
  style.known = true;
  return style;
}

// ---- The terminal ----

// A terminal capability's string, null where the terminal has none.
const char* Capability(const char* name) {
  const char* value = tigetstr(name);
  return value && value != reinterpret_cast<const char*>(-1) ? value : nullptr;
}

// What ncurses sent while the terminal was opened (the set-up of the
// update back from endwin, the keypad's mode, the hidden cursor, the erased
// screen), held back to go out with the first frame: the set-up and the
// frame reach the terminal in one write.
std::string heldSetUp;

void WriteAll(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return;
    done += static_cast<size_t>(wrote);
  }
}

// Runs `steps` with ncurses' output going into a scratch file instead of the
// terminal (every signal held meanwhile, so no handler writes there), and
// adds what they wrote to `wrote`; false, without running them, where there
// is no scratch file to be had. The terminal's modes cannot be set meanwhile:
// steps that set them are done again afterwards.
template <typename Steps>
bool Captured(Steps steps, std::string& wrote) {
  // A file-size limit (ulimit -f) would cut what goes into the file.
  struct rlimit fileSize {};
  if (getrlimit(RLIMIT_FSIZE, &fileSize) != 0 ||
      (fileSize.rlim_cur != RLIM_INFINITY && fileSize.rlim_cur < (rlim_t{1} << 26)))
    return false;
  const int scratch = memfd_create("kob-terminal", MFD_CLOEXEC);
  const int terminal = scratch < 0 ? -1 : fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (terminal < 0) {
    if (scratch >= 0) close(scratch);
    return false;
  }
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  dup2(scratch, STDOUT_FILENO);
  steps();
  dup2(terminal, STDOUT_FILENO);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  close(terminal);
  char buffer[4096];
  off_t offset = 0;
  for (ssize_t got; (got = pread(scratch, buffer, sizeof buffer, offset)) > 0; offset += got)
    wrote.append(buffer, static_cast<size_t>(got));
  close(scratch);
  return true;
}

// Sends the screen's changes; the first time, the held set-up with them, in
// one write.
void Update() {
  if (heldSetUp.empty()) {
    refresh();
    return;
  }
  std::string out = std::move(heldSetUp);
  heldSetUp.clear();
  const bool captured = Captured([] { refresh(); }, out);
  WriteAll(out);
  if (!captured) refresh();
}

// The way back from endwin (the set-up again), the keypad's mode and the
// cursor hidden as the panel starts; first the one part of newterm's set-up
// that the way back leaves out, the alternate character set enabled.
void ComeBackFromEndwin() {
  if (const char* acs = Capability("enacs")) {
    putp(acs);  // through stdout's buffer
    fflush(stdout);
  }
  refresh();
  keypad(stdscr, TRUE);
  curs_set(0);
}

// The device's own way back: leaves the alternate screen, shows the cursor,
// resets the modes. A set-up still held goes first, so that what is undone
// was done.
void EndCurses() {
  WriteAll(heldSetUp);
  heldSetUp.clear();
  endwin();
}

// What an erased screen holds, as DOS clears it: light grey on black.
constexpr uint8_t ScreenAttribute = conio::LIGHTGRAY;

constexpr const char* TooSmallNotice =
    "KOB needs a terminal of at least 80x24; please enlarge the window, or press Esc to leave.";
constexpr int PollMs = 75;      // KeyReady's wait, so polling loops do not spin
constexpr int SliceMs = 100;    // longest wait before a caught signal is looked at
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

  // The erased screen has been painted (its update held for the first
  // frame): the first frame need not paint it again.
  void Painted() { repaint_ = false; }

  void Close(const ScreenModel&) override {
    conio::RestoreTerminal();
    ActOnSignal();
    conio::RestoreSignalHandlers();
  }

 private:
  // Draws the model centred on the terminal (24 of its rows on a terminal of
  // 24), or the notice when the terminal is too small. ncurses sends only the
  // cells that changed.
  void Show(const ScreenModel& screen) {
    if (!conio::TerminalIsOpen()) return;
    // A resize ncurses noted since the terminal was opened is taken here,
    // where it can ask the terminal its size, by an update of nothing new.
    if (!heldSetUp.empty()) refresh();
    if (TooSmall()) {
      if (!noticeShown_) {
        erase();
        std::vector<std::string> wrapped = WrapNotice(TooSmallNotice, COLS);
        for (int y = 0; y < LINES && y < static_cast<int>(wrapped.size()); ++y) mvaddstr(y, 0, wrapped[y].c_str());
        curs_set(0);
        noticeShown_ = true;
      }
      Update();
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
      if (repaint_) Update();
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
    Update();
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
        if (key >= 0 && (!TooSmall() || key == KeyEsc)) return key;
      }
      if (waitMs >= 0) return -1;
    }
  }

  static int FunctionKey(wint_t code) {
    if (code >= static_cast<wint_t>(KEY_F(1)) && code <= static_cast<wint_t>(KEY_F(10)))
      return Extended(ScanF1 + static_cast<int>(code - KEY_F(1)));
    switch (code) {
      case KEY_UP:
        return Extended(ScanUp);
      case KEY_DOWN:
        return Extended(ScanDown);
      case KEY_LEFT:
        return Extended(ScanLeft);
      case KEY_RIGHT:
        return Extended(ScanRight);
      case KEY_HOME:
        return Extended(ScanHome);
      case KEY_END:
        return Extended(ScanEnd);
      case KEY_PPAGE:
        return Extended(ScanPgUp);
      case KEY_NPAGE:
        return Extended(ScanPgDn);
      case KEY_IC:
        return Extended(ScanIns);
      case KEY_DC:
        return Extended(ScanDel);
      case KEY_BTAB:
        return Extended(ScanShiftTab);
      case KEY_ENTER:
        return KeyEnter;
      case KEY_BACKSPACE:
        return KeyBackspace;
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
    if (wch == 0) return Extended(ScanCtrlAt);  // a typed NUL is Ctrl-@, as DOS gives it
    if (wch == '\r' || wch == '\n') return KeyEnter;
    if (wch == 127 || wch == 8) return KeyBackspace;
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
    if (next < 0) return KeyEsc;
    if (next == 27) {  // two Esc keys read together
      unget_wch(27);
      return KeyEsc;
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
  bool repaint_ = true;                                    // the terminal is to be painted from scratch
  int16_t drawn_[ScreenHeight][ScreenWidth];               // by shown row: what each blank was drawn with, or -1
  int drawnFirst_ = -1;                                    // the model row drawn_ starts at; -1 after an erase
  uint8_t shownModel_[ScreenHeight][ScreenWidth][2] = {};  // the model as last shown
  int shownCursor_[3] = {};                                // and its cursor: column, row, shown
  int shownLines_ = -1;                                    // the terminal's size then
  int shownCols_ = -1;
  int top_ = -1;
  int left_ = -1;
};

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

  // newterm reads the terminal's description (once: a setupterm before it
  // would read it again) and queues its set-up without sending it, so an
  // unusable terminal is still refused before anything reaches it.
  // Our handlers go in before ncurses starts, so it keeps its own out of the way.
  conio::InstallSignalHandlers();
  SCREEN* screen = newterm(nullptr, stdout, stdin);
  if (!screen || !Capability("cup")) {
    if (screen) {
      delscreen(screen);  // drops the queued set-up unsent
      conio::RestoreSavedModes();
      why = std::string("no terminal: terminal type '") + term + "' cannot place the cursor";
    } else {
      // Only on this way out: the look-up again, for the reason.
      int status = 0;
      if (setupterm(nullptr, STDOUT_FILENO, &status) == OK) {
        del_curterm(cur_term);
        why = std::string("no terminal: cannot start terminal type '") + term + "'";
      } else {
        why = status == -1 ? "no terminal: the terminfo database cannot be found"
                           : std::string("no terminal: unknown terminal type '") + term + "'";
      }
    }
    conio::RestoreSignalHandlers();
    return false;
  }
  set_term(screen);
  heldSetUp.clear();
  conio::TerminalOpened(
      {Capability("sgr0"), Capability("rmacs"), Capability("rmkx"), Capability("cnorm"), Capability("rmcup")},
      EndCurses);
  // Until a program has once called endwin, ncurses sends its output at every
  // cursor move (for the programs that use terminfo alone), so a frame would
  // reach the terminal in some 40 writes; after endwin and the update that
  // comes back from it, each update goes out in one. Done before the colours
  // start: coming back with colours on, ncurses resets the terminal's palette.
  // What endwin sends (the set-up newterm queued, and the way back from it)
  // reaches no terminal; what the update back sends, and the rest of the
  // set-up below, is held for the first frame (Update).
  std::string discarded;
  const bool held = Captured(endwin, discarded) && Captured(ComeBackFromEndwin, heldSetUp);
  if (!held) {
    endwin();
    refresh();
    keypad(stdscr, TRUE);
  }
  // No look at the keyboard in the middle of an update: a frame goes out whole.
  typeahead(-1);

  cbreak();  // Ctrl-C still raises SIGINT
  noecho();
  nonl();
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
  for (int dos = 0; dos < 16; ++dos) terminalColour[dos] = conio::TerminalColour(dos, colourMode);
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
  // The first frame paints the screen from scratch. Painting a screen from
  // scratch, ncurses clears the terminal in the screen's colours but takes
  // the cleared cells for different from the same blanks drawn over them,
  // and sends each one again: an update of the erased screen first tells it
  // what the terminal holds. Held with the rest of the set-up.
  erase();
  clearok(curscr, TRUE);
  if (held && Captured([] { refresh(); }, heldSetUp)) terminal->Painted();
  ConsoleUse(terminal);
  return true;
}
