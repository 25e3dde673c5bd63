// TNodATARTCMessTAP (class id 119, "Media Type -> TAP"): a PSTN message agent whose call speaks protocol 25
// (net/tap/session.h) to a paging centre: the session on the call logs in with the agent's password
// (`PSW`), sends each pending event of the user as one message block to the pager of the user link, and
// hangs up. `Parity` off sends seven data bits with even parity, on sends bytes as they are.
#pragma once

#include <cstdint>
#include <string>

#include "net/tap/session.h"
#include "services/alarms/pstn_agent.h"

class TNodATARTCMessTAP : public TNodATARTCMess {
 public:
  enum : int32_t { kParity = kTapSettingEightBits, kPSW = 16 };
  static constexpr uint32_t kClassId = 119;
  static constexpr size_t kPasswordMax = 31;

  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  // The password reads blank except into the saved file; a blank write keeps it.
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  bool NeedsRecipientAddress() const override { return true; }
  TATAction* CreateEventAction(TNodUser& user, TNodPropUserDiffArg& diff_arg,
                               const TJrnlEvent& event) override;

  const std::string& Password() const { return password_; }

 protected:
  // "8 Bits Parity" and the password (a blank password field) after the telephone number.
  void WriteCallParameterRows(THTMLBuffer& page) override;

 private:
  std::string password_;
};

// The call of the TAP agent: the PSTN call, and the agent's password for its session's login.
class TATActionTeleAlarmTAP : public TATActionTeleAlarmRTC {
 public:
  std::string RemoteAgentPassword() const override;
};

ORVO_NOD_CLASS(TNodATARTCMessTAP);
