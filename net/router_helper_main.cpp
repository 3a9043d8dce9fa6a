// SPDX-License-Identifier: GPL-2.0-or-later
// kob's router helper as a program of its own: the one program of kob's that
// links miniupnpc and libnatpmp, so kob itself starts without loading them.
// kob runs it for each exchange with a home router (net/router.cpp).
#include <cstdio>
#include <cstring>

#include "net/router.h"
#include "net/router_helper.h"

int main(int argc, char** argv) {
  if (argc == 2 && strcmp(argv[1], RouterHelperOption) == 0) return RouterHelperMain();
  fprintf(stderr, "kob-router-helper: kob runs this program itself (as \"kob %s\", a job on standard input)\n",
          RouterHelperOption);
  return 2;
}
