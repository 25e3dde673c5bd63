// TNodAgentRTCPagerDTMF (class id 123): alerts a numeric pager service by telephone. The modem dials the
// service, waits (for the dial tone or a fixed pause), sends the message as DTMF tones and returns to
// command mode (the dial string ends with ";"): no data exchange. The message is the agent's identity, a
// code taken from the alarmed resource's title (the field after "#") and a status digit (the event kind);
// the transmission counts as done when that call ends.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "services/alarms/pstn_agent.h"

class TNodAgentRTCPagerDTMF : public TNodAgentTARTC {
 public:
  enum : int32_t { kIdentity = 14, kFormat = 15 };
  // Formats: 0 wait for the dial tone, 1 fixed wait, 2 fixed wait and the message without separators.
  enum : int8_t { kFormatDialTone = 0, kFormatFixed = 1, kFormatPlain = 2 };
  static constexpr uint32_t kClassId = 123;
  static constexpr size_t kPagerNumberMax = 20;
  static constexpr size_t kIdentityMax = 10;
  static constexpr size_t kMessageMax = 16;
  static constexpr size_t kCodeMax = 15;

  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  TATAction* CreateEventAction(TNodUser& user, TNodPropUserDiffArg& diff_arg,
                               const TJrnlEvent& event) override;
  bool NeedsRecipientAddress() const override { return true; }
  // The parameters tab: "Parameters" with the number, the identity and the mode.
  void WriteTabContent(THTMLBuffer& page) override;

  const std::string& Identity() const { return identity_; }
  int8_t Format() const { return format_; }
  // The message of an event: identity, code and status digit, "*"-separated except in format 2, cut to
  // 16 characters.
  std::string BuildMessage(const TJrnlEvent& event) const;
  // "T" + number + the format's separator + message + "#;", cut to 47 characters.
  std::string BuildDialString(std::string_view message) const;
  // The text of a format's choice: the mode text, ", ", "Format=" and the parts of the message.
  static std::string FormatChoiceText(int8_t format);

 protected:
  // Digits, "*", "#", "A".."D" and the dial modifiers ",", "@", "P", "T", "W"; lower case is dropped.
  std::string CleanPhoneNumber(std::string_view text) const override;

 private:
  std::string identity_;
  int8_t format_ = kFormatDialTone;
};

class TATActionRTCPagerDTMF : public TATActionTeleAlarmRTC {
 public:
  // The call record: dial-only (transport 3), call mode 13; cleared without a number, so that the call
  // step ends with 8.
  void GetCallParameters(TConnectionRecord& record) override;
  // Connected: flag 0 asked. The call is over: the message went, the event is marked sent.
  void OnConnectionEvent(int kind) override;
  // The data-call text, and " Mail:" + the message once a call was placed.
  std::string GetStatusText() override;

  int32_t EventId = 0;
  std::string Message;
};

ORVO_NOD_CLASS(TNodAgentRTCPagerDTMF);
