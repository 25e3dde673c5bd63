// TNodAgentTeleAlarmSMS (class id 117): sends each journal event to a user as one text message of at most
// 160 characters through a GSM modem network. It places no call: its action finds a modem that can take an
// SMS job now, hands the modem's driver the job and polls its result until it is sent, refused or 900 s
// have passed. A missing modem ends the attempt with 13 "Time-Out" (counted and retried).
#pragma once

#include <cstdint>
#include <string>

#include "kernel/net_text.h"
#include "services/alarms/alarm_agent.h"
#include "services/alarms/modem_action.h"

class TNodAgentTeleAlarmSMS : public TNodAgentTeleAlarm {
 public:
  enum : int32_t { kHyperText = 13 };
  enum : int32_t { kPageFormat = 4 };
  static constexpr uint32_t kClassId = 117;

  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  TATAction* CreateEventAction(TNodUser& user, TNodPropUserDiffArg& diff_arg,
                               const TJrnlEvent& event) override;
  bool NeedsRecipientAddress() const override { return true; }
  void WriteExtraTabs(THTMLBuffer& page) override;
  void WriteTabContent(THTMLBuffer& page) override;

  std::string MessageTemplate() const;
};

class TATActionTeleAlarmSMS : public TATActionTeleModem {
 public:
  // How long a queued job may stay pending (s).
  static constexpr int32_t kSmsDeadline = 900;

  // Withdraws the job and stops listening to the modem.
  ~TATActionTeleAlarmSMS() override;

  // The job: the argument's Param as number (empty: 8 "Address ?"), the event expanded with the template
  // and cut to 160 characters.
  void Create(TNodAgentTeleAlarmSMS* agent, const TJrnlEvent& event, TNodPropUserDiffArg* diff_arg,
              TNodUser* user);
  // The modem exists, can take a job now and belongs to the set when one is given.
  bool IsModemUsable(TNodNetU* modem, TNod* modem_set) override;
  void ExecuteStep() override;
  // The base text, " send SMS to " + number, a CR and the message.
  std::string GetStatusText() override;

  const TSmsRecord& Record() const { return record_; }
  int32_t EventId() const { return event_id_; }
  int32_t Ticket() const { return ticket_; }

 private:
  // The job is cancelled on the modem that holds it; the action keeps listening to it.
  void WithdrawJob();
  void StepFindModem();
  void StepFollowJob();
  void Conclude(uint8_t outcome);

  int32_t event_id_ = 0;
  TSmsRecord record_;
  int32_t sms_deadline_ = 0;  // uptime
  int32_t ticket_ = 0;
};

ORVO_NOD_CLASS(TNodAgentTeleAlarmSMS);
