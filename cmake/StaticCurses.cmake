# SPDX-License-Identifier: GPL-2.0-or-later
# make static: ncursesw and its terminfo library linked into kob from their
# static archives (libncurses-dev ships both), so that with the C++ runtime
# linked in too kob needs only the C library, and runs on a system without
# the ncurses package. The archives are built with the same terminfo search
# path as the shared libraries ($TERMINFO, ~/.terminfo, $TERMINFO_DIRS, then
# /etc/terminfo, /lib/terminfo and /usr/share/terminfo), so kob finds the
# terminal descriptions the same way. The C library stays shared: a static
# glibc cannot resolve host names without its NSS modules.
option(KOB_STATIC_CURSES "Link ncursesw and tinfo statically into kob (make static)" OFF)
if(KOB_STATIC_CURSES)
  find_library(KOB_NCURSESW_ARCHIVE NAMES libncursesw.a REQUIRED)
  find_library(KOB_TINFO_ARCHIVE NAMES libtinfo.a REQUIRED)
  set(CURSES_LIBRARIES ${KOB_NCURSESW_ARCHIVE} ${KOB_TINFO_ARCHIVE})
endif()
