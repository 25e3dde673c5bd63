// Text ids used by the program shell (read with GetText) and the program's fixed names.
#pragma once

#include <cstdint>
#include <string>

#include "kernel/texts.h"

constexpr int32_t kTxtFatalError = 147542;   // "Fatal Error"
constexpr int32_t kTxtWantQuit = 147596;     // "Would you like to quit ?"
constexpr int32_t kTxtOnLine = 147673;       // "The system is on line."
constexpr int32_t kTxtReallyQuit = 147801;   // "Do you really want to quit"
constexpr int32_t kTxtSaveChanges = 147904;  // "Would you like to save changes ?"
constexpr int32_t kTxtContinue = 148029;     // "Would you like to continue ?"

// Application title: window captions, box captions and question texts.
inline constexpr const char* kAppTitle = "orvo-Data-PC";
// Version texts of the main window.
inline constexpr const char* kVersionText = "v9.8.1";
inline constexpr const char* kVersionDate = "05/11/2018";
