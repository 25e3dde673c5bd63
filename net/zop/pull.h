// The pull side of a publication: a line protocol's server (its GET command) reads the records a
// publication has not yet had acknowledged, as text lines, through this interface. The publication lives
// above the protocols and implements it; the installer of the publications sets ZopPullSourceOf.
//
// ReadChanges(from_number, from_time, answer, max_lines):
//   - nothing while the publication is out of service, has no connection or was refused three times;
//   - `from_number` > 0 continues after the line that carried "#" + that number (a pull line starts with
//     "#" and its record index + 1); a number equal to the index of the last line sent answers code 17
//     (nothing new); 0 continues after the last line sent; `from_time` does not position the reading;
//   - up to `max_lines` lines (at least 1) are appended, the first preceded by "GET=", each preceded by a
//     TAB: "#n", TAB, then the record's fields (control: "SITE." + identity and the marker; journal:
//     label, source path, origin date; variable: date, "<folder>.<site>.Var.<label>", value upper-cased;
//     trace: date, the same field plus the trace's name, sample "|" sample date);
//   - the lines taken count as acknowledged; when nothing was taken the answer is code 3.
// The codes are written by the caller's formatter: the answer holds "#17" or "#3" alone for them.
//
// RequestFullBuild: the publication writes every item again at its next cycles (a puller's first read).
#pragma once

#include <cstdint>
#include <string>

#include "kernel/hook.h"

class TNod;

class TZopPullSource {
 public:
  virtual void ReadChanges(int32_t from_number, int32_t from_time, std::string& answer, int max_lines) = 0;
  virtual void RequestFullBuild() = 0;

 protected:
  ~TZopPullSource() = default;
};

// The answers without lines.
inline constexpr const char* kZopPullNothingNew = "#17";
inline constexpr const char* kZopPullEmpty = "#3";

// The publication carried by a connection node (its PushCnx), nullptr when none; installed by the
// publication folder.
extern THook<TZopPullSource*(const TNod* connection)> ZopPullSourceOf;
