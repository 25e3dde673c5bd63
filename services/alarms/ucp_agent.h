// TNodATARTCMessEMI_UCP (class id 121): sends a user's next journal event as a short message to an SMS
// centre that speaks EMI/UCP (protocol 26, net/ucp) over a modem call to the centre's number. Each user link
// carries the recipient's mobile number; one call carries one message.
#pragma once

#include <cstdint>

#include "services/alarms/pstn_agent.h"

class TNodATARTCMessEMI_UCP : public TNodATARTCMess {
 public:
  static constexpr uint32_t kClassId = 121;

  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  bool NeedsRecipientAddress() const override { return true; }
};

ORVO_NOD_CLASS(TNodATARTCMessEMI_UCP);
