// orvo: program entry.
#include "shell/program.h"

int main(int argc, char** argv) {
  return RunProgram(argc, argv);
}
