#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# The system calls of this computer's C library by name, as lines of a C++
# table: {"read", 0},
#
#   syscall_names.sh COMPILER > syscall_names.h
echo '#include <sys/syscall.h>' | "$1" -x c -dM -E - |
  sed -n 's/^#define __NR_\([a-z0-9_]*\) \([0-9][0-9]*\)$/{"\1", \2},/p' | sort
