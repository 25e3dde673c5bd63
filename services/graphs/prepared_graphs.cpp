/*
 * Stores, edits and draws saved trend graphs: a graph node holds the display settings and its
 * child track nodes say what is drawn. Settings live in member fields, except the trace path,
 * which is an alias child, and are reached by child id; each class answers its own ids and passes
 * the rest to its base. A request enters WritePage, where list commands run first, then posted
 * fields and actions, and the page is written last from the updated state. A track opened with the
 * track code hands over to its parent's WritePage. DrawPreparedGraph turns the tracks into
 * records, in child order, and renders them.
 */
#include "services/graphs/prepared_graphs.h"

#include <algorithm>
#include <string>

#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/escaping.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kernel/zod.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "kit/picking.h"
#include "nodes/aliases.h"
#include "nodes/paths.h"
#include "nodes/persistence.h"
#include "nodes/values.h"
#include "services/graphs/graph_control.h"
#include "services/graphs/graph_folder.h"
#include "services/histories/trace.h"
#include "services/histories/trace_blocks.h"

namespace {

// Texts of the prepared graph pages (assets/texts/services/graphs.txt).
enum : int32_t {
  kTextTrackTrace = 300577,
  kTextTrackSeuil = 300448,
  kTextTrackGrid = 300526,
  kTextScale = 300010,
  kTextFontSize = 300122,
  kTextAutoRefresh = 70882,
  kTextTrackItems = 6476,
  kTextViewGraph = 11881,
  kTextBackground = 71188,
  kTextUnit = 12227,
  kTextColor = 14514,
  kTextThickness = 300356,
  kTextMaximum = 14404,
  kTextMinimum = 14435,
  kTextThreshold = 13975,
  kTextStep = 44021,
  kTextTimeOffset = 300622,
  kTextGraphRepresentation = 5282,
  kTextDigital = 9867,
  kTextAnalogue = 9902,
  kTextAddTrace = 300704,
  kTextAddThreshold = 300779,
  kTextAddGrid = 300850,
};
enum : int32_t { kPicPrep = 977104, kPicTrack = 977105 };
// The period kinds 0..7 as the scale list names them.
constexpr int32_t kPrepScaleTexts[kGrphKindMax + 1] = {1060, 299781, 1130, 299856, 1200, 1261, 1354, 1384};

// Longest unit and color texts a track keeps; SetChildValue passes them to StoreChildTruncated. A
// color such as "#000000" takes 7 of the 15 characters.
constexpr size_t kPrepTrackUnitMax = 15;
constexpr size_t kPrepTrackColorMax = 15;
// Upper bound for a stored render kind. It is wider than the two drawings offered on the page, and
// TrackKind draws every value but kGrphTrackSteps as a line.
constexpr int8_t kPrepRenderKindMax = 6;
constexpr int16_t kPrepInputSize = 30;
constexpr int16_t kPrepNumberSize = 10;

// Gives the name base from the class alone, because AddTrack needs the name before a track exists
// to ask NameBase(). The texts must stay equal to the NameBase() overrides, which DuplicateTrack
// uses; a class not tested here gets the history base.
const char* PrepTrackNameBase(const TNodClass& cls) {
  if (&cls == &ClassTNodGrphTrackSeuil) return "TRKS";
  if (&cls == &ClassTNodGrphTrackGrid) return "TRKG";
  return "TRKT";
}

// A label row holding a text input of a node (its value in the input, named by its path).
void PrepInputRow(THTMLBuffer& p, int32_t label, TNod* node, int16_t size, std::string_view unit) {
  // ChildById may find no node; the row is then left out instead of being written without an
  // input.
  if (node == nullptr) return;
  p.WriteLabelTextInputRow(GetText(label), size, false, p.WritePermission, node, unit, "", "", false, "");
}

}  // namespace

ORVO_NOD_CLASS_DEFINE(TNodGrphPrep, TNodVarSmall, NodInfo(kKindSmall, 432, kPicPrep, kTextGraphCustom));
// This class and TNodGrphTrackValued leave NameBase and TrackKind pure virtual, so neither can be
// instantiated. They exist as shared bases, and ClassTNodGrphTrack is the class by which the list
// and its commands pick out tracks among the other children.
ORVO_NOD_CLASS_DEFINE(TNodGrphTrack, TNodVarString, NodInfoDefault(kKindString, 0), nullptr);
ORVO_NOD_CLASS_DEFINE(TNodGrphTrackValued, TNodGrphTrack, NodInfoDefault(kKindString, 0), nullptr);
ORVO_NOD_CLASS_DEFINE(TNodGrphTrackTrace, TNodGrphTrack,
                      NodInfo(kKindString, 434, kPicTrack, kTextTrackTrace));
ORVO_NOD_CLASS_DEFINE(TNodGrphTrackSeuil, TNodGrphTrackValued,
                      NodInfo(kKindString, 435, kPicTrack, kTextTrackSeuil));
ORVO_NOD_CLASS_DEFINE(TNodGrphTrackGrid, TNodGrphTrackValued,
                      NodInfo(kKindString, 436, kPicTrack, kTextTrackGrid));

// ---- TNodGrphPrep

void TNodGrphPrep::HandleStage(uint8_t stage) {
  // The base runs its stage first; the properties are declared at the create stage and at no
  // other. Each declared id needs a matching case in GetChildName, GetChildValue and
  // SetChildValue, since the values are held in this object's fields.
  TNodVarSmall::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  DeclareProperty(kPrepLibelle, ClassTNodPropVirtualString, kNodDeclared, 0);
  DeclareProperty(kPrepBckColor, ClassTNodPropVirtualString, kNodDeclared, 0);
  DeclareProperty(kPrepStartTime, ClassTNodPropVirtualLong, kNodDeclared, 0);
  DeclareProperty(kPrepEchelle, ClassTNodPropVirtualLong, kNodDeclared, 0);
  DeclareProperty(kPrepFontSize, ClassTNodPropVirtualSmall, kNodDeclared, 0);
  DeclareProperty(kPrepRefresh, ClassTNodPropVirtualSmall, kNodDeclared, 0);
  // This property carries no state: it is declared as not saved, reads as 0, and SetChildValue
  // accepts a write without storing it.
  DeclareProperty(kPrepKind, ClassTNodPropVirtualSmall, kNodDeclaredValueNotSaved, 0);
}

std::string TNodGrphPrep::GetLabel() const {
  return libelle_.empty() ? GetName() : libelle_;
}

TNod* TNodGrphPrep::GetLinkedNode() const {
  // The label of a graph is a child property, so that child is the linked node; a track, whose own
  // text is its label, returns itself instead.
  return ChildById(kPrepLibelle);
}

void TNodGrphPrep::SetLibelle(std::string_view label) {
  TZODValue value;
  ValueFromStr(value, label);
  // Going through SetChildValue rather than assigning libelle_ applies the same length limit,
  // kPrepLibelleMax, as an edit by child id.
  SetChildValue(kPrepLibelle, value);
}

std::string TNodGrphPrep::GetChildName(int32_t id) const {
  switch (id) {
    case kPrepLibelle:
      return "Libelle";
    case kPrepBckColor:
      return "BckColor";
    case kPrepStartTime:
      return "StartTime";
    case kPrepEchelle:
      return "Echelle";
    case kPrepFontSize:
      return "FontSize";
    case kPrepRefresh:
      return "Refresh";
    case kPrepKind:
      return "Kind";
    default:
      return TNodVarSmall::GetChildName(id);
  }
}

bool TNodGrphPrep::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kPrepLibelle:
      ValueFromStr(value, libelle_);
      return true;
    case kPrepBckColor:
      ValueFromStr(value, bck_color_);
      return true;
    case kPrepStartTime:
      ValueFromLong(value, start_time_);
      return true;
    case kPrepEchelle:
      ValueFromLong(value, echelle_);
      return true;
    case kPrepFontSize:
      ValueFromSmall(value, font_size_);
      return true;
    case kPrepRefresh:
      ValueFromSmall(value, refresh_);
      return true;
    case kPrepKind:
      ValueFromSmall(value, 0);
      return true;
    default:
      return TNodVarSmall::GetChildValue(id, value);
  }
}

bool TNodGrphPrep::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kPrepLibelle:
      StoreChildTruncated(*this, id, value, libelle_, kPrepLibelleMax);
      return true;
    case kPrepBckColor:
      StoreChildTruncated(*this, id, value, bck_color_, kPrepColorMax);
      return true;
    case kPrepStartTime:
      StoreChildLong(*this, id, value, start_time_);
      return true;
    case kPrepEchelle:
      StoreChildLong(*this, id, value, echelle_);
      return true;
    case kPrepFontSize:
      StoreChildSmall(*this, id, value, font_size_);
      return true;
    case kPrepRefresh:
      StoreChildSmall(*this, id, value, refresh_);
      return true;
    case kPrepKind:
      // Returning true marks the id as handled, so the write ends here and does not reach the base
      // class.
      return true;
    default:
      return TNodVarSmall::SetChildValue(id, value);
  }
}

TNodGrphTrack* TNodGrphPrep::AddTrack(const TNodClass& cls) {
  // The name is built from the class and numbered by MakeNumberedName. The cast gives null both
  // when creation fails and when the class is not a track, and the caller then gets nullptr.
  auto* track =
      dynamic_cast<TNodGrphTrack*>(TNod::Create(cls, MakeNumberedName(PrepTrackNameBase(cls)), this));
  if (track == nullptr) return nullptr;
  // A track added to a running graph comes after the graph's own start, so it is started here. For
  // a history this is also when an unset render kind is taken from its trace block.
  if (State() == kNodStateRunning) track->RunStage(kNodStageStart);
  SetFlagged(*track, true);
  return track;
}

TNodGrphTrack* TNodGrphPrep::DuplicateTrack(TNodGrphTrack& track) {
  // A track of another graph is refused, since the copy is placed among this graph's children
  // beside the original.
  if (track.Parent() != this) return nullptr;
  // GetLabel falls back to the name, so a track labelled "Flow" gives "Flow+", while an unlabelled
  // TRKT2 gives "TRKT2+". Copying the copy adds another plus sign.
  const std::string label = track.GetLabel() + "+";
  auto* copy = dynamic_cast<TNodGrphTrack*>(Duplicate(&track, MakeNumberedName(track.NameBase())));
  if (copy == nullptr) return nullptr;
  // Child order is both the list order and the drawing order, so the copy is moved directly behind
  // its original.
  MoveAfter(copy, &track);
  SetAsText(*copy, label);
  return copy;
}

void TNodGrphPrep::WritePage() {
  THTMLBuffer* page = CurrentPageBuffer;
  if (page == nullptr) return;
  THTMLBuffer& p = *page;
  // Both conditions must hold: with a write level of 1 the user still needs level 3, and with a
  // write level of 4 the user needs 4. The result guards the list commands and the adding of
  // tracks.
  const bool editor = UserLevelAtLeast(3) && UserLevelAtLeast(GetWriteLevel());
  int32_t code = p.PageCode;
  // Runs a move, delete or duplicate when the page code is one of the four given. Once it reports
  // true, the code falls back to plain editing, so the page written below no longer carries the
  // command.
  if (ApplyGraphListCommand(p, *this, ClassTNodGrphTrack, code,
                            {kPrepPageUp, kPrepPageDown, kPrepPageDelete, kPrepPageDuplicate}, editor,
                            [](TNod& prep, TNod& track) {
                              static_cast<TNodGrphPrep&>(prep).DuplicateTrack(
                                  static_cast<TNodGrphTrack&>(track));
                            }))
    code = kPrepPageEdit;
  // The graph page returns before the posted actions are walked, so a request for it stores no
  // posted fields here.
  if (code == kPrepPageGraph) {
    WriteGraphPage(p);
    return;
  }
  TNodGrphTrack* selected = nullptr;
  if (code == kPrepPageTrack) {
    // A null result survives the cast and simply leaves the right side of the editing page empty.
    selected = static_cast<TNodGrphTrack*>(GraphItemChild(p, *this, ClassTNodGrphTrack));
  }
  // The posted input is handled before any output, so the rows and the track list written
  // afterwards show the new values and the new track.
  if (p.BeginPostedActions()) {
    std::string value;
    int posted = 0;
    // Walking the posted actions also stores the posted property fields.
    while (p.NextPostedAction(value, posted)) {
      // Maps the posted button to a track class; other action numbers give nullptr and add
      // nothing. The numbers are the ones WriteTrailer puts on its buttons.
      const TNodClass* added = posted == kPrepActionAddTrace       ? &ClassTNodGrphTrackTrace
                               : posted == kPrepActionAddThreshold ? &ClassTNodGrphTrackSeuil
                               : posted == kPrepActionAddGrid      ? &ClassTNodGrphTrackGrid
                                                                   : nullptr;
      // The right is tested again here, because a posted action number does not prove that the
      // buttons were shown to this user.
      if (added != nullptr && editor) {
        selected = AddTrack(*added);
        if (selected != nullptr) {
          code = kPrepPageTrack;
          // ITEM must name the new track along with the switch to the track code; otherwise it
          // could still name the track selected before.
          p.SetParam("ITEM", selected->GetPath());
        }
      }
      // The redirect replaces the page, so the method returns without writing anything more.
      if (posted == kPrepActionBack && Parent() != nullptr) {
        p.RedirectToNode(Parent(), kGraphPageEdit, "");
        return;
      }
    }
  }
  // WriteEditPage reads the page code back from the buffer for its form, so the final code has to
  // be stored before the call.
  p.PageCode = code;
  WriteEditPage(p, selected);
}

// Writes a two-column table: the graph's settings and track list on the left, the rows of the
// selected track on the right. Without a selection the right cell stays empty.
void TNodGrphPrep::WriteEditPage(THTMLBuffer& p, TNodGrphTrack* selected) {
  auto* grid = new THTMLGridGrphTrack(this, UserLevelAtLeast(3));  // owned by the page
  p.Clear(false);
  p.MarkGridPresent();
  grid->Prepare();
  p.AddHeaderButton(
      kPicGraph, GetText(kTextViewGraph),
      p.BuildPopupScript(this, kPrepPageGraph, "", GetName(), kPrepWindowWidth, kPrepWindowHeight, true));
  p.BeginHeaderForm(GetText(kTextGraphCustom) + " \"" + GetLabel() + "\"", static_cast<int32_t>(GetIconPos()),
                    this, p.PageCode, HeaderButtons({kActionEnable, kActionBack}), true);
  p.Write("<table width=\"100%\" border=\"0\"><tr><td style=\"vertical-align:top;\" width=\"55%\">");
  p.BeginTableRightCol(180, 23);
  PrepInputRow(p, kTextLegend, ChildById(kPrepLibelle), kPrepInputSize, "");
  p.WriteChildColorRowById(kPrepBckColor, kTextBackground, true, true, 0, true);
  // The select is named by the path of the scale property and its option values are the period
  // kinds themselves. With the default echelle_ of 3 the fourth text is preselected; a stored
  // value outside the range preselects none.
  if (TNod* scale = ChildById(kPrepEchelle)) {
    p.BeginLabelRow(GetText(kTextScale));
    p.BeginSelect(1, 0, scale->GetPath(), false, "", !p.WritePermission);
    for (int k = 0; k <= kGrphKindMax; ++k)
      p.AddOption(std::to_string(k), GetText(kPrepScaleTexts[k]), k == echelle_, "");
    p.EndSelect();
    p.EndLabelRow();
  }
  PrepInputRow(p, kTextFontSize, ChildById(kPrepFontSize), kPrepNumberSize, "");
  PrepInputRow(p, kTextAutoRefresh, ChildById(kPrepRefresh), kPrepNumberSize, "");
  p.WriteSubtitleRowById(kTextTrackItems);
  p.Write("<tr><td colspan=\"2\">");
  grid->Render();
  p.Write("</td></tr>");
  p.EndTable();
  p.Write("</td><td style=\"vertical-align:top;\">");
  if (selected != nullptr) {
    p.BeginTableRightCol(180, 23);
    p.WriteSubtitleRow(selected->GetLabel());
    // Some rows of a track name their child by id alone, so the page's current node must be the
    // track while they are written. The ids overlap: 3 is the color of a track but the start time
    // of a graph. The former node is put back afterwards.
    TNod* saved = p.CurrentNode;
    p.CurrentNode = selected;
    selected->WriteOwnRows(p);
    p.CurrentNode = saved;
    p.EndTable();
  }
  p.Write("</td></tr></table>");
}

// Writes the viewing page: title, optional reload script and refresh period, then the drawing
// inside a box that the last write closes.
void TNodGrphPrep::WriteGraphPage(THTMLBuffer& p) {
  p.Clear(false);
  const std::string title = GetText(kTextGraphCustom) + " \"" + GetLabel() + "\"";
  p.BeginPage(title, 0, false, 3);
  // Sized to the window once: the reload carries the size, so it does not reload again.
  if (!p.HasParam(kGrWidth))
    p.AddLoadScriptLine(GraphPageSizeScript(NodePageUrl(this, kPrepPageGraph) + "?"));
  p.BeginHeaderForm(title, static_cast<int32_t>(GetIconPos()), this, kPrepPageGraph, 0, false);
  // The test keeps 0 and negative values out of the unsigned period: -1 would convert to 65535. In
  // those cases the page's period is left as it was.
  if (refresh_ > 0) p.RefreshPeriod = static_cast<uint16_t>(refresh_);
  p.Write(kGraphPageBox);
  // The graph is both the node holding the drawing and the graph drawn, and no synoptic actor is
  // involved. Legend and footer are both switched on.
  DrawPreparedGraph(this, nullptr, this, kPrepGraphWidth, kPrepGraphHeight, true, true);
  p.Write("</div>");
}

// ---- TNodGrphTrack

void TNodGrphTrack::HandleStage(uint8_t stage) {
  // Declares the properties shared by all tracks, ids 1 to 5; the derived classes continue from 6.
  TNodVarString::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  DeclareProperty(kTrackUnit, ClassTNodPropVirtualString, kNodDeclared, 0);
  DeclareProperty(kTrackThickness, ClassTNodPropVirtualLong, kNodDeclared, 0);
  DeclareProperty(kTrackColor, ClassTNodPropVirtualString, kNodDeclared, 0);
  DeclareProperty(kTrackMaximum, ClassTNodPropVirtualDouble, kNodDeclared, 0);
  DeclareProperty(kTrackMinimum, ClassTNodPropVirtualDouble, kNodDeclared, 0);
}

std::string TNodGrphTrack::GetLabel() const {
  // Value() here is the text of the node. TNodGrphTrackValued declares a Value() returning a
  // number, but this method is compiled against the string base, so thresholds and grids get their
  // label text too.
  return Value().empty() ? GetName() : std::string(Value());
}

TNod* TNodGrphTrack::GetLinkedNode() const {
  // The track's own text is its label, so it links to itself; the cast is needed because the
  // method is const and returns a non-const node.
  return const_cast<TNodGrphTrack*>(this);
}

std::string TNodGrphTrack::GetChildName(int32_t id) const {
  switch (id) {
    case kTrackUnit:
      return "Unit";
    case kTrackThickness:
      return "Thickness";
    case kTrackColor:
      return "Color";
    case kTrackMaximum:
      return "Maximum";
    case kTrackMinimum:
      return "Minimum";
    default:
      return TNodVarString::GetChildName(id);
  }
}

bool TNodGrphTrack::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kTrackUnit:
      ValueFromStr(value, unit_);
      return true;
    case kTrackThickness:
      ValueFromLong(value, thickness_);
      return true;
    case kTrackColor:
      ValueFromStr(value, color_);
      return true;
    case kTrackMaximum:
      ValueFromDouble(value, maximum_);
      return true;
    case kTrackMinimum:
      ValueFromDouble(value, minimum_);
      return true;
    default:
      return TNodVarString::GetChildValue(id, value);
  }
}

bool TNodGrphTrack::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kTrackUnit:
      StoreChildTruncated(*this, id, value, unit_, kPrepTrackUnitMax);
      return true;
    case kTrackThickness:
      StoreChildLong(*this, id, value, thickness_);
      return true;
    case kTrackColor:
      StoreChildTruncated(*this, id, value, color_, kPrepTrackColorMax);
      return true;
    case kTrackMaximum:
      StoreChildDouble(*this, id, value, maximum_);
      return true;
    case kTrackMinimum:
      StoreChildDouble(*this, id, value, minimum_);
      return true;
    default:
      return TNodVarString::SetChildValue(id, value);
  }
}

void TNodGrphTrack::WriteOwnRows(THTMLBuffer& p) {
  // The node itself is passed, not a child, because the legend is the track's own text value.
  PrepInputRow(p, kTextLegend, this, kPrepInputSize, "");
  PrepInputRow(p, kTextUnit, ChildById(kTrackUnit), kPrepNumberSize, "");
  p.WriteChildColorRowById(kTrackColor, kTextColor, true, true, 0, true);
  PrepInputRow(p, kTextThickness, ChildById(kTrackThickness), kPrepNumberSize, "");
  PrepInputRow(p, kTextMaximum, ChildById(kTrackMaximum), kPrepNumberSize, "");
  PrepInputRow(p, kTextMinimum, ChildById(kTrackMinimum), kPrepNumberSize, "");
}

void TNodGrphTrack::WritePage() {
  THTMLBuffer* page = CurrentPageBuffer;
  if (page == nullptr) return;
  THTMLBuffer& p = *page;
  // The parent is checked by type: a track whose parent is not a prepared graph gets the plain
  // page below even with the track code.
  auto* prep = dynamic_cast<TNodGrphPrep*>(Parent());
  if (p.PageCode == kPrepPageTrack && prep != nullptr) {
    // The prepared graph's page with this track selected.
    p.SetParam("ITEM", GetPath());
    p.CurrentNode = prep;
    // The permission is worked out again for the graph, because its settings are edited on that
    // page together with the track's rows.
    p.WritePermission = UserLevelAtLeast(prep->GetWriteLevel());
    prep->WritePage();
    return;
  }
  p.Clear(false);
  // The rows post to code 1: the changes come back to the prepared graph's page.
  p.PageCode = kPrepPageTrack;
  p.BeginHeaderForm(GetLabel(), static_cast<int32_t>(GetIconPos()), this, kPrepPageTrack,
                    HeaderButtons({kActionEnable}), true);
  p.BeginTableRightCol(180, 23);
  WriteOwnRows(p);
  p.EndTable();
}

// ---- threshold and grid

void TNodGrphTrackValued::HandleStage(uint8_t stage) {
  TNodGrphTrack::HandleStage(stage);
  // Id 6 means the value here but the trace path in TNodGrphTrackTrace. The two classes are
  // siblings, so one object never has both.
  if (stage == kNodStageCreate) DeclareProperty(kTrackValue, ClassTNodPropVirtualDouble, kNodDeclared, 0);
}

std::string TNodGrphTrackValued::GetChildName(int32_t id) const {
  return id == kTrackValue ? "Value" : TNodGrphTrack::GetChildName(id);
}

bool TNodGrphTrackValued::GetChildValue(int32_t id, TZODValue& value) {
  if (id != kTrackValue) return TNodGrphTrack::GetChildValue(id, value);
  ValueFromDouble(value, value_);
  return true;
}

bool TNodGrphTrackValued::SetChildValue(int32_t id, const TZODValue& value) {
  // Ids other than the value, the common track properties among them, are stored by the base.
  if (id != kTrackValue) return TNodGrphTrack::SetChildValue(id, value);
  StoreChildDouble(*this, id, value, value_);
  return true;
}

uint8_t TNodGrphTrackSeuil::TrackKind() const {
  return kGrphTrackThreshold;
}

void TNodGrphTrackSeuil::WriteOwnRows(THTMLBuffer& p) {
  TNodGrphTrack::WriteOwnRows(p);
  PrepInputRow(p, kTextThreshold, ChildById(kTrackValue), kPrepNumberSize, "");
}

uint8_t TNodGrphTrackGrid::TrackKind() const {
  return kGrphTrackGrid;
}

void TNodGrphTrackGrid::WriteOwnRows(THTMLBuffer& p) {
  TNodGrphTrack::WriteOwnRows(p);
  PrepInputRow(p, kTextStep, ChildById(kTrackValue), kPrepNumberSize, "");
}

// ---- history

void TNodGrphTrackTrace::HandleStage(uint8_t stage) {
  // The create stage adds the alias, offset and render kind to the common properties. The start
  // stage fills in the render kind only while it is 0, so a kind already set is kept.
  TNodGrphTrack::HandleStage(stage);
  if (stage == kNodStageCreate) {
    DeclareProperty(kTrackTracePath, ClassTNodAlias, kNodDeclared, 0);
    DeclareProperty(kTrackOffset, ClassTNodPropVirtualLong, kNodDeclared, 0);
    DeclareProperty(kTrackRenderKind, ClassTNodPropVirtualSmall, kNodDeclared, 0);
  } else if (stage == kNodStageStart && render_kind_ == 0) {
    TakeKindFromBlock();
  }
}

std::string TNodGrphTrackTrace::GetChildName(int32_t id) const {
  switch (id) {
    case kTrackTracePath:
      return "TracePath";
    case kTrackOffset:
      return "Offset";
    case kTrackRenderKind:
      return "RenderKind";
    default:
      return TNodGrphTrack::GetChildName(id);
  }
}

bool TNodGrphTrackTrace::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    // The trace path has no case here or in SetChildValue: it is an alias child without a field in
    // this class, so its id goes to the base.
    case kTrackOffset:
      ValueFromLong(value, offset_);
      return true;
    case kTrackRenderKind:
      ValueFromSmall(value, render_kind_);
      return true;
    default:
      return TNodGrphTrack::GetChildValue(id, value);
  }
}

bool TNodGrphTrackTrace::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kTrackOffset:
      StoreChildLong(*this, id, value, offset_);
      return true;
    case kTrackRenderKind:
      // The bounds 0 and kPrepRenderKindMax are passed along; 0 stands for not set yet and makes
      // the next start look at the trace block.
      StoreChildSmallClamped(*this, id, value, render_kind_, 0, kPrepRenderKindMax);
      return true;
    default:
      return TNodGrphTrack::SetChildValue(id, value);
  }
}

TNod* TNodGrphTrackTrace::TraceNode() const {
  TNod* path = ChildById(kTrackTracePath);
  // Returns the end of the alias chain, which need not be a trace block; callers that need one
  // test the type themselves.
  return path != nullptr ? ResolveAlias(path) : nullptr;
}

bool TNodGrphTrackTrace::TakeKindFromBlock() {
  // The cast covers both a missing node and a node of another type; the render kind then stays as
  // it is.
  auto* block = dynamic_cast<TNodFnctTrace*>(TraceNode());
  if (block == nullptr) return false;
  const int8_t kind = block->TraceKind() == kTraceKindDigital ? kGrphTrackSteps : kGrphTrackLine;
  // The field is written directly, so the change is announced here by hand, and only when the
  // value differs. The assignment comes first so that anything reading the property on the notice
  // gets the new kind.
  if (kind != render_kind_) {
    render_kind_ = kind;
    ChildChanged(kTrackRenderKind);
  }
  return true;
}

void TNodGrphTrackTrace::NodeChanged(TNod* node) {
  // Reacts only to a change of this track's path child while the track has no text. Choosing
  // another path for a labelled track therefore changes neither its label nor its render kind.
  TNodGrphTrack::NodeChanged(node);
  if (node == nullptr || node->Parent() != this || node->Id() != kTrackTracePath || !Value().empty()) return;
  auto* block = dynamic_cast<TNodFnctTrace*>(TraceNode());
  if (block == nullptr) return;
  // Unlike the start stage, this takes the block's kind even if one was set before, since the
  // track is being filled from a newly chosen block.
  SetAsText(*this, block->Title());
  TakeKindFromBlock();
}

uint8_t TNodGrphTrackTrace::TrackKind() const {
  // Reduces the stored number to one of two drawings: 3 gives steps, while 0, 4 or another value
  // gives a line.
  return render_kind_ == kGrphTrackSteps ? kGrphTrackSteps : kGrphTrackLine;
}

void TNodGrphTrackTrace::WriteOwnRows(THTMLBuffer& p) {
  TNodGrphTrack::WriteOwnRows(p);
  PrepInputRow(p, kTextTimeOffset, ChildById(kTrackOffset), kPrepNumberSize, "s");
  // The picker receives the child id of the path and kExploreTraceBlocks as the choice to offer.
  EmitExplorerPickRow(kTextGraphTraces, kTrackTracePath, kPicExplorer, "", kPrepInputSize,
                      kExploreTraceBlocks);
  TNod* kind = ChildById(kTrackRenderKind);
  auto* path = dynamic_cast<TNodAlias*>(ChildById(kTrackTracePath));
  // The choice of drawing is shown once a path is set, either with a target or still held as a
  // pending path; before that there is nothing to represent.
  if (kind == nullptr || path == nullptr || (path->Target() == nullptr && path->PendingPath().empty()))
    return;
  p.BeginLabelRow(GetText(kTextGraphRepresentation));
  p.BeginSelect(1, 0, kind->GetPath(), false, "", !p.WritePermission);
  p.AddOption(std::to_string(kGrphTrackSteps), GetText(kTextDigital), render_kind_ == kGrphTrackSteps, "");
  // Analogue is preselected for every kind other than steps, an unset 0 included, which agrees
  // with what TrackKind draws.
  p.AddOption(std::to_string(kGrphTrackLine), GetText(kTextAnalogue), render_kind_ != kGrphTrackSteps, "");
  p.EndSelect();
  p.EndLabelRow();
}

// ---- THTMLGridGrphTrack

THTMLGridGrphTrack::THTMLGridGrphTrack(TNodGrphPrep* prep, bool editor)
    : THTMLGrid(prep, nullptr, 0, true, 0, 0), editor_(editor) {
  GroupFilterEnabled = false;
  ShowTitleBar = false;
  RowHeight = 30;
  // The columns must match the cells of WriteItemCells in number and order. An editor gets eight:
  // arrows, track link, label, minimum, maximum, color, duplicate, delete. Other users get the
  // link and the label.
  if (editor_) {
    AddColumn(-1, kAlignCenter, "", false, false, 1);
    AddColumn(-1, kAlignCenter, "", false, false, 2);
    AddColumn(-40, kAlignLeft, GetText(kTextLegend), false, false, 3);
    AddColumn(-15, kAlignRight, GetText(kTextMinimum), false, false, 4);
    AddColumn(-15, kAlignRight, GetText(kTextMaximum), false, false, 5);
    AddColumn(-10, kAlignCenter, GetText(kTextColor), false, false, 6);
    AddColumn(-1, kAlignCenter, "", false, false, 7);
    AddColumn(-1, kAlignCenter, "", false, false, 8);
  } else {
    AddColumn(-1, kAlignCenter, "", false, false, 1);
    AddColumn(-99, kAlignLeft, GetText(kTextLegend), false, false, 2);
  }
}

void THTMLGridGrphTrack::FillItems() {
  // The graph's properties are children as well, so the class test keeps them out of the list.
  // Tracks waiting to be freed are skipped, so one just deleted does not show up again.
  for (TNod* c = Node()->FirstChild(); c != nullptr; c = c->NextSibling())
    if (c->IsOfClass(ClassTNodGrphTrack) && !c->PendingFree) AddItem(c);
}

void THTMLGridGrphTrack::WriteItemCells(TObjQueue* item, int32_t, bool) {
  THTMLBuffer& p = *PageBuffer();
  // The cast relies on FillItems, which adds nothing but tracks; another item type would need a
  // check here.
  auto* track = static_cast<TNodGrphTrack*>(item);
  TNod* prep = Node();
  BeginStyledRow();
  if (editor_) EmitMoveArrowsCell(track, prep, kPrepPageUp, kPrepPageDown);
  p.WriteToolLinkCell(track, kPrepPageTrack, "", static_cast<int32_t>(track->GetIconPos()), 0, "");
  EmitTextCell(track->GetLabel());
  if (editor_) {
    EmitTextCell(FloatToStr(track->Minimum()));
    EmitTextCell(FloatToStr(track->Maximum()));
    // The cell has no text and shows the color through its style; kGrphDefaultColor is the
    // fallback handed to the color conversion.
    EmitTdStyled(ColorStyle(ColorFromText(track->Color(), kGrphDefaultColor), true), "");
    EmitTdEnd();
    // The link goes to the graph, not the track, with the track named by ITEM; the graph's
    // WritePage then runs the command, which ends in DuplicateTrack.
    p.WriteToolLinkCell(prep, kPrepPageDuplicate, AppendUrlParamNodeName("ITEM", track), kPicGraphDuplicate,
                        kTextGraphDuplicate, "");
    p.WriteDeleteItemCell(track, prep, kPrepPageEdit);
  }
  p.Write("</tr>");
}

void THTMLGridGrphTrack::WriteTrailer() {
  // The buttons need the editing layout and write permission on the page; a user with the level
  // but not the permission sees the list without them.
  if (!editor_ || !PageBuffer()->WritePermission) return;
  THTMLBuffer& p = *PageBuffer();
  // A row of the list's table: a table straight inside it would be moved out of the list by the browser.
  p.Write("<tr><td colspan=100>");
  p.BeginButtonBar();
  p.WriteSubmitButton(kPrepActionAddTrace, GetText(kTextAddTrace));
  p.WriteSubmitButton(kPrepActionAddThreshold, GetText(kTextAddThreshold));
  p.WriteSubmitButton(kPrepActionAddGrid, GetText(kTextAddGrid));
  p.EndButtonBar();
  p.Write("</td></tr>");
}

// ---- drawing

void DrawPreparedGraph(TNod* node, TActorCall* call, TNodGrphPrep* prep, int32_t width, int32_t height,
                       bool legend, bool footer) {
  if (prep == nullptr || CurrentPageBuffer == nullptr) return;
  // The control belongs to the page, which frees it.
  auto* graph = new THTMLCtrlGrphHTML(node, call, prep, width, height, NowLocal(), prep->Echelle(),
                                      prep->BckColor(), prep->FontSize(), legend, footer);
  // Children are visited in order and those that are not tracks are passed over. Each remaining
  // track fills a fresh record, so nothing carries over from the one before.
  for (TNod* c = prep->FirstChild(); c != nullptr; c = c->NextSibling()) {
    auto* track = dynamic_cast<TNodGrphTrack*>(c);
    if (track == nullptr) continue;
    TGrphTrack t;
    t.Kind = track->TrackKind();
    if (auto* history = dynamic_cast<TNodGrphTrackTrace*>(track)) {
      TNod* target = history->TraceNode();
      // A history whose path leads nowhere is left out of the drawing, while thresholds and grids
      // need no target and are added in any case.
      if (target == nullptr) continue;
      t.Offset = history->Offset();
      t.Path = target->GetPath();
    } else if (auto* valued = dynamic_cast<TNodGrphTrackValued*>(track)) {
      // Read through the valued type, Value() is the number: the threshold or the grid step.
      // Through the plain track pointer below it is the label text.
      t.Value = valued->Value();
    }
    // The title uses the text itself and not GetLabel, so an unlabelled track gets an empty title
    // instead of its node name.
    t.Title = CutText(track->Value(), kGrphTitleMax);
    t.Unit = track->Unit();
    t.Color = ColorFromText(track->Color(), kGrphDefaultColor);
    t.Thickness = track->Thickness();
    t.Maximum = track->Maximum();
    t.Minimum = track->Minimum();
    graph->AddTrack(t);
  }
  // Rendering comes last, once the control holds all the track records.
  graph->Render();
}
