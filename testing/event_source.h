// A node that posts journal events as a resource does: it keeps its current event id and can stand for a
// protocol site with a title.
#pragma once

#include <cstdint>
#include <string>

#include "nodes/journal_event.h"
#include "nodes/named.h"

class TTestEventSource : public TNodFolder, public TJrnlSource {
 public:
  const TNodClass& Class() const override;
  int32_t CurrentEventId() const override { return EventId; }
  void SetCurrentEventId(int32_t id) override { EventId = id; }
  bool IsEventSite() const override { return Site; }
  std::string EventSiteTitle() const override { return Title; }

  int32_t EventId = 0;
  bool Site = false;
  std::string Title;
};

ORVO_NOD_CLASS(TTestEventSource);

// Makes a started event source named `name` under the parent.
TTestEventSource* NewEventSource(TNod* parent, const std::string& name);
