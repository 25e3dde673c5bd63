// The alarm agents that reach their recipient by a telephone data call. TNodAgentTARTC calls one number (its
// `PhoneNumber`) with one protocol; its action TATActionTeleAlarmRTC fills the call record for the modem,
// waits for the protocol session (which finds the action by the id in the record and reads the user's
// events itself) to report the exchange on step flag 0 (1 connected, 2 running, 3 confirmed, 4 refused),
// and finishes once the line has been quiet for `DelayWDExch` seconds after the confirmation.
// TNodATARTCMess adds the message template of the agents that send the event as a text over the call.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "services/alarms/alarm_agent.h"
#include "services/alarms/modem_action.h"

class TNodAgentTARTC : public TNodAgentTeleAlarm {
 public:
  enum : int32_t { kPhoneNumber = 13 };
  static constexpr size_t kPhoneNumberMax = 31;

  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  // A TATActionTeleAlarmRTC for the user; the session on the call reads the events.
  TATAction* CreateEventAction(TNodUser& user, TNodPropUserDiffArg& diff_arg,
                               const TJrnlEvent& event) override;
  // The set holding the agent's protocol.
  TSet48 GetProtocolSet() const override;
  // The parameters tab gains "Parameters": the exchange watchdog and the telephone number.
  void WriteTabContent(THTMLBuffer& page) override;

  const std::string& PhoneNumber() const { return phone_; }
  uint8_t ProtocolNumber() const { return protocol_; }
  void SetProtocolNumber(uint8_t protocol) { protocol_ = protocol; }

 protected:
  // Rows a subclass adds at the end of the section "Parameters".
  virtual void WriteCallParameterRows(THTMLBuffer& page) { (void)page; }
  // What a written number keeps: the dial characters (a CR, ";" or quote could end the dial command),
  // cut to the field's length.
  virtual std::string CleanPhoneNumber(std::string_view text) const;

  std::string phone_;
  uint8_t protocol_ = 0;
};

class TATActionTeleAlarmRTC : public TATActionTeleAlarmData {
 public:
  // As TATAction's; the target is the user.
  void Create(TNodAgentTARTC* agent, TNod* diff_arg, TNod* user);

  // The agent's protocol, the own identity, call mode 2, kind Mono-Server, the agent's number, transport 0
  // and the action's id.
  void GetCallParameters(TConnectionRecord& record) override;
  void OnConnectionEvent(int kind) override;
  // Without a target: 7. Else the data-call step, then a retry of a retryable failure; when that ends the
  // action and the last connected call never started its exchange, 8.
  void ExecuteStep() override;
  // The data-call text and the step flags.
  std::string GetStatusText() override;
  // The `HyperText` of a message agent.
  bool RemoteMessageTemplate(std::string& text) const override;

 protected:
  TNodAgentTARTC* RtcAgent() const;
};

// The message agents over a data call: the event as a text from the `HyperText` template.
class TNodATARTCMess : public TNodAgentTARTC {
 public:
  enum : int32_t { kHyperText = 14 };
  enum : int32_t { kPageFormat = 4 };

  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  void WriteExtraTabs(THTMLBuffer& page) override;
  void WriteTabContent(THTMLBuffer& page) override;

  std::string MessageTemplate() const;
};

ORVO_NOD_CLASS(TNodAgentTARTC);
ORVO_NOD_CLASS(TNodATARTCMess);

// The first `n` characters of the event expanded with the template (the journal's tags); empty without a
// journal.
std::string ExpandAlarmMessage(const TJrnlEvent& event, std::string_view text, size_t n);
// The section of a message template's tab: the template's editor, its example, the tag help.
void WriteMessageTemplateSection(THTMLBuffer& page, int32_t title_id, int32_t template_child);
// The default template of the message agents: "^2", "<<^8>>", "Ress: ^4" and "Status: ^5" joined by the
// separator, with the table text of "Status" in the current language.
std::string DefaultMessageTemplate(std::string_view separator);
