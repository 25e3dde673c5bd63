// TNodRessTelegestion: a resource that mirrors the status of one agent, so that an agent in error raises an
// ordinary resource alarm ("When agent in error") and its journal event (a pulse, on appearance only). The
// class is abstract: each concrete class names the agent class it accepts, and a link to an agent of
// another class counts as no agent.
#pragma once

#include <cstdint>
#include <string>

#include "resources/system_resource.h"

class TNodAgentTelegestion;

class TNodRessTelegestion : public TNodRessSystem {
 public:
  enum : int32_t { kAgent = 35, kStatus = 36 };
  // The page code of the parameters tab.
  enum : int32_t { kServiceParameters = 13 };

  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void Process() override;
  void AddPageTabs(THTMLBuffer& page, int32_t service) override;
  void WritePageBody(THTMLBuffer& page, int32_t service) override;
  std::string GetStateText() override;
  void GetKindRecord(TKindRecord& record) override;

  // The linked agent when it is of the accepted class, else nullptr.
  TNodAgentTelegestion* Agent() const;
  uint8_t Status() const { return status_; }

 protected:
  // The class of the agents the resource supervises.
  virtual const TNodClass& AcceptedAgentClass() const = 0;

 private:
  uint8_t status_ = 0;
};

ORVO_NOD_CLASS(TNodRessTelegestion);
