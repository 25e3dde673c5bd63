// The IP connection of a modem network: it opens in steps so that a call can come up first. A destination
// host name is resolved through the name cache (60 s at most); the network then dials on demand and, while
// PPP brings the link up, the connection waits and opens again once the link carries IP. A DNS connection
// asks the server the provider named over PPP.
#pragma once

#include <cstdint>

#include "net/core/connection.h"

class TNodConnexionTCPNetU : public TNodConnexionTCP {
 public:
  // Seconds a destination name may take to resolve.
  static constexpr int32_t kNameWaitSecs = 60;

  const TNodClass& Class() const override;
  bool GetRecord(TConnectionRecord& out) override;
  void Open() override;

  uint8_t OpenStep() const { return step_; }

 private:
  // The step's answer: 2 "Wait" or the network's answer.
  uint8_t RunStep();
  uint8_t OpenOnNetwork(uint32_t address);

  uint8_t step_ = 0;
  int32_t name_deadline_ = 0;
};

ORVO_NOD_CLASS(TNodConnexionTCPNetU);
