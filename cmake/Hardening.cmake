# SPDX-License-Identifier: GPL-2.0-or-later
# The hardening Debian's build tools give a package (dpkg-buildflags with
# hardening=+all), for every program and test of a normal build: the release
# build, make install and make deb alike. Left out of the sanitizer and fuzz
# builds, where the fortified string functions would bypass AddressSanitizer's
# interceptors and the checks would only get in the way of its own.
include(CheckCXXCompilerFlag)
include(CheckPIESupported)

if(KOB_SANITIZE OR KOB_FUZZ)
  set(KOB_HARDENING_DEFAULT OFF)
else()
  set(KOB_HARDENING_DEFAULT ON)
endif()
option(KOB_HARDENING "Build with the hardening flags of Debian's build tools" ${KOB_HARDENING_DEFAULT})
if(KOB_HARDENING AND (KOB_SANITIZE OR KOB_FUZZ))
  message(FATAL_ERROR "KOB_HARDENING does not go with KOB_SANITIZE or KOB_FUZZ")
endif()

if(KOB_HARDENING)
  # Fortified calls need the optimiser (glibc warns without it), so a Debug
  # build goes without them. -U first: some compilers define it already.
  add_compile_options($<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE>
                      $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
  add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
  foreach(flag -fstack-clash-protection -fcf-protection)
    string(MAKE_C_IDENTIFIER "KOB_HAS${flag}" known)
    check_cxx_compiler_flag(${flag} ${known})
    if(${known})
      add_compile_options(${flag})
    endif()
  endforeach()
  # Position-independent executables, and the relocations read-only and
  # bound at start (-z now), so none of the tables can be overwritten later.
  check_pie_supported()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  add_link_options(-Wl,-z,relro -Wl,-z,now)
endif()
