// SPDX-License-Identifier: GPL-2.0-or-later
// Runs a program as a service with MemoryDenyWriteExecute=yes runs: no
// memory of it or of any program it starts may become writable and
// executable at once (the kernel's PR_SET_MDWE, which the children and the
// programs they run keep).
//
//   no_wx_tool PROGRAM [ARGUMENT...]
//
// Exits with 77 when the kernel has no such setting (before Linux 6.3).
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>

namespace {

constexpr int SetMdwe = 65;        // PR_SET_MDWE
constexpr int RefuseExecGain = 1;  // PR_MDWE_REFUSE_EXEC_GAIN
constexpr int NoSuchSetting = 77;

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fputs("usage: no_wx_tool PROGRAM [ARGUMENT...]\n", stderr);
    return 2;
  }
  if (prctl(SetMdwe, RefuseExecGain, 0L, 0L, 0L) != 0) {
    perror("no_wx_tool: PR_SET_MDWE");
    return NoSuchSetting;
  }
  execvp(argv[1], argv + 1);
  perror("no_wx_tool: exec");
  return 127;
}
