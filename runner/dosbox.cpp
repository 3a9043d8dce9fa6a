#include <cstdio>

#include "runner/runner.h"

int RunDosBox(const LaunchRecord&, const RunOptions&) {
  fprintf(stderr, "kob: --dosbox is not available in this build\n");
  return 1;
}
