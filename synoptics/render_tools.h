// The render tools of the synoptic views: pieces of HTML and script that the synoptic pages and their
// actors write into the current page buffer, and the default answer every node gives to a node-bound
// actor's call.
//
// Purpose: with RenderActorTarget an installer binds a node-bound actor (synoptics/node_actor.h) to any
// variable or resource and picks one of fourteen display kinds (0..13, kActKind...); the target then draws
// itself with the control of that kind, takes the user's clicks and entries (calls 2 and 3), creates the
// parameters of that kind under the actor's Param node (call 6) and lists them on the actor's property
// window (call 8). RenderDateInput is the answer of date variables.
//
// Contract: every routine writes through CurrentPageBuffer (nothing without one) and keeps no state
// between calls. The answers are installed once in NodPageHooks (TNod::AnswerActorCall and
// TNodVarDate::AnswerActorCall call them); a class with an answer of its own overrides AnswerActorCall.
//
// Example:
//   actor->SetTarget(boiler_on);                // a Boolean variable
//   SetAsSmall(*actor->Param(), kActKindCheckBox);
//   actor->WriteOuterDiv(kActModeView, style);  // the check-box pair of roles 3 and 4
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kit/actor_call.h"

class TNod;

// Display kinds of node-bound actors.
enum : uint8_t {
  kActKindCheckBox = 0,
  kActKindIcon = 1,
  kActKindTextEntry = 2,
  kActKindBar = 3,
  kActKindTank = 4,
  kActKindDigitalEntry = 5,
  kActKindPushButton = 6,
  kActKindText = 7,
  kActKindLabelHyperText = 8,
  kActKindLabelText = 9,
  kActKindLabelTextEntry = 10,
  kActKindLabelDigitalEntry = 11,
  kActKindInfoIcon = 12,
  kActKindResourceGraph = 13,
  kActKindCount = 14,
};

// Input types of the entry kinds (parameter "InputType").
enum : uint8_t {
  kActInputPlain = 0,
  kActInputDate = 1,
  kActInputDuration = 2,
  kActInputColour = 3,
  kActInputPassword = 4,
};

// The Param value read as a signed byte: 0..13 as they are, anything else (255, the unset value) 0.
uint8_t ClampDisplayKind(uint8_t param_kind);
// The kinds recommended for a target of the value kind (1 Boolean, 2..6 numeric, 7..8 text; others none),
// as a set of bits (bit n = kind n); kind 13 only for a resource.
uint32_t RecommendedDisplayKinds(uint8_t value_kind, bool resource);

// ---- page pieces
void WritePositionedFrame(std::string_view url, int32_t z, int32_t top, int32_t left, int16_t width,
                          int16_t height);
void WriteBackgroundImage(std::string_view url, int32_t z, bool sized, int16_t height, int16_t width,
                          bool drop_target);
// A dotted box holding the text (escaped): the node-bound actor without a target.
void WriteDottedBox(std::string_view text);
void WriteMarkerLine(int32_t top, int32_t left, int32_t width, int32_t height);

// A bar or tank gauge: the percentages are 0..100.
struct TGaugeTable {
  int16_t Width = 0, Height = 0;
  bool Horizontal = false;
  bool OutOfRange = false;
  bool Tank = false;
  int32_t AlarmColour = -1, EmptyColour = -1, FillColour = -1, BorderColour = -1;
  int32_t Border = 0;
  int32_t ValuePct = 0, MinPct = 0, MaxPct = 0;
};
void WriteGaugeTable(const TGaugeTable& gauge);
// The display kind chooser: a select named by the Param node's path, submitting its form on change, kinds
// of `allowed` (bits) in the chooser's order, recommended ones black, the others grey.
void WriteDisplayKindSelect(TNod* param, uint32_t allowed, uint32_t recommended, bool with_graph);

// ---- the label around a control (the actor's LibAlign: 1 left, 2 top, 3 right, 4 bottom)
std::string ActorLabelText(const TActorCall& call, std::string_view value_text);
void OpenCallLabelTable(const TActorCall& call, int32_t role, std::string_view value_text);
void CloseCallLabelTable(const TActorCall& call, std::string_view value_text);

// ---- the answers
void RenderActorTarget(TNod& node, TActorCall& call);
void RenderDateInput(TNod& node, TActorCall& call);
