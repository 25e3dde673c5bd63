// The network monitor: the trace ring of one node. A network node keeps one while its Monitor property is
// on, and so does a connection node. Trace lines of the communication framework are added to it; the ring
// keeps the newest 1000 lines (each with its local time, kind and up to 127 characters of text) and can be
// exported as a tab-separated text file, oldest line first.
//
// The ring is one fixed block allocated with the monitor: adding a line copies at most 127 characters and
// never allocates.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "net/core/trace_ring.h"

class TBuffer;
class TNod;

class TNetMonitor : public TTraceRing {
 public:
  static constexpr int kLines = 1000;
  static constexpr size_t kTextMax = 127;

  struct TEntry {
    uint8_t Used = 0;
    uint32_t Time = 0;  // local seconds since 2000-01-01
    uint8_t Kind = 0;   // 0 transmit, 1 receive, 2 error, 3 event
    uint8_t Length = 0;
    std::array<char, kTextMax> Chars{};
    std::string_view Text() const { return std::string_view(Chars.data(), Length); }
  };

  explicit TNetMonitor(TNod* owner);

  // Empties the ring.
  void Clear();
  // Adds a line at the next index (the oldest line is overwritten once the ring is full).
  void Add(uint8_t kind, std::string_view text) override;
  // Appends the header "KIND\tTIME\tDATA\r" and every used line, oldest first; lines end with a single CR.
  void ExportText(TBuffer& out) const;

  TNod* Owner() const { return owner_; }
  uint16_t NextIndex() const { return next_; }
  bool AutoRefresh() const { return auto_refresh_; }
  void ToggleAutoRefresh() { auto_refresh_ = !auto_refresh_; }
  // The entry `age` lines back from the newest (0 = newest); nil when not used.
  const TEntry* Newest(int age) const;

 private:
  TNod* owner_;
  uint16_t next_ = 0;
  bool auto_refresh_ = true;
  std::array<TEntry, kLines> ring_{};
};

// Posted actions of the monitor page.
enum : int {
  kMonitorActionExport = 25,
  kMonitorActionClear = 26,
  kMonitorActionAutoRefresh = 27,
};
// Pictures of the monitor page (embedded GIF files): the kinds of line, the control characters drawn in a
// line, and the buttons.
enum : int32_t {
  kPicMonitorTx = 901010,
  kPicMonitorRx = 901011,
  kPicMonitorError = 901012,
  kPicMonitorEvent = 901013,
  kPicMonitorNul = 901020,
  kPicMonitorStx = 901021,
  kPicMonitorEtx = 901022,
  kPicMonitorEnq = 901023,
  kPicMonitorTab = 901024,
  kPicMonitorLf = 901025,
  kPicMonitorCr = 901026,
  kPicMonitorEsc = 901027,
  kPicMonitorExport = 901030,
  kPicMonitorClear = 901031,
  kPicMonitorRefreshOn = 16153,
  kPicMonitorRefreshOff = 16653,
};
// Texts of the monitor page (assets/texts/net/pages.txt).
enum : int32_t {
  kTextMonitorOfNetwork = 233023,
  kTextMonitorOfConnexion = 233125,
  kTextMonitorPlain = 13926,
  kTextMonitorDate = 985,
  kTextMonitorValue = 9548,
  kTextMonitorExport = 232769,
  kTextMonitorClear = 232909,
  kTextMonitorAutoRefresh = 232622,
};
// Period of the page's automatic refresh, in seconds.
constexpr uint16_t kMonitorRefreshPeriod = 5;

// Export name of a kind: "<Tx", "Rx>", "---", any other kind "ERR".
const char* MonitorKindText(uint8_t kind);
// The file name of a monitor export: "YYYY_MM_DD NetMonitor_<owner name, cut at 30>.Txt".
std::string MonitorExportFileName(std::string_view owner_name, int32_t local_secs);
// A frame as traces may show it: the value of an Authorization field, of a "PASS" command and of every
// name=value pair or JSON string member ("name":"value") whose name marks a password (a leading "*", or
// "PSW", "PASS", "PWD" in it) become "****"; so do the ST and ARG values of a ZEP "ZID" element (session
// identifier, unit identity and account code).
std::string MaskSecrets(std::string_view frame);
// The trace ring factory of network and connection nodes.
std::unique_ptr<TTraceRing> MakeNetMonitor(TNod* owner);
