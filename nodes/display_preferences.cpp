/*
 * Holds the system preferences as a property node with five declared children. The work area size
 * and the graph kind live in file-level variables that outlast the node, and the value methods
 * reach them by child id. Setting a different graph kind stores it and calls ChildChanged;
 * NodeChanged hands the kind to the menu hook when it is told of that child.
 */
#include "nodes/display_preferences.h"

#include <algorithm>

#include "kernel/zod.h"
#include "nodes/properties.h"
#include "nodes/values.h"

extern const TNodClass ClassTNodSystemPreferences = {"TNodSystemPreferences", &ClassTNodProperty,
                                                     NodInfoDefault(0, 0), &NodNew<TNodSystemPreferences>};
const TNodClass& TNodSystemPreferences::Class() const {
  return ClassTNodSystemPreferences;
}

void (*GraphMenuUpdateHook)(uint8_t graph_kind) = nullptr;
bool (*NumberTracesFromLabelsHook)(std::string& report) = nullptr;

namespace {

TNodSystemPreferences* g_preferences = nullptr;
uint8_t g_graphKind = 0;
uint8_t g_workAreaSize = 0;

constexpr uint8_t kDeclared = 0xB7;

}  // namespace

TNodSystemPreferences* SystemPreferences() {
  return g_preferences;
}

uint8_t GraphKind() {
  return g_graphKind;
}

uint8_t WorkAreaSize() {
  return g_workAreaSize;
}

// The default is mapped only here, on reading; GraphKind still returns the stored choice.
uint8_t EffectiveGraphKind() {
  return g_graphKind == kGraphDefault ? static_cast<uint8_t>(kGraphHtml5) : g_graphKind;
}

TNodSystemPreferences::~TNodSystemPreferences() {
  // A node created later may have taken the pointer over, and destroying the older one must then
  // leave it alone.
  if (g_preferences == this) g_preferences = nullptr;
}

void TNodSystemPreferences::HandleStage(uint8_t stage) {
  TNodProperty::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  g_preferences = this;
  if (TNod* port = DeclareProperty(kPrefDefZOPPort, ClassTNodPropLong, kDeclared, 0)) SetAsLong(*port, 81);
  if (TNod* delay = DeclareProperty(kPrefDOTestDelay, ClassTNodPropLong, kDeclared, 0))
    SetAsLong(*delay, 300);
  DeclareProperty(kPrefScSize, ClassTNodPropVirtualShort, kDeclared, 0);
  DeclareProperty(kPrefPing, ClassTNodPropBoolean, kDeclared, 0);
  DeclareProperty(kPrefGraph, ClassTNodPropVirtualShort, kDeclared, 0);
}

std::string TNodSystemPreferences::GetChildName(int32_t id) const {
  switch (id) {
    case kPrefDefZOPPort:
      return "DefZOPPort";
    case kPrefDOTestDelay:
      return "DOTestDelay";
    case kPrefScSize:
      return "ScSize";
    case kPrefPing:
      return "Ping";
    case kPrefGraph:
      return "Graph";
    default:
      return TNodProperty::GetChildName(id);
  }
}

bool TNodSystemPreferences::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kPrefScSize:
      ValueFromShort(value, g_workAreaSize);
      return true;
    case kPrefGraph:
      ValueFromShort(value, g_graphKind);
      return true;
    default:
      return TNodProperty::GetChildValue(id, value);
  }
}

bool TNodSystemPreferences::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kPrefScSize:
      // Clamping comes before the narrowing: 300 becomes 3, where a bare cast to 8 bits would give
      // 44.
      g_workAreaSize = static_cast<uint8_t>(std::clamp(ValueAsLong(value), 0, 3));
      return true;
    case kPrefGraph: {
      uint8_t kind = static_cast<uint8_t>(std::clamp(ValueAsLong(value), 0, 4));
      if (kind != g_graphKind) {
        // Stored before ChildChanged so that code reacting to the change reads the new kind; an
        // equal value raises nothing.
        g_graphKind = kind;
        ChildChanged(kPrefGraph);
      }
      return true;
    }
    default:
      return TNodProperty::SetChildValue(id, value);
  }
}

void TNodSystemPreferences::NodeChanged(TNod* node) {
  if (node != nullptr && node->Parent() == this) {
    if (node->Id() == kPrefDOTestDelay) {
      // Raises 0 or a negative delay to 1. Should this write come back here as a change, the value
      // is no longer below 1 and the chain ends.
      if (GetAsLong(*node) < 1) SetAsLong(*node, 1);
      return;
    }
    if (node->Id() == kPrefGraph) {
      if (GraphMenuUpdateHook != nullptr) GraphMenuUpdateHook(g_graphKind);
      return;
    }
  }
  TNodProperty::NodeChanged(node);
}

// Answers false while the child does not exist, so callers need no check of their own.
bool TNodSystemPreferences::Ping() {
  TNod* ping = ChildById(kPrefPing);
  return ping != nullptr && GetAsBoolean(*ping);
}

void TNodSystemPreferences::WritePage() {
  TNodProperty::WritePage();
}
