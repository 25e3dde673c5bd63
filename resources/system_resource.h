// TNodRessSystem: the common base of the resources that watch the system itself (its agents, its journal
// printer ...). It only gives its kinds their catalogue category, "System".
#pragma once

#include "resources/resource.h"

constexpr uint32_t kTextSystemCategory = 975120;  // "Système" / "System"

class TNodRessSystem : public TNodRess {
 public:
  const TNodClass& Class() const override;
  void GetKindRecord(TKindRecord& record) override;
};

ORVO_NOD_CLASS(TNodRessSystem);
