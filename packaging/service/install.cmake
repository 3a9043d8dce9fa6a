# SPDX-License-Identifier: GPL-2.0-or-later
# Installs kob's relay service (kob --serve without a terminal), run by
# cmake --install and by cpack once kob is installed: the unit, its user
# (sysusers.d), its directory (tmpfiles.d) and its settings, default/kob.
# Where they go follows the prefix of this install (cpack installs with
# /usr): under /usr the settings go to /etc, under any other prefix to
# PREFIX/etc, and the unit names the kob and the settings of the same
# install. An install over an existing settings file keeps it, as the package
# keeps a configuration file.
# systemd, systemd-sysusers and systemd-tmpfiles read their files under /usr
# and /usr/local only: an install under another prefix (a user's own,
# PREFIX=$HOME/.local) leaves the service out and says so in one line.
# Needs KOB_SERVICE_SOURCE (packaging/service) and KOB_SERVICE_BUILD (where
# the unit is made).
if(NOT CMAKE_INSTALL_PREFIX MATCHES "^/usr(/local)?/?$")
  message(NOTICE "Left out under ${CMAKE_INSTALL_PREFIX}: the relay's service, "
                 "whose files systemd reads under /usr and /usr/local only")
  return()
endif()
if(CMAKE_INSTALL_PREFIX MATCHES "^/usr/?$")
  set(etc /etc)
else()
  set(etc "${CMAKE_INSTALL_PREFIX}/etc")
endif()
set(KOB_PROGRAM "${CMAKE_INSTALL_PREFIX}/bin/kob")
set(KOB_DEFAULTS "${etc}/default/kob")
file(READ "${KOB_SERVICE_SOURCE}/kob-serve.service.in" unit)
string(CONFIGURE "${unit}" unit @ONLY)
file(WRITE "${KOB_SERVICE_BUILD}/kob-serve.service" "${unit}")

set(readable OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(INSTALL "${KOB_SERVICE_BUILD}/kob-serve.service" DESTINATION "${CMAKE_INSTALL_PREFIX}/lib/systemd/system"
     FILE_PERMISSIONS ${readable})
file(INSTALL "${KOB_SERVICE_SOURCE}/sysusers.conf" DESTINATION "${CMAKE_INSTALL_PREFIX}/lib/sysusers.d"
     RENAME kob.conf FILE_PERMISSIONS ${readable})
file(INSTALL "${KOB_SERVICE_SOURCE}/tmpfiles.conf" DESTINATION "${CMAKE_INSTALL_PREFIX}/lib/tmpfiles.d"
     RENAME kob.conf FILE_PERMISSIONS ${readable})
if(EXISTS "$ENV{DESTDIR}${etc}/default/kob")
  message(STATUS "Kept: $ENV{DESTDIR}${etc}/default/kob")
else()
  file(INSTALL "${KOB_SERVICE_SOURCE}/default" DESTINATION "${etc}/default" RENAME kob FILE_PERMISSIONS ${readable})
endif()
