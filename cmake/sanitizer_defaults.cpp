// SPDX-License-Identifier: GPL-2.0-or-later
// The sanitizer options of the checked build, built into each of its
// programs: every report goes into a file named after the process, so a
// report of a program that runs where nobody reads its stderr (kob inside
// tmux, the child of a death test) is still found and fails the run.

extern "C" const char* __asan_default_options() {
  return "log_path=" KOB_SANITIZER_LOG
         ":detect_leaks=1:strict_string_checks=1"
         ":detect_stack_use_after_return=1:check_initialization_order=1"
         ":suppressions=" KOB_ASAN_SUPPRESSIONS;
}

extern "C" const char* __ubsan_default_options() { return "log_path=" KOB_SANITIZER_LOG ":print_stacktrace=1"; }

extern "C" const char* __lsan_default_options() { return "log_path=" KOB_SANITIZER_LOG ":print_suppressions=0"; }

// ncurses' newterm leaks the small record it sets up before it reads the
// terminal description when that fails (an unknown TERM): once per failed
// start, in a process that then ends.
extern "C" const char* __lsan_default_suppressions() { return "leak:new_prescr\n"; }
