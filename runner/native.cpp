#include <cstdio>

#include "runner/runner.h"

int RunNative(const LaunchRecord&, const RunOptions&) {
  fprintf(stderr, "kob: --native is not available in this build\n");
  return 1;
}
