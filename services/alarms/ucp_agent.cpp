/*
 * Gives a newly created agent node the EMI/UCP protocol number, once the base class has handled
 * the creation stage, so that nothing the base sets then can replace it.
 */
#include "services/alarms/ucp_agent.h"

#include "net/core/protocols.h"
#include "nodes/node_class.h"
#include "services/alarms/alarm_texts.h"
#include "services/alarms/modem_texts.h"

ORVO_NOD_CLASS_DEFINE(TNodATARTCMessEMI_UCP, TNodATARTCMess,
                      NodInfo(kKindBoolean, TNodATARTCMessEMI_UCP::kClassId, kPicAgentPage,
                              kTextUcpAgentClass));

void TNodATARTCMessEMI_UCP::HandleStage(uint8_t stage) {
  TNodATARTCMess::HandleStage(stage);
  if (stage == kNodStageCreate) SetProtocolNumber(kProtocolEmiUcp);
}
