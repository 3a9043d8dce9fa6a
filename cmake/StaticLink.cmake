# SPDX-License-Identifier: GPL-2.0-or-later
# make static: the libraries kob uses beyond the C library (ncursesw and its
# terminfo library, miniupnpc, libnatpmp, nettle) linked into kob from their static
# archives, which their Debian -dev packages ship; with the C++ runtime linked
# in too, kob then needs only the C library and runs on a system without
# those packages. The ncurses archives search the terminfo directories as the
# shared libraries do ($TERMINFO, ~/.terminfo, $TERMINFO_DIRS, then
# /etc/terminfo, /lib/terminfo and /usr/share/terminfo). The C library stays
# shared: a static glibc cannot resolve host names without its NSS modules.
option(KOB_STATIC "Link ncursesw, tinfo, miniupnpc, natpmp and nettle statically into kob (make static)" OFF)
if(KOB_STATIC)
  find_library(KOB_NCURSESW_ARCHIVE NAMES libncursesw.a REQUIRED)
  find_library(KOB_TINFO_ARCHIVE NAMES libtinfo.a REQUIRED)
  find_library(KOB_MINIUPNPC_ARCHIVE NAMES libminiupnpc.a REQUIRED)
  find_library(KOB_NATPMP_ARCHIVE NAMES libnatpmp.a REQUIRED)
  find_library(KOB_NETTLE_ARCHIVE NAMES libnettle.a REQUIRED)
  set(CURSES_LIBRARIES ${KOB_NCURSESW_ARCHIVE} ${KOB_TINFO_ARCHIVE})
  set_property(TARGET PkgConfig::MINIUPNPC PROPERTY INTERFACE_LINK_LIBRARIES ${KOB_MINIUPNPC_ARCHIVE})
  set(NATPMP_LIBRARY ${KOB_NATPMP_ARCHIVE})
  set_property(TARGET PkgConfig::NETTLE PROPERTY INTERFACE_LINK_LIBRARIES ${KOB_NETTLE_ARCHIVE})
endif()
