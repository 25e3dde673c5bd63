/*
 * A network node with no medium to bring up, so its run state follows the request at once.
 */
#include "testing/loopback.h"

#include "net/core/connection.h"

namespace loopback {

ORVO_NOD_CLASS_DEFINE(TUpNet, TNodNetIP, NodInfoDefault(1, 0));

void TUpNet::HandleStage(uint8_t stage) {
  TNodNet::HandleStage(stage);
  if (stage == kNodStageCreate) cnx_class_ = &ClassTNodConnexionTCP;
}

// Repeated calls with the same `run` are counted too.
void TUpNet::ApplyRunState(bool run, uint8_t& status, uint8_t& error) {
  status = run ? kRunRun : kRunStop;
  error = 0;
  ++Applied;
}

}  // namespace loopback
