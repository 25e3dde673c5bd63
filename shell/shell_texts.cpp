#include "shell/shell_texts.h"

// The kernel's text table is not linked in yet: the shell keeps the French texts of its own ids (the same
// lines as assets/texts/shell.txt) until the table takes over.
std::string ShellText(int32_t id) {
  switch (id) {
    case kTxtFatalError:
      return "Erreur Fatale";
    case kTxtWantQuit:
      return "Would you like to quit ?";
    case kTxtOnLine:
      return "The system is on line.";
    case kTxtReallyQuit:
      return "Do you really want to quit";
    case kTxtSaveChanges:
      return "Would you like to save changes ?";
    case kTxtContinue:
      return "Would you like to continue ?";
    default:
      return std::string();
  }
}
