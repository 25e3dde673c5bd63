// orvo: program entry.
#include <cstdio>

int main() {
  std::printf("orvo %s\n", ORVO_VERSION);
  return 0;
}
