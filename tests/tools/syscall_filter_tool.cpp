// SPDX-License-Identifier: GPL-2.0-or-later
// Runs a program as a service with SystemCallFilter= runs: only the system
// calls named in the file are let through, any other ends the process with
// SIGSYS, for the program and every program it starts (a seccomp filter,
// which the children and the programs they run keep).
//
//   syscall_filter_tool NAMES-FILE PROGRAM [ARGUMENT...]
//
// The file holds one system call's name a line (as `systemd-analyze
// syscall-filter` prints them, the groups resolved); names this computer
// does not have are passed over. Exits with 77 on a machine it does not know.
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Call {
  const char* name;
  unsigned number;
};
constexpr Call Calls[] = {
#include "syscall_names.h"
};

#if defined(__x86_64__)
constexpr unsigned Native = AUDIT_ARCH_X86_64;
constexpr unsigned X32Bit = 0x40000000;  // the x32 calls, which the filter ends
#elif defined(__aarch64__)
constexpr unsigned Native = AUDIT_ARCH_AARCH64;
constexpr unsigned X32Bit = 0;
#else
constexpr unsigned Native = 0;
constexpr unsigned X32Bit = 0;
#endif
constexpr int UnknownMachine = 77;

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    fputs("usage: syscall_filter_tool NAMES-FILE PROGRAM [ARGUMENT...]\n", stderr);
    return 2;
  }
  if (Native == 0) return UnknownMachine;
  std::ifstream names(argv[1]);
  if (!names) {
    perror(argv[1]);
    return 2;
  }
  std::vector<unsigned> allowed;
  for (std::string name; std::getline(names, name);)
    for (const Call& call : Calls)
      if (name == call.name) allowed.push_back(call.number);

  // The machine first (another's calls end the process, as
  // SystemCallArchitectures=native has it), then the number against each
  // one allowed.
  std::vector<sock_filter> program = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, Native, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
  };
  if (X32Bit) {
    program.push_back(BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, X32Bit, 0, 1));
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS));
  }
  for (unsigned number : allowed) {
    program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, number, 0, 1));
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  }
  program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS));
  const sock_fprog filter = {static_cast<unsigned short>(program.size()), program.data()};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0) {
    perror("syscall_filter_tool: seccomp");
    return 1;
  }
  execvp(argv[2], argv + 2);
  perror("syscall_filter_tool: exec");
  return 127;
}
