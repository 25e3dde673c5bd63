/*
 * Links a control into the current page buffer, if there is one, for its lifetime and gives it an
 * element id.
 */
#include "kit/html_control.h"

#include <cstdio>

#include "kit/page_buffer.h"

uint32_t ObjectIdentity(const void* object) {
  auto v = reinterpret_cast<uintptr_t>(object);
  return static_cast<uint32_t>(v ^ (static_cast<uint64_t>(v) >> 32));
}

THTMLControl::THTMLControl(TNod* node, TActorCall* call) : node_(node), call_(call) {
  int count = 0;
  if (CurrentPageBuffer != nullptr) {
    buffer_ = CurrentPageBuffer;
    buffer_->LinkControl(this);
    count = buffer_->ControlCount();
  }
  char id[40];
  std::snprintf(id, sizeof id, "HC%08X_%d", ObjectIdentity(node), count);
  // The prefix takes 11 characters, leaving four for the count.
  element_id_.assign(id, 0, 15);
}

THTMLControl::~THTMLControl() {
  if (buffer_ != nullptr) buffer_->UnlinkControl(this);
  buffer_ = nullptr;
}
