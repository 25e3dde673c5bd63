/*
 * Closes the call chain: TopFunction returns 80 + 1 + 1 = 82.
 */
#include "web/page_width.h"

int MiddleFunction();

int UpperFunction() {
  return kPageWidth;
}

int TopFunction() {
  return MiddleFunction();
}
