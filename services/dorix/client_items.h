// The step machines of a DORIX client session (net/dorix/session.h): they question a remote station on
// behalf of its ZEL-NET site (services/dorix/dorix_site.h).
//   TItemStart (parameter 1): identity, reference, login and the station's clock.
//   TItemBuildBrik (2): while the site's Build is set, lists the station's resources and traces into ZEL-NET
//     variables and imported trace blocks, then clears Build.
//   TItemEtat (3): writes and reads the variables that ask for it and scans the states of all of them.
//   TItemJrnl (4): copies the station's journal into the local journal.
//   TItemTrace (5): copies the station's traces into the imported trace blocks.
// Queue and medium rules, retries and the error limit are the session's; a step code is the number a queued
// request carries, and an answer may change it so that the same queue entry asks the next step.
#pragma once

#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "net/dorix/session.h"

class TNodRessIESiteTele;
class TNodRessIESiteZN;
class TNodRessImportExport_;
class TNodFnctTraceIE;

// The variable result code of a DORIX answer kind: 0 done, 9 refused, 3 busy, 6 time-out, 1 unknown, 8
// other.
uint8_t DorixResultOfKind(uint8_t kind);
// The site Kind a hardware code of an "IDENT=" answer names (case ignored); 0 for an unknown code.
int8_t DorixKindOfHardware(std::string_view code);
// "DD/MM/YYYY" (or "DD/MM/YY") and "HH:MM:SS" as seconds since 2000; -1 when they are no date and time.
int32_t ParseDorixDateTime(std::string_view date, std::string_view time);

class TDorixClientItem : public TDorixItem {
 public:
  using TDorixItem::TDorixItem;

  TNodRessIESiteTele* TeleSite() const;
  TNodRessIESiteZN* ZNSite() const;
  // The site is a telemetry site of that Kind.
  bool SiteKindIs(int kind) const;
  // Kinds 7, 9 and 14: the combined date-time commands.
  bool SpeaksCombinedDate() const;
  // A ZEL-NET site of Kind 6 whose Reference ends with a "."-field of at least n.
  bool SiteVersionAtLeast(int n) const;
  bool SiteBuilding() const;
  // The connection's JrnlCycle, EtatCycle or TraceCycle in seconds (10 without connection).
  int32_t Cycle(int32_t id) const;
  // The session runs on a modem-network circuit whose second link flag is set; no such circuit here.
  bool OnModemSecondLink() const { return false; }
};

class TItemStart : public TDorixClientItem {
 public:
  static constexpr int32_t kClockTolerance = 60;
  static constexpr int32_t kClockCheckPeriod = 3600;
  using TDorixClientItem::TDorixClientItem;
  std::string StepName(int32_t step) const override;
  void Event(uint8_t kind) override;
  void BuildRequest(int32_t step, std::string& buffer, int32_t& weight) override;
  void TakeAnswer(std::string_view keyword, int32_t& step, bool& retry, uint8_t kind,
                  std::string_view line) override;
  void QueueLogin() override { Enqueue(3, true); }

 private:
  void TakeIdentity(std::string_view line);
  bool started_ = false;
  int32_t next_check_ = 0;
  bool check_wanted_ = false;
};

class TItemEtat : public TDorixClientItem {
 public:
  using TDorixClientItem::TDorixClientItem;
  std::string StepName(int32_t step) const override;
  void Event(uint8_t kind) override;
  void BuildRequest(int32_t step, std::string& buffer, int32_t& weight) override;
  void TakeAnswer(std::string_view keyword, int32_t& step, bool& retry, uint8_t kind,
                  std::string_view line) override;

  int32_t ScanLow() const { return low_; }
  int32_t ScanHigh() const { return high_; }

 private:
  void Tick();
  TNodRessImportExport_* Remembered() const;
  TNodRessImportExport_* NextVariable();
  void ApplyState(TNodRessImportExport_& variable, std::string_view state, std::string_view value,
                  bool scanning);
  void TakeScan(std::string_view line);
  // The answer to "PA!" for a month of a year schedule.
  void TakeYearWrite(TNodRessImportExport_* v, bool& retry, uint8_t kind, uint8_t r);
  int32_t low_ = 0;
  int32_t high_ = -1;
  std::string path_;
  std::string cursor_path_;
  bool busy_ = false;
  uint16_t export_no_ = 0;
  std::string value_;
  uint16_t import_no_ = 0;
  int32_t scan_cursor_ = -1;
  int32_t scan_end_ = -2;
  int32_t scan_timer_ = 0;
};

class TItemJrnl : public TDorixClientItem {
 public:
  using TDorixClientItem::TDorixClientItem;
  std::string StepName(int32_t step) const override;
  void Event(uint8_t kind) override;
  void BuildRequest(int32_t step, std::string& buffer, int32_t& weight) override;
  void TakeAnswer(std::string_view keyword, int32_t& step, bool& retry, uint8_t kind,
                  std::string_view line) override;

  // Records one event of the station for the variable of the code (the site without one).
  void RecordRemoteEvent(TNodRessIESiteTele& site, int32_t code, bool with_site_prefix, int32_t origin,
                         std::string_view source, char type, std::string_view status, char state);
  const std::string& Position() const { return position_; }
  int32_t BrowseStep() const { return browse_step_; }
  int32_t LastBrowseId() const { return last_browse_id_; }

 private:
  void TakeJ(std::string_view line, int32_t& step);
  // The browse of the station's journal ("JRNL?", Kind 4 stations and the E-Tusca).
  void TakeBrowse(int32_t& step, bool& retry, uint8_t kind, std::string_view keyword, std::string_view line);
  void RecordBrowsedEvent(const dorix::TFields& f);
  TNodRessIESiteTele* BrowseOrigin(std::string_view identity);
  bool busy_ = false;
  int32_t browse_step_ = 6;
  int32_t last_browse_id_ = 0;
  int32_t next_time_ = 0;
  int32_t start_date_ = -1;
  std::string direction_;
  std::string position_;
};

class TItemTrace : public TDorixClientItem {
 public:
  using TDorixClientItem::TDorixClientItem;
  std::string StepName(int32_t step) const override;
  void Event(uint8_t kind) override;
  void BuildRequest(int32_t step, std::string& buffer, int32_t& weight) override;
  void TakeAnswer(std::string_view keyword, int32_t& step, bool& retry, uint8_t kind,
                  std::string_view line) override;

  // "T=" and "TC=" answers; true when the answer asks to be repeated at once (199 samples or more).
  bool ReadTAnswer(std::string_view line);
  void ReadTraceAnswer(std::string_view line);

 private:
  TNodFnctTraceIE* Block(int32_t number) const;
  int32_t number_ = 0;
  int32_t next_time_ = 0;
  bool busy_ = false;
  std::vector<std::string_view> fields_;
};

class TItemBuildBrik : public TDorixClientItem {
 public:
  static constexpr int32_t kCodes = 1000;
  using TDorixClientItem::TDorixClientItem;
  std::string StepName(int32_t step) const override;
  void Event(uint8_t kind) override;
  void BuildRequest(int32_t step, std::string& buffer, int32_t& weight) override;
  void TakeAnswer(std::string_view keyword, int32_t& step, bool& retry, uint8_t kind,
                  std::string_view line) override;

  bool IsActive() const;
  void Finish();
  TNodRessImportExport_* FindOrCreateVariable(int32_t code, std::string_view label, bool cmd_actif);
  TNodFnctTraceIE* FindOrCreateTrace(const TNodClass& cls, std::string_view title);
  // The Class and the Kind (1 read-only, 0 writable) an "R=" description gives the variable.
  void ApplyResourceDetails(TNodRessImportExport_& variable, int32_t type, std::string_view f5,
                            std::string_view f6);
  uint8_t Phase() const { return phase_; }

 private:
  uint8_t phase_ = 0;
  int32_t block_ = 0;
  int32_t trace_ = 1;
  int32_t cursor_ = -1;
  std::bitset<kCodes> seen_;
};

// Installs the client step machines and the sites' collection in the session's hooks.
void InstallDorixClient();
