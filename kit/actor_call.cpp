/*
 * Builds and parses the element ids that tie a page element to an actor and a role, and holds
 * small helpers that read an actor-call record.
 */
#include "kit/actor_call.h"

#include "kernel/conversions.h"
#include "kit/page_buffer.h"
#include "nodes/node.h"

std::string ActorElementId(int32_t role, int32_t number) {
  return "C_" + IntToStrPad(role, 4) + IntToZeroFilled(number, 4);
}

std::string ActorElementId(const TActorCall& call, int32_t role) {
  return ActorElementId(role, call.ActorNumber);
}

// Leaves role and number untouched on failure. The length limit allows five number digits, so the
// sum cannot overflow before the range test: "C_000312345" gives 3 and 12345, while "C_000370000"
// fails.
bool ParseActorElementId(std::string_view id, int32_t& role, int32_t& number) {
  if (id.size() < 10 || id.size() > 11 || (id[0] != 'C' && id[0] != 'c') || id[1] != '_') return false;
  int32_t values[2] = {0, 0};
  for (size_t i = 2; i < id.size(); ++i) {
    if (id[i] < '0' || id[i] > '9') return false;
    int32_t& v = values[i < 6 ? 0 : 1];
    v = v * 10 + (id[i] - '0');
  }
  if (values[1] > 0xFFFF) return false;
  role = values[0];
  number = values[1];
  return true;
}

std::string ActorActionUrl(THTMLBuffer& page, const TActorCall& call, int32_t role) {
  page.SetParam("ITEM", ActorElementId(call, role));
  if (call.View == nullptr) return std::string();
  return page.NodeUrlWithParams(call.View, kActorViewPage, page.Query);
}

bool ActCallParamMissing(const TActorCall& call, int32_t property_id) {
  return call.Params == nullptr || call.Params->ChildById(property_id) == nullptr;
}

uint8_t ActCallSizeMode(const TActorCall& call) {
  return call.AnswerByte == kActSizeUnset ? 1 : call.AnswerByte;
}
