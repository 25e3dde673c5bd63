#include "testing/loopback.h"

#include "net/connection.h"

extern const TNodClass ClassTUpNet = {"TUpNet", &ClassTNodNetIP, NodInfoDefault(1, 0),
                                      &NodNew<loopback::TUpNet>};

namespace loopback {

const TNodClass& TUpNet::Class() const {
  return ClassTUpNet;
}

void TUpNet::HandleStage(uint8_t stage) {
  TNodNet::HandleStage(stage);
  if (stage == kNodStageCreate) cnx_class_ = &ClassTNodConnexionTCP;
}

void TUpNet::ApplyRunState(bool run, uint8_t& status, uint8_t& error) {
  status = run ? kRunRun : kRunStop;
  error = 0;
  ++Applied;
}

}  // namespace loopback
