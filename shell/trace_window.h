// The trace monitor window: shows the communication frames of the system as they pass. Every network that
// traces a frame hands it to the one system trace hook (NetTraceHook); while a trace window is set up it is
// that hook. The window lists the frames colour-coded by direction, filters them by net family (LAN only or
// every other net) and by circuit number, can pause, can be cleared, and appends every shown frame to the
// text file "MONITOR.Txt" while saving is on.
//
// TWinScroll is the list itself (direction-tagged lines, newest at the bottom), kept apart from its drawing:
// the desktop backend draws it (TMonitorView), the headless program writes each added line to the log.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "host/form.h"

class TCnxPort;
class TNetHost;
class TWMonitor;

// The list of trace lines. Each item is the direction character ('0' + direction), then, with TimeStamp,
// the local time of day "hh:mm:ss", then "|" and the cleaned frame text.
class TWinScroll {
 public:
  static constexpr int kItemHeight = 13;
  static constexpr uint16_t kMaxLinesLimit = 32000;

  TWinScroll() = default;

  // NbMaxLine: lines kept while VAsc is set; 0 gives 1 and values above 32000 give 32000.
  void SetMaxLines(int count);
  uint16_t NbMaxLine() const { return max_lines_; }

  bool VAsc = false;      // keep up to NbMaxLine lines; else at most one screenful
  bool TimeStamp = true;  // prefix each line with the time of day
  bool Pause = false;     // ignore new lines

  // The visible height in pixels (the drawn list's; 0 when not drawn).
  void SetHeight(int pixels) { height_ = pixels < 0 ? 0 : pixels; }
  int Height() const { return height_; }

  // Adds a line (see the class comment); false while paused.
  bool AddLine(uint8_t direction, std::string_view text);
  void Clear() { items_.clear(); }

  size_t Count() const { return items_.size(); }
  const std::string& Item(size_t index) const { return items_[index]; }

 private:
  uint16_t max_lines_ = 10;
  int height_ = 0;
  std::deque<std::string> items_;
};

// How an item is drawn: the background colour (0xRRGGBB; the text is black) and the three-character prefix
// that replaces the direction character: '0' silver "TX ", '1' gray "RX ", '2' red "## ", else white "   ".
struct TTraceItemLook {
  uint32_t Background;
  const char* Prefix;
};
TTraceItemLook TraceItemLook(std::string_view item);
// The drawn text of an item: the prefix followed by the item without its direction character.
std::string TraceItemText(std::string_view item);

// The prefix of a MONITOR.Txt line: "<Tx " (0), "Rx> " (1), "Err." (2), "--- " (any other).
const char* TraceFilePrefix(uint8_t direction);
// A MONITOR.Txt line: prefix, TAB, local date and time (format 2), TAB, shown line, CR LF. The text before
// CR LF is cut so that the whole line holds at most 255 characters and always ends with CR LF.
std::string TraceFileLine(uint8_t direction, int32_t local_secs, std::string_view shown);
// The shown line of a frame: "(" net name (19) ":" the circuit number's lowest three digits ") " text.
std::string TraceShownLine(std::string_view net_name, int circuit, std::string_view text);

// The drawn trace window (given by the desktop backend).
class TMonitorView : public TFormView {
 public:
  // The list changed: redraw it now.
  virtual void ListChanged() = 0;
  // The height of the drawn list in pixels.
  virtual int ListHeight() = 0;
};

class TWMonitor : public TWForm {
 public:
  static constexpr int kWidth = 691;
  static constexpr int kHeight = 538;
  static constexpr int kToolPanelHeight = 43;

  TWMonitor() = default;
  ~TWMonitor() override;

  // 0: takes the trace hook when it is free, makes the list, clears Paused, Saving and LAN only.
  // 4: empties the trace hook, whoever installed it.
  void FormEvent(int code) override;

  // The trace hook: filters the frame, adds it to the list and, while saving, to MONITOR.Txt.
  void AddTraceLine(TNetHost* net, uint8_t direction, TCnxPort* cnx, int circuit, std::string_view text);

  // The tool buttons.
  void BpMonitorStopClick() { paused_ = !paused_; }
  void BpMonitorClearClick();
  void BpMonitorSaveClick() { saving_ = !saving_; }
  void BpMonitorTCPClick() { lan_only_ = !lan_only_; }
  // The circuit filter box's text (a text that is not a number is no filter).
  void SetCircuitFilterText(std::string_view text) { cv_filter_ = std::string(text); }
  const std::string& CircuitFilterText() const { return cv_filter_; }

  // Without a drawn view, shown lines can go to the program log ("trace: " and the drawn text).
  void SetLogLines(bool on) { log_lines_ = on; }
  // Shows the drawn window; without one, logs that the lines go to the log.
  void ShowWindow();

  TWinScroll* List() const { return list_.get(); }
  bool Paused() const { return paused_; }
  bool Saving() const { return saving_; }
  bool LanOnly() const { return lan_only_; }
  // True while this window is the trace hook.
  bool HoldsHook() const;
  // The file the frames are appended to: the program-file folder and "MONITOR.Txt".
  static std::string TraceFileName();

 private:
  std::unique_ptr<TWinScroll> list_;
  bool paused_ = false;
  bool saving_ = false;
  bool lan_only_ = false;
  bool log_lines_ = false;
  std::string cv_filter_;
};

// Makes a trace window with the drawn view of the current backend (none when headless: its lines then go
// to the log).
std::unique_ptr<TWMonitor> CreateTraceWindow();
