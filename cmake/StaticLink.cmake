# SPDX-License-Identifier: GPL-2.0-or-later
# make static: the libraries kob uses (ncursesw and its terminfo library,
# miniupnpc, libnatpmp, nettle) linked into kob from their static archives,
# which their Debian -dev packages ship. The ncurses archives search the
# terminfo directories as the shared libraries do ($TERMINFO, ~/.terminfo,
# $TERMINFO_DIRS, then /etc/terminfo, /lib/terminfo and /usr/share/terminfo).
#
# The C++ runtime and the C library are linked in too: kob is a static PIE (-static-pie), one file
# that starts without the dynamic loader, with its router helper inside it
# (kob --router-helper, see CMakeLists.txt), so a player copies that one file
# to a server for kob --serve. Built with link-time optimisation and the
# unused sections dropped (-ffunction-sections -fdata-sections
# --gc-sections), which leaves out most of what the archives bring. A static
# glibc still loads, at run time, the name-service modules (libnss_*) and the
# locale archive of the system it runs on: host names may need the glibc of
# this build's version there (the linker's warning about getaddrinfo says
# that); dotted addresses always work.
option(KOB_STATIC "Link kob into one static PIE with everything in it (make static)" OFF)
if(KOB_STATIC)
  include(CheckIPOSupported)
  check_ipo_supported(RESULT KOB_HAS_LTO OUTPUT why LANGUAGES CXX)
  if(NOT KOB_HAS_LTO)
    message(FATAL_ERROR "make static needs link-time optimisation: ${why}")
  endif()
  set(CMAKE_INTERPROCEDURAL_OPTIMIZATION ON)
  add_compile_options(-ffunction-sections -fdata-sections)
  add_link_options(-Wl,--gc-sections)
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
