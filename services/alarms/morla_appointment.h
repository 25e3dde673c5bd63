// The appointment of an appointment-based station (TNodRessIEMorlaAppointment, class 668, child "Appoint" of
// the station's site): the exchange point between the appointment agent (services/alarms/morla_agent.h)
// and the station. It keeps seven appointment records, shown on its output pins: "Schedule" (the agreed
// appointment), "ToMake" (the one waiting to be sent) and "APT0".."APT4" (the station's own list, read
// back). The station takes "ToMake" with the ZOP export of ":Appoint.Cmd" during its call (or the agent
// sends it by SMS); that acknowledgement makes it the agreed one and counts a kept appointment when the call
// came within 300 s of the previous agreed time. The agent marks an appointment lost when its slot passed.
// Its raw state is on while the appointment cycle is broken.
//
// MorlaAppointment is one record; its text form separates the fields with ";": date (yyyymmddhhmmss, UTC),
// priority, duration (two digits), label, phone, status, and with the tail "SMS" or nothing and the update
// date.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "resources/points/import_export.h"

struct MorlaAppointment {
  static constexpr size_t kLabelMax = 20;
  static constexpr size_t kPhoneMax = 15;
  static constexpr size_t kTextMax = 127;
  int32_t Date = 0;  // seconds since 2000 UTC; 0: empty record
  uint8_t Priority = 0;
  uint8_t Duration = 0;
  std::string Label;
  std::string Phone;
  uint8_t Status = 0;
  bool SMS = false;
  int32_t Updating = 0;

  bool Empty() const { return Date == 0; }
};

// The text form; empty for an empty record; at most 127 characters.
std::string FormatAppointment(const MorlaAppointment& record, bool with_tail);
// A text read back into a record; an empty or unreadable date gives an empty record. Without the tail the
// update date is `time`, or now when `time` is 0.
MorlaAppointment ParseAppointment(std::string_view text, int32_t time, bool with_tail);
// "00:---", "01:" + "Rendez-vous enregistré" ...: the status code on two digits and its text.
std::string AppointmentStatusText(uint8_t status);

class TNodRessIEMorlaAppointment : public TNodRessImportExport_ {
 public:
  enum : int32_t {
    kEventOnAck = 46,
    kEventOnLost = 47,
    kCptAck = 48,
    kCptLost = 49,
    kHold = 50,
    kSchedule = 51,
    kToMake = 52,
    kAPT0 = 53,  // APT0..APT4: 53..57
    kAPT4 = 57,
  };
  // The records, by pin id - kSchedule.
  enum : int { kRecordSchedule = 0, kRecordToMake = 1, kRecordCount = 7 };
  // An acknowledgement within this many seconds of the agreed time counts a kept appointment.
  static constexpr int32_t kAckWindow = 300;
  // Appointments lie less than 40 days ahead.
  static constexpr int32_t kAheadMax = 3456000;
  // Statuses the agent writes and the acknowledgement sets.
  static constexpr uint8_t kStatusRecorded = 1;
  static constexpr uint8_t kStatusToTake = 6;
  // Page commands and services: the reset of the appointments, the state tab and the statistics tab.
  enum : int32_t { kCommandReset = 39 };

  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  std::string GetLabel() const override;
  void Process() override;
  std::string GetStateText() override;
  std::string GetShortStatus() override;
  void GetPopupSize(int32_t& width, int32_t& height) override;

  // ---- the exchange with the station
  void NewImportRequest() override;
  bool ImportBoolean(bool value, uint16_t number) override;
  bool ImportBLOB(int32_t value, uint16_t number) override;
  bool ImportDouble(double value, uint16_t number) override;
  bool ImportString(std::string_view text, uint16_t number) override;
  std::string GetAddressText() override;
  bool GetExportValue(TZODValue& record, uint16_t& number, std::string& address) override;
  std::string GetExportAddressText() override;
  std::string GetExportValueText() override;
  bool ExportDone(uint16_t number) override;

  // ---- pages (morla_appointment_pages.cpp)
  void AddPageTabs(THTMLBuffer& page, int32_t service) override;
  void WritePageBody(THTMLBuffer& page, int32_t service) override;
  void WriteTabToolbar(THTMLBuffer& page, int32_t service) override;
  bool ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                      std::string_view value) override;
  void WriteEventSettings(THTMLBuffer& page, int32_t service, bool editable) override;
  void WriteSmallScreenFields(THTMLBuffer& page) override;

  // ---- operations of the agent
  // "ToMake" := the appointment; refused (nothing changes) for no date, a date not ahead or 40 days or more
  // ahead, an empty label or while "Hold" is on.
  bool ProgramAppointment(int32_t date, uint8_t priority, bool by_sms, std::string_view phone,
                          std::string_view label, uint8_t duration);
  void MarkLost();
  void ResetAppointments();
  void UpdateCycleBroken();

  const MorlaAppointment& Record(int index) const { return records_[static_cast<size_t>(index)]; }
  const MorlaAppointment& Schedule() const { return records_[kRecordSchedule]; }
  const MorlaAppointment& ToMake() const { return records_[kRecordToMake]; }
  uint32_t CptAck() const { return cpt_ack_; }
  uint32_t CptLost() const { return cpt_lost_; }
  bool CycleBroken() const { return cycle_broken_; }
  bool Hold();
  int32_t ImportStep() const { return import_step_; }

 private:
  void SetRecord(int index, const MorlaAppointment& record, bool notify);
  void CountInto(uint32_t& counter, int32_t id);
  void JournalAppointment(uint32_t text_id);
  void WriteStatusTable(THTMLBuffer& page);
  void WriteRecordRow(THTMLBuffer& page, int32_t pin_id);

  std::array<MorlaAppointment, kRecordCount> records_{};
  bool event_on_ack_ = false;
  bool event_on_lost_ = false;
  uint32_t cpt_ack_ = 0;
  uint32_t cpt_lost_ = 0;
  int32_t import_step_ = 0;
  bool cycle_broken_ = false;
};

ORVO_NOD_CLASS(TNodRessIEMorlaAppointment);
