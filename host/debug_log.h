// The debug log: lines collected in memory with their times and written, on request, to a file of the
// "param" folder named by the write time: "YYYYMMDDhhmmss.mmm_DebugMonitor.txt".
#pragma once

#include <cstdint>
#include <string>

class THostFiles;

// Milliseconds since local midnight of an OLE date (days since 1899-12-30, the fraction is the time of day).
int32_t MsOfDay(double ole_date);

class TDebugLog {
 public:
  static constexpr size_t kCapacity = 524288;
  using TNow = double (*)();  // the current local time as an OLE date (default: the kernel clock)

  explicit TDebugLog(THostFiles& files, TNow now = nullptr);

  // Empties the log (or creates it) and notes the start time.
  void Start();
  // Appends: ms since start TAB ms since `time` (empty when time is 0) TAB text1 TAB text2 CR LF. Nothing
  // before Start().
  void Line(const std::string& text1, const std::string& text2, double time);
  // With `write`, stores the lines in the "param" folder; the lines are emptied in both cases. False when
  // writing failed.
  bool Flush(bool write);

  bool Started() const { return started_; }
  const std::string& Text() const { return buffer_; }

 private:
  THostFiles& files_;
  TNow now_;
  bool started_ = false;
  std::string buffer_;
  int32_t start_ = 0;
};
