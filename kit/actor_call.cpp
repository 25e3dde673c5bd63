#include "kit/actor_call.h"

#include "kernel/conversions.h"
#include "kit/page_buffer.h"
#include "nodes/node.h"

std::string ActorElementId(const TActorCall& call, int32_t role) {
  return "C_" + IntToStrPad(role, 4) + IntToStrPad(call.ActorNumber, 4);
}

std::string ActorActionUrl(THTMLBuffer& page, const TActorCall& call, int32_t role) {
  page.SetParam("ITEM", ActorElementId(call, role));
  if (call.View == nullptr) return std::string();
  return page.NodeUrlWithParams(call.View, kActorViewPage, page.Query);
}

bool ActCallParamMissing(const TActorCall& call, int32_t property_id) {
  return call.Params == nullptr || call.Params->ChildById(property_id) == nullptr;
}
