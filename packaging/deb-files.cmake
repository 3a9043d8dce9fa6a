# SPDX-License-Identifier: GPL-2.0-or-later
# Run by cpack once kob is staged and before the .deb is made: adds what a
# Debian package carries beside the programs, and strips them the way Debian's
# build tools do.
#   usr/share/doc/kob/copyright     the machine-readable copyright file
#   usr/share/doc/kob/changelog.gz  packaging/changelog, signed by the maintainer
#   usr/share/doc/kob/NEWS.gz       what changed for the player
# The maintainer is a setting of the build (KOB_MAINTAINER); cpack -D
# CPACK_DEBIAN_PACKAGE_MAINTAINER=... gives another for one package.
if("${CPACK_DEBIAN_PACKAGE_MAINTAINER}" STREQUAL "")
  message(FATAL_ERROR "No package maintainer: set KOB_MAINTAINER=\"Name <address>\" (make deb KOB_MAINTAINER=...)")
endif()

# The one staging directory of the package (no components of its own).
file(GLOB_RECURSE staged_kob LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/bin/kob")
list(LENGTH staged_kob found)
if(NOT found EQUAL 1)
  message(FATAL_ERROR "kob is not staged once under ${CPACK_TEMPORARY_INSTALL_DIRECTORY}: ${staged_kob}")
endif()
get_filename_component(prefix "${staged_kob}" DIRECTORY)
get_filename_component(prefix "${prefix}" DIRECTORY)
set(doc "${prefix}/share/doc/kob")
file(MAKE_DIRECTORY "${doc}")

# As dh_strip: no symbols, and no .comment or .note section naming the tools;
# kob and its router helper alike.
foreach(program ${staged_kob} "${prefix}/${CPACK_KOB_ROUTER_HELPER}")
  execute_process(COMMAND "${CPACK_KOB_STRIP}" --remove-section=.comment --remove-section=.note
                          --strip-unneeded "${program}"
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "strip ${program} failed")
  endif()
endforeach()

file(COPY_FILE "${CPACK_KOB_PACKAGING_DIR}/copyright" "${doc}/copyright")
file(READ "${CPACK_KOB_PACKAGING_DIR}/changelog" changelog)
string(REPLACE "@KOB_MAINTAINER@" "${CPACK_DEBIAN_PACKAGE_MAINTAINER}" changelog "${changelog}")
file(WRITE "${doc}/changelog" "${changelog}")
file(COPY_FILE "${CPACK_KOB_PACKAGING_DIR}/NEWS" "${doc}/NEWS")
# gzip -9 -n, as Debian compresses them: no name or time stamp inside, so the
# package is the same from one build to the next.
foreach(name changelog NEWS)
  execute_process(COMMAND "${CPACK_KOB_GZIP}" -9 -n -f "${doc}/${name}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip ${doc}/${name} failed")
  endif()
endforeach()
foreach(file copyright changelog.gz NEWS.gz)
  file(CHMOD "${doc}/${file}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endforeach()
