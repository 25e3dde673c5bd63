// The program's main routine: command line, application folder, window framework, main window and the main
// loop until the main window closes. Answers the process exit status: 0 after a normal close, 1 when the
// program could not start or ended from the fault box, 2 for a bad command line.
//
// Log lines that tell where the program is (on the standard error stream):
//   "orvo-Data-PC v9.8.1 05/11/2018"  the version line, first
//   "ready"                           the main window is shown, the first tree built and the loop about to
//   run "main loop: N ticks in S s"       ticks since "ready", when a signal asks to close "main loop ended:
//   N ticks in S s" when the loop has ended "closed"                          last line of a normal close
#pragma once

int RunProgram(int argc, const char* const* argv);
