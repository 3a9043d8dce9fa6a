// SPDX-License-Identifier: GPL-2.0-or-later
// The fetch's question and bar, framed white on red as the panel's windows are.
#include "panel/fetch.h"

#include <algorithm>
#include <cstdio>

#include "conio/conio.h"

using namespace conio;
using Clock = std::chrono::steady_clock;

namespace {

// The question shows this many files; more are counted on the last row.
constexpr size_t MostShownFiles = 10;
// A host's name is cut to this many characters in a window.
constexpr size_t LongestShownHost = 24;
// Draws the question whether to fetch a list of files and the progress bar for each fetch, and
// turns keys into yes, no or stop. AskToFetch owns its window for the length of one call. FetchBar
// owns one from constructor to destructor: the constructor draws the fixed title and key hint, and
// Show repaints the four rows between them and looks for a key. WatchFetch ties a FetchBar to a
// callback that supplies the counts. The text helpers format numbers, rates and times for both.
constexpr int FetchWindowX = 8, FetchWindowWidth = 64;
constexpr int BarWidth = 50;

// A name of 30 characters becomes its first 21 and three dots, 24 in all.
std::string ShownHost(const std::string& host) {
  if (host.size() <= LongestShownHost) return host;
  return host.substr(0, LongestShownHost - 3) + "...";
}

// A row of the window: `left` at its left edge, `right` ending at its right one.
std::string Row(const std::string& left, const std::string& right, size_t width) {
  // Compared before subtracting, since the sizes are unsigned and would wrap. In a width of 56,
  // "In all" and "1,234 bytes" get 39 blanks between them; texts too long for the width keep one
  // blank and are not cut.
  const size_t gap = left.size() + right.size() < width ? width - left.size() - right.size() : 1;
  return left + std::string(gap, ' ') + right;
}

}  // namespace

std::string GroupedNumber(uint64_t n) {
  const std::string digits = std::to_string(n);
  std::string text;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes where the digits still to come are a multiple of three: 1234567 gets one before
    // its second digit and one before its fifth, giving 1,234,567.
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return text;
}

std::string RateText(double bytesPerSecond) {
  char text[32];
  // Units are decimal, so 1500 gives "1.5 KB/s". The unit is chosen before rounding: 999,960 still
  // reads "1000.0 KB/s".
  if (bytesPerSecond < 1000) {
    snprintf(text, sizeof text, "%.0f bytes/s", std::max(bytesPerSecond, 0.0));
  } else if (bytesPerSecond < 1000 * 1000) {
    snprintf(text, sizeof text, "%.1f KB/s", bytesPerSecond / 1000);
  } else {
    snprintf(text, sizeof text, "%.1f MB/s", bytesPerSecond / (1000 * 1000));
  }
  return text;
}

std::string DurationText(uint64_t seconds) {
  char text[32];
  // 3725 seconds give "1:02:05" and 125 give "2:05"; the leading part is neither padded nor
  // wrapped.
  if (seconds >= 3600)
    snprintf(text, sizeof text, "%llu:%02llu:%02llu", static_cast<unsigned long long>(seconds / 3600),
             static_cast<unsigned long long>(seconds / 60 % 60), static_cast<unsigned long long>(seconds % 60));
  else
    snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(seconds / 60),
             static_cast<unsigned long long>(seconds % 60));
  return text;
}

bool AskToFetch(const std::string& host, const std::vector<OfferedFile>& files) {
  // Ten files are all listed; with eleven, nine are listed and the tenth row says "and 2 more
  // files", so the list never takes more than ten rows.
  const size_t shown = files.size() > MostShownFiles ? MostShownFiles - 1 : files.size();
  const bool more = shown < files.size();
  const int rows = static_cast<int>(shown) + (more ? 1 : 0);
  // The eight rows besides the list hold the title, the heading, the total, the question, the key
  // hint on the last row, and blank rows between them.
  const int height = rows + 8;
  // Three columns are left free at each side. Rows printed from column 5 use two less, so that
  // they end at the same right edge.
  const size_t width = FetchWindowWidth - 6;
  Window window(FetchWindowX, (ScreenHeight - height) / 2, FetchWindowWidth, height,
                WinFrame | WinShadow | WinSaveBackground, WHITE, RED, KOB_FRAME);
  window.DrawWindow();
  _setcursortype(0);
  const std::string name = ShownHost(host);
  window.WinCenter(0, 0, YELLOW, RED, (" WAD files from " + name + " ").c_str());
  window.WinPrint(3, 2, WHITE, RED, (name + "'s game needs these files:").c_str());
  uint64_t total = 0;
  // Sums every file, also those the list only counts, so the total is what a yes would fetch.
  for (const OfferedFile& file : files) total += file.size;
  for (size_t i = 0; i < shown; ++i)
    window.WinPrint(5, 3 + static_cast<int>(i), WHITE, RED,
                    Row(files[i].name, GroupedNumber(files[i].size) + " bytes", width - 2).c_str());
  if (more) {
    const size_t others = files.size() - shown;
    window.WinPrint(5, 3 + static_cast<int>(shown), WHITE, RED,
                    ("and " + std::to_string(others) + " more " + (others == 1 ? "file" : "files")).c_str());
  }
  window.WinPrint(5, 3 + rows, YELLOW, RED, Row("In all", GroupedNumber(total) + " bytes", width - 2).c_str());
  window.WinPrint(3, 5 + rows, WHITE, RED, ("Fetch them from " + name + "?").c_str());
  window.WinCenter(0, 7 + rows, YELLOW, RED, "ENTER or Y: fetch    ESC or N: do not");
  bool yes = false;
  for (;;) {
    const int key = ReadKey();
    if (key == KeyEnter || key == 'y' || key == 'Y') {
      yes = true;
      break;
    }
    // Any other key is ignored; the question stays until it has an answer.
    if (key == KeyEsc || key == 'n' || key == 'N') break;
  }
  window.CloseWindow();
  _setcursortype(2);
  return yes;
}

FetchBar::FetchBar(const std::string& host)
    : window_(FetchWindowX, 8, FetchWindowWidth, 8, WinFrame | WinShadow | WinSaveBackground, WHITE, RED, KOB_FRAME),
      host_(ShownHost(host)) {
  window_.DrawWindow();
  _setcursortype(0);
  window_.WinCenter(0, 0, YELLOW, RED, (" WAD files from " + host_ + " ").c_str());
  window_.WinCenter(0, 7, YELLOW, RED, "ESC stops the fetch");
}

FetchBar::~FetchBar() {
  // Runs however the fetch ended, so the window and the hidden cursor do not outlive the bar.
  window_.CloseWindow();
  _setcursortype(2);
}

bool FetchBar::Show(const std::string& file, size_t index, size_t count, uint64_t done, uint64_t total) {
  const Clock::time_point now = Clock::now();
  // A new file or number restarts the clock, since the rate below is the average since this file
  // was first shown.
  if (file != file_ || index != index_) {
    file_ = file;
    index_ = index;
    started_ = now;
  }
  const size_t width = FetchWindowWidth - 6;
  const std::string blank(width, ' ');
  // The index is printed as it is given, so callers count from 1.
  const std::string of = count > 1 ? " (file " + std::to_string(index) + " of " + std::to_string(count) + ")" : "";
  // Blanks first, because a shorter text would leave the end of the longer one before it on the
  // screen.
  window_.WinPrint(3, 2, WHITE, RED, blank.c_str());
  window_.WinPrint(3, 2, WHITE, RED, ("Fetching " + file + of).c_str());

  // Without this, a count above the total would make total - done wrap around and the unfilled
  // part of the bar negative.
  done = std::min(done, total);
  // Rounds down, so the bar is full only when every byte is in: 333 of 1000 fill 16 of 50 cells.
  // An empty file counts as complete, which also avoids dividing by zero.
  const int filled = total == 0 ? BarWidth : static_cast<int>(done * BarWidth / total);
  const int percent = total == 0 ? 100 : static_cast<int>(done * 100 / total);
  std::string bar(static_cast<size_t>(filled), '\xDB');
  bar += std::string(static_cast<size_t>(BarWidth - filled), '\xB0');
  char share[8];
  snprintf(share, sizeof share, " %3d%%", percent);
  window_.WinPrint(3, 3, WHITE, RED, (bar + share).c_str());

  const double seconds = std::chrono::duration<double>(now - started_).count();
  const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
  // No estimate in the first half second, when the rate still jumps about. With 2,000,000 of
  // 5,000,000 bytes after 4 seconds the rate is 500,000 a second and the row says "0:06 left".
  const std::string left = rate > 0 && seconds >= 0.5
                               ? DurationText(static_cast<uint64_t>(static_cast<double>(total - done) / rate)) + " left"
                               : "-:-- left";
  const std::string bytes = GroupedNumber(done) + " of " + GroupedNumber(total) + " bytes";
  window_.WinPrint(3, 4, WHITE, RED, blank.c_str());
  window_.WinPrint(3, 4, WHITE, RED, bytes.c_str());
  window_.WinPrint(3, 5, WHITE, RED, blank.c_str());
  window_.WinPrint(3, 5, WHITE, RED, Row(RateText(rate), left, BarWidth + 5).c_str());
  // Asks whether a key is waiting before reading one, so that showing progress does not hold up
  // the caller. One key at most is taken in each call.
  if (!kbhit()) return true;
  const int key = ReadKey();
  return key != KeyEsc && key != 3;
}

bool WatchFetch(const std::string& host, const std::string& file, size_t index, size_t count,
                const std::function<bool(uint64_t& done, uint64_t& total)>& progress) {
  FetchBar bar(host);
  for (;;) {
    uint64_t done = 0, total = 0;
    // True means that progress had no more to report, not that the fetch succeeded; false means
    // that the user stopped it. The loop has no pause of its own, so progress sets the pace.
    if (!progress(done, total)) return true;
    if (!bar.Show(file, index, count, done, total)) return false;
  }
}
