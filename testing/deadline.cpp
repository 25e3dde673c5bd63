/*
 * Turns a wait in seconds into a give-up time on the monotonic clock, stretched by a factor from
 * the environment.
 */
#include "testing/deadline.h"

#include <time.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

double Now() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

namespace {

double ReadTimeFactor() {
  const char* text = std::getenv("ORVO_TEST_TIME_FACTOR");
  if (text == nullptr || *text == '\0') return 1;
  char* end = nullptr;
  const double factor = std::strtod(text, &end);
  // Trailing text leaves end short of the terminator, so "2x" is refused just as "0", "-1" and
  // "inf" are.
  if (*end != '\0' || !std::isfinite(factor) || factor <= 0) {
    std::fprintf(stderr, "ORVO_TEST_TIME_FACTOR=%s is not a positive decimal: the bounds stay as they are\n",
                 text);
    return 1;
  }
  return factor;
}

}  // namespace

double TestTimeFactor() {
  // Read at the first call; changing the variable later in the process has no effect.
  static const double factor = ReadTimeFactor();
  return factor;
}

double Scaled(double seconds) {
  return seconds * TestTimeFactor();
}

double Deadline(double seconds) {
  return Now() + Scaled(seconds);
}
