// SPDX-License-Identifier: GPL-2.0-or-later
// The windows of a fetch of the host's WAD files, in the panel's look: the
// question whether to fetch them, and the bar that shows a fetch going on.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "files/fetched.h"
#include "window/window.h"

// Shows the files, their sizes, their sum and the host's name, and waits:
// true for Enter or Y, false for Esc or N.
bool AskToFetch(const std::string& host, const std::vector<OfferedFile>& files);

// "1,234,567"
std::string GroupedNumber(uint64_t n);
// "850 bytes/s", "12.5 KB/s", "1.2 MB/s"
std::string RateText(double bytesPerSecond);
// "0:07", "12:30", "1:02:03"
std::string DurationText(uint64_t seconds);

// The bar of the fetch of file index (from 1) of count, on a window of
// its own, while progress says the fetch goes on (giving the bytes so far
// and in all): true once it ended, false as soon as Esc came, the fetch
// then to be stopped.
bool WatchFetch(const std::string& host, const std::string& file, size_t index, size_t count,
                const std::function<bool(uint64_t& done, uint64_t& total)>& progress);

// The bar, on a window of its own for as long as it lives.
class FetchBar {
 public:
  explicit FetchBar(const std::string& host);
  ~FetchBar();
  FetchBar(const FetchBar&) = delete;
  FetchBar& operator=(const FetchBar&) = delete;

  // Shows file `index` (from 1) of `count` with `done` of its `total`
  // bytes, the rate since the file began and the time left, then looks
  // once for a key, as the console does while it waits for one (it shows
  // the screen and waits a little): false when Esc came (or Ctrl-C as a
  // key), the fetch then to be stopped.
  bool Show(const std::string& file, size_t index, size_t count, uint64_t done, uint64_t total);

 private:
  Window window_;
  std::string host_;
  std::string file_;
  size_t index_ = 0;
  std::chrono::steady_clock::time_point started_;
};
