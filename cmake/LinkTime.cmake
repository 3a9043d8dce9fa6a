# SPDX-License-Identifier: GPL-2.0-or-later
# kob and its router helper built with link-time optimisation and their
# unused sections dropped: less code to map and touch at every start, so the
# first frame comes sooner and takes less memory. The layers' objects carry
# their ordinary code too (-ffat-lto-objects), so the tests link them as
# ever, without an optimising link of their own. Off in the sanitizer and
# fuzzing builds and in a Debug build; make static has its own (StaticLink).
if(KOB_SANITIZE OR KOB_FUZZ OR KOB_STATIC OR CMAKE_BUILD_TYPE STREQUAL "Debug")
  set(KOB_LTO_DEFAULT OFF)
else()
  set(KOB_LTO_DEFAULT ON)
endif()
option(KOB_LTO "Link kob and its router helper with link-time optimisation" ${KOB_LTO_DEFAULT})
if(KOB_LTO)
  include(CheckIPOSupported)
  check_ipo_supported(RESULT KOB_HAS_LTO LANGUAGES CXX)
  if(NOT KOB_HAS_LTO)
    set(KOB_LTO OFF)
  endif()
endif()
if(KOB_LTO)
  add_compile_options(-flto=auto -ffat-lto-objects -ffunction-sections -fdata-sections)
  # Every other program links the ordinary code: no optimising link that
  # would drop what the layer rule's link checks must see.
  add_link_options(-fno-use-linker-plugin)
endif()

# The relative relocations packed (DT_RELR, glibc 2.36 and binutils 2.38 on):
# a table of some 2 KB instead of 50 KB that the loader reads and applies at
# every start.
include(CheckLinkerFlag)
check_linker_flag(CXX "LINKER:-z,pack-relative-relocs" KOB_HAS_RELR)

# The link options of the programs that a player starts.
function(kob_link_time target)
  if(KOB_LTO)
    target_link_options(${target} PRIVATE -flto=auto -fuse-linker-plugin -Wl,--gc-sections)
  endif()
  if(KOB_HAS_RELR AND NOT KOB_SANITIZE AND NOT KOB_FUZZ)
    target_link_options(${target} PRIVATE LINKER:-z,pack-relative-relocs)
  endif()
endfunction()
