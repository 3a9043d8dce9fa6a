# SPDX-License-Identifier: GPL-2.0-or-later
# The checked builds, clang only, each in a build directory of its own:
#   -DKOB_SANITIZE=ON  every program and test with AddressSanitizer and
#                      UndefinedBehaviorSanitizer (no recovery: the first
#                      finding ends the process) and the checked C++ library.
#                      Every report goes to a file in sanitizer-reports/ of the
#                      build directory, since kob runs inside tmux in the
#                      terminal tests and its stderr is not theirs to read.
#   -DKOB_FUZZ=ON      the same instrumentation plus coverage for libFuzzer,
#                      and the fuzz targets of tests/fuzz.
# Included before the targets are defined, so the flags reach all of them.
option(KOB_SANITIZE "Build everything with ASan and UBSan, reports into files" OFF)
option(KOB_FUZZ "Build the libFuzzer harnesses of tests/fuzz" OFF)

if(KOB_SANITIZE OR KOB_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "KOB_SANITIZE and KOB_FUZZ need clang: -DCMAKE_CXX_COMPILER=clang++")
  endif()
  set(KOB_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_compile_options(${KOB_SANITIZER_FLAGS})
  add_link_options(${KOB_SANITIZER_FLAGS})
  add_compile_definitions(_GLIBCXX_ASSERTIONS KOB_SANITIZED)
endif()

if(KOB_SANITIZE)
  # The report file names, built into every program of this build (variables
  # in the environment still win): <build>/sanitizer-reports/report.<pid>.
  set(KOB_SANITIZER_REPORTS ${CMAKE_BINARY_DIR}/sanitizer-reports)
  file(MAKE_DIRECTORY ${KOB_SANITIZER_REPORTS})
  add_library(kob_sanitizer_defaults OBJECT ${CMAKE_CURRENT_LIST_DIR}/sanitizer_defaults.cpp)
  target_compile_definitions(kob_sanitizer_defaults PRIVATE
    KOB_SANITIZER_LOG="${KOB_SANITIZER_REPORTS}/report"
    KOB_ASAN_SUPPRESSIONS="${CMAKE_CURRENT_LIST_DIR}/asan.supp")
  link_libraries(kob_sanitizer_defaults)
endif()

if(KOB_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
  add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/../tests/fuzz ${CMAKE_BINARY_DIR}/fuzz)
endif()
