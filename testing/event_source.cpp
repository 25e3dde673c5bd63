/*
 * Creates journal event sources, running the start stage here only when the parent's state has
 * already reached starting.
 */
#include "testing/event_source.h"

ORVO_NOD_CLASS_DEFINE(TTestEventSource, TNodFolder, NodInfoDefault(0, 0));

TTestEventSource* NewEventSource(TNod* parent, const std::string& name) {
  auto* source = dynamic_cast<TTestEventSource*>(TNod::Create(ClassTTestEventSource, name, parent));
  if (source != nullptr && parent != nullptr && parent->State() >= kNodStateStarting)
    source->RunStage(kNodStageStart);
  return source;
}
