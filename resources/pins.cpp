/*
 * Implements the value pins of blocks and resources: how they hold or forward a value, label
 * themselves, are created and configured, and appear on a page. Input pins keep a value that can
 * arrive through their link child; virtual outputs keep none and pass reads and writes to the
 * parent under the pin's id, while the stored outputs derived from them hold their own. The free
 * functions work on state shared by these pins: the published flag, the shown state, the draw
 * position and an optional Title child.
 */
#include "resources/pins.h"

#include <iterator>
#include <string>

#include "kernel/fields.h"
#include "kernel/hooks.h"
#include "kernel/texts.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "kit/picking.h"
#include "nodes/node_class.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "nodes/variables.h"
#include "resources/function_block.h"
#include "resources/resource.h"

ORVO_NOD_CLASS_DEFINE(TNodPropIO, TNodMajor, NodInfoDefault(kKindNil, 0), nullptr);
ORVO_NOD_CLASS_DEFINE(TNodPropIOIn, TNodPropIO, NodInfoDefault(kKindNil, 0), nullptr);
ORVO_NOD_CLASS_DEFINE(TNodPropIOInBoolean, TNodPropIOIn, NodInfo(kKindBoolean, 17, kIconPin, 0));
ORVO_NOD_CLASS_DEFINE(TNodPropIOInInteger, TNodPropIOIn, NodInfo(kKindLong, 20, kIconPin, 0));
ORVO_NOD_CLASS_DEFINE(TNodPropIOInAnalog, TNodPropIOIn, NodInfo(kKindDouble, 22, kIconPin, 0));
ORVO_NOD_CLASS_DEFINE(TNodPropIOInString, TNodPropIOIn, NodInfo(kKindString, 23, kIconPin, 0));
ORVO_NOD_CLASS_DEFINE(TNodPropIOOut, TNodPropIO, NodInfoDefault(kKindNil, 0), nullptr);
ORVO_NOD_CLASS_DEFINE(TNodPropIOOutVirtualDigital, TNodPropIOOut, NodInfo(kKindBoolean, 17, kIconPin, 0));
ORVO_NOD_CLASS_DEFINE(TNodPropIOOutVirtualInteger, TNodPropIOOut, NodInfo(kKindLong, 20, kIconPin, 0));
ORVO_NOD_CLASS_DEFINE(TNodPropIOOutVirtualAnalog, TNodPropIOOut, NodInfo(kKindDouble, 22, kIconPin, 0));
ORVO_NOD_CLASS_DEFINE(TNodPropIOOutVirtualString, TNodPropIOOut, NodInfo(kKindString, 23, kIconPin, 0));
// The stored outputs derive from the virtual ones, so a class test for a virtual output also
// matches its stored counterpart. They differ in GetValue and SetValue, which stop asking the
// owner.
ORVO_NOD_CLASS_DEFINE(TNodPropIOOutDigital, TNodPropIOOutVirtualDigital,
                      NodInfo(kKindBoolean, 17, kIconPin, 0));
ORVO_NOD_CLASS_DEFINE(TNodPropIOOutAnalog, TNodPropIOOutVirtualAnalog, NodInfo(kKindDouble, 22, kIconPin, 0));
ORVO_NOD_CLASS_DEFINE(TNodPropIOOutString, TNodPropIOOutVirtualString, NodInfo(kKindString, 23, kIconPin, 0));

namespace {

constexpr std::string_view kTitleName = "Title";

// The title is found by both name and class, so a child called "Title" of another class does not
// count as one.
TNod* TitleChild(const TNod& pin) {
  return pin.FindChildByNameOfClass(kTitleName, ClassTNodVarStr63);
}

// The nearest resource at or above the node, nullptr when none.
const TNod* NearestResource(const TNod* node) {
  // The walk starts at the node itself, so a resource is its own nearest resource.
  for (; node != nullptr; node = node->Parent()) {
    if (node->IsOfClass(ClassTNodRess)) return node;
  }
  return nullptr;
}

}  // namespace

// ---- TNodPropIO

std::string TNodPropIO::GetLabel() const {
  // The first source that applies wins: a non-empty title, the owning block's name, the owning
  // resource's label, then the inherited label. An untitled pin "Q" in a block named "B1" is
  // labelled "B1.Q". An empty title counts as none.
  if (TNod* title = TitleChild(*this)) {
    std::string text = GetAsText(*title);
    if (!text.empty()) return CutText(text, kPinTitleMax);
  }
  const TNod* owner = Parent();
  if (owner != nullptr && owner->IsOfClass(ClassTNodFnct)) {
    return CutText(owner->GetName() + "." + GetName(), kPinTitleMax);
  }
  if (owner != nullptr && owner->IsOfClass(ClassTNodRess)) {
    return CutText(owner->GetLabel() + "." + GetName(), kPinTitleMax);
  }
  return TNodMajor::GetLabel();
}

TNod* TNodPropIO::GetLinkedNode() const {
  return TitleChild(*this);
}

// Nothing to undo at this level: inputs release their link and outputs drop their listeners in
// their own versions.
void TNodPropIO::Disconnect() {}

std::string TNodPropIO::GetPinLabel() const {
  return CutText("." + GetName(), 20);
}

// ---- inputs

void TNodPropIOIn::HandleStage(uint8_t stage) {
  TNodPropIO::HandleStage(stage);
  if (stage == kNodStageCreate) {
    // The link is a child node, and link_ is a shortcut to it that holds from the create stage to
    // the free stage. Outside that span it is null, which is why Disconnect and RefreshPulled test
    // it first.
    link_ =
        static_cast<TNodLinkRCplDyn*>(DeclareNamedChild(kPinLink, ClassTNodLinkRCplDyn, kPinFlags, "Link"));
  } else if (stage == kNodStageFree) {
    link_ = nullptr;
  }
}

bool TNodPropIOIn::SetValueFromLink(TNod* source, const TZODValue& value) {
  // Without a source the call is refused and the pin keeps its last value; otherwise the value
  // takes the same way as a direct write, through the SetValue of the concrete pin type.
  if (source == nullptr) return false;
  return SetValue(value);
}

void TNodPropIOIn::Disconnect() {
  if (link_ != nullptr) link_->Release();
}

void TNodPropIOIn::RefreshPulled() {
  // The value stays as it is when there is no link, no target, or a target without the
  // kNodCarried8 flag.
  if (link_ == nullptr) return;
  TNod* source = link_->Target();
  // Pulled: the source is read on demand; the link's change handler reads it again into the cache.
  if (source != nullptr && (source->Flags() & kNodCarried8) != 0) link_->Changed();
}

bool TNodPropIOInBoolean::GetValue(TZODValue& value) {
  ValueFromBool(value, GetValue());
  return true;
}

// The answer is true whatever StoreBoolean does with the value, so a caller cannot tell from it
// whether the value changed. The other pins that store their value answer the same way.
bool TNodPropIOInBoolean::SetValue(const TZODValue& value) {
  StoreBoolean(*this, nullptr, value, value_);
  return true;
}

bool TNodPropIOInInteger::GetValue(TZODValue& value) {
  ValueFromLong(value, GetValue());
  return true;
}

bool TNodPropIOInInteger::SetValue(const TZODValue& value) {
  StoreLong(*this, nullptr, value, value_);
  return true;
}

bool TNodPropIOInAnalog::GetValue(TZODValue& value) {
  ValueFromDouble(value, GetValue());
  return true;
}

bool TNodPropIOInAnalog::SetValue(const TZODValue& value) {
  StoreDouble(*this, nullptr, value, value_);
  return true;
}

bool TNodPropIOInString::GetValue(TZODValue& value) {
  ValueFromStr(value, GetValue());
  return true;
}

bool TNodPropIOInString::SetValue(const TZODValue& value) {
  StoreString(*this, nullptr, value, value_, kPinTextMax);
  return true;
}

// ---- outputs

void TNodPropIOOut::Disconnect() {
  DropListeners();
}

namespace {

// The owner tells its pins apart by their ids, so a virtual output works only under a parent that
// answers for that id. Without a parent the result is false and the value is left untouched.
bool AskOwner(TNod& pin, TZODValue& value) {
  return pin.Parent() != nullptr && pin.Parent()->GetChildValue(pin.Id(), value);
}

// The owner decides whether the write is accepted, and its answer is passed back unchanged.
bool TellOwner(TNod& pin, const TZODValue& value) {
  return pin.Parent() != nullptr && pin.Parent()->SetChildValue(pin.Id(), value);
}

}  // namespace

bool TNodPropIOOutVirtualDigital::GetValue(TZODValue& value) {
  return AskOwner(*this, value);
}
bool TNodPropIOOutVirtualDigital::SetValue(const TZODValue& value) {
  return TellOwner(*this, value);
}
bool TNodPropIOOutVirtualInteger::GetValue(TZODValue& value) {
  return AskOwner(*this, value);
}
bool TNodPropIOOutVirtualInteger::SetValue(const TZODValue& value) {
  return TellOwner(*this, value);
}
bool TNodPropIOOutVirtualAnalog::GetValue(TZODValue& value) {
  return AskOwner(*this, value);
}
bool TNodPropIOOutVirtualAnalog::SetValue(const TZODValue& value) {
  return TellOwner(*this, value);
}
bool TNodPropIOOutVirtualString::GetValue(TZODValue& value) {
  return AskOwner(*this, value);
}
bool TNodPropIOOutVirtualString::SetValue(const TZODValue& value) {
  return TellOwner(*this, value);
}

// Replaces the forwarding inherited from the virtual output: the value lives in the pin and the
// owner is not asked.
bool TNodPropIOOutDigital::GetValue(TZODValue& value) {
  ValueFromBool(value, value_);
  return true;
}
bool TNodPropIOOutDigital::SetValue(const TZODValue& value) {
  StoreBoolean(*this, nullptr, value, value_);
  return true;
}
bool TNodPropIOOutAnalog::GetValue(TZODValue& value) {
  ValueFromDouble(value, value_);
  return true;
}
bool TNodPropIOOutAnalog::SetValue(const TZODValue& value) {
  StoreDouble(*this, nullptr, value, value_);
  return true;
}
bool TNodPropIOOutString::GetValue(TZODValue& value) {
  ValueFromStr(value, value_);
  return true;
}
bool TNodPropIOOutString::SetValue(const TZODValue& value) {
  StoreString(*this, nullptr, value, value_, kPinTextMax);
  return true;
}

// ---- creation and configuration

TNodPropIO* GetOrCreateIOPin(TNod& owner, int32_t id, const TNodClass& cls, int16_t position, bool shown,
                             bool published, std::string_view name) {
  // An existing pin is matched by name alone, and its id is not compared with the requested one. A
  // name already held by a node of another class gives nullptr rather than a second child.
  TNod* node = owner.FindChildByName(name);
  if (node != nullptr && !node->IsOfClass(cls)) return nullptr;
  if (node == nullptr) {
    node = id != 0 ? owner.DeclareNamedChild(id, cls, kPinFlags, name)
                   : owner.FindOrCreateChild(&cls, name, false);
    // The class is tested again after creation because the cast below relies on it.
    if (node == nullptr || !node->IsOfClass(cls)) return nullptr;
    // A pin added to an owner that is past the new and created states gets its start stage here;
    // under an owner still in one of those states it is not started at this point.
    if (owner.State() != kNodStateNew && owner.State() != kNodStateCreated) node->RunStage(kNodStageStart);
  }
  auto* pin = static_cast<TNodPropIO*>(node);
  // The flag is only ever raised here: calling again with published false leaves an existing pin
  // published. Shown state and position, by contrast, are overwritten on each call.
  if (published) SetFlagged(*pin, true);
  pin->SetShown(shown);
  pin->SetDrawPosition(position);
  return pin;
}

TNodPropIO* CreateIOPin(TNod& owner, int32_t id, const TNodClass& cls, int16_t position, bool shown,
                        bool published, uint32_t caption_text) {
  // The caption text becomes the pin's name and so also the lookup key: two calls with the same
  // text on one owner yield the same pin.
  return GetOrCreateIOPin(owner, id, cls, position, shown, published,
                          GetRawText(static_cast<int32_t>(caption_text)));
}

TNodPropIO* CreateIOPinWithUnit(TNod& owner, int32_t id, const TNodClass& cls, int16_t position, bool shown,
                                bool published, uint32_t caption_text, int32_t unit) {
  TNodPropIO* pin = CreateIOPin(owner, id, cls, position, shown, published, caption_text);
  // The unit is also set on a pin that existed before the call.
  if (pin != nullptr) pin->SetUnit(unit);
  return pin;
}

namespace {

TNodPropIO* PinById(TNod& owner, int32_t id) {
  // Ids of 0 and below are refused before the lookup. The class given to the lookup is what makes
  // the cast valid.
  if (id <= 0) return nullptr;
  return static_cast<TNodPropIO*>(owner.ChildByIdOfClass(id, ClassTNodPropIO));
}

}  // namespace

TNodPropIO* ConfigureIOPin(TNod& owner, int32_t id, bool published, bool shown, int16_t position) {
  TNodPropIO* pin = PinById(owner, id);
  if (pin == nullptr) return nullptr;
  // Unlike GetOrCreateIOPin this also clears the flag, both when published is false and when
  // PinMayBePublished refuses.
  SetFlagged(*pin, published && PinMayBePublished(*pin, owner));
  pin->SetShown(shown);
  pin->SetDrawPosition(position);
  return pin;
}

TNodPropIO* ShowIOPin(TNod& owner, int32_t id, bool shown) {
  TNodPropIO* pin = PinById(owner, id);
  if (pin == nullptr) return nullptr;
  // A pin already in the wanted state is returned untouched, so a published flag set separately
  // survives. Only a real change makes publication follow visibility.
  if (pin->Shown() == shown) return pin;
  pin->SetShown(shown);
  SetFlagged(*pin, shown && PinMayBePublished(*pin, owner));
  return pin;
}

bool ShowIOPinRefresh(TNod& owner, int32_t id, bool shown) {
  TNodPropIO* pin = PinById(owner, id);
  if (pin == nullptr) return false;
  // The result is the pin's shown state, with false for a missing pin. Unlike ShowIOPin, a change
  // to hidden also disconnects the pin, and the flag follows shown without asking
  // PinMayBePublished.
  if (pin->Shown() == shown) return shown;
  SetFlagged(*pin, shown);
  pin->SetShown(shown);
  if (!shown) pin->Disconnect();
  return shown;
}

bool PinMayBePublished(const TNodPropIO& pin, const TNod& owner) {
  // One case is refused: an input of a resource whose link leads back into that same resource.
  // Linked to a block inside its own resource, the input may not be published; linked to a node of
  // another resource, it may. A link without a target passes, since its nearest resource is
  // nullptr.
  if (!pin.IsOfClass(ClassTNodPropIOIn) || !owner.IsOfClass(ClassTNodRess)) return true;
  const auto& input = static_cast<const TNodPropIOIn&>(pin);
  if (!input.IsLinked()) return true;
  return NearestResource(input.Link()->Target()) != &owner;
}

bool IsPinPublished(const TNod& pin) {
  return (pin.Flags() & kNodMarked) != 0;
}

void SetPinTitle(TNodPropIO& pin, bool published, std::string_view title) {
  // The flag follows published in every case, but a Title child is kept only for a published pin
  // with a non-empty title. Unpublishing a pin or passing an empty title therefore destroys the
  // existing one.
  SetFlagged(pin, published);
  TNod* child = TitleChild(pin);
  if (published && !title.empty()) {
    if (child == nullptr) {
      child = pin.FindOrCreateChild(&ClassTNodVarStr63, kTitleName, false);
      if (child == nullptr) return;
      // The start stage follows the same rule as in GetOrCreateIOPin, judged here by the state of
      // the pin, which is the title's parent.
      if (pin.State() != kNodStateNew && pin.State() != kNodStateCreated) child->RunStage(kNodStageStart);
    }
    SetAsText(*child, CutText(title, kPinTitleMax));
  } else if (child != nullptr) {
    child->Destroy();
  }
}

std::string GetPinTitle(const TNod& pin) {
  TNod* child = TitleChild(pin);
  return child != nullptr ? CutText(GetAsText(*child), kPinTitleMax) : std::string();
}

void ClearPinTitles(TNod& node) {
  // Covers the descendants only; a title of the starting node itself stays.
  for (TNod* child = node.FirstChild(); child != nullptr; child = child->NextSibling()) {
    if (child->IsOfClass(ClassTNodPropIO)) {
      // The title is a child of the pin, not its sibling, so destroying it does not disturb this
      // loop. It goes before the recursion, which then no longer meets it.
      if (TNod* title = TitleChild(*child)) title->Destroy();
      IdleHook();
    }
    ClearPinTitles(*child);
  }
}

namespace {

// Calls fn on every published input pin of the subtree in pre-order; fn answers false to stop.
template <class F>
bool ForEachPublishedInput(TNod& node, F&& fn) {
  for (TNod* child = node.FirstChild(); child != nullptr; child = child->NextSibling()) {
    if (child->IsOfClass(ClassTNodPropIOIn) && IsPinPublished(*child)) {
      if (!fn(static_cast<TNodPropIOIn&>(*child))) return false;
    }
    // A false from fn climbs through every level of the recursion, so it ends the whole walk and
    // not just this branch.
    if (!ForEachPublishedInput(*child, fn)) return false;
  }
  return true;
}

}  // namespace

void TogglePublishedInputPaths(TNod& node) {
  bool decided = false;
  bool make_relative = false;
  ForEachPublishedInput(node, [&](TNodPropIOIn& pin) {
    if (pin.Link() == nullptr) return true;
    if (!decided) {
      // The first published input with a link child sets the direction for all that follow, so a
      // mixed subtree ends up uniform: if the first link is absolute, every resolved link becomes
      // relative, including those that already were.
      make_relative = !pin.Link()->IsRelative();
      decided = true;
    }
    TNodLinkRCplDyn& link = *pin.Link();
    // Target and path are read before the link is released, because the new text is built from
    // them. A link whose target is not found keeps its path text, and one with an empty path is
    // skipped before the release.
    TNod* target = link.GetTarget();
    std::string path = link.GetPath();
    if (target != nullptr) path = make_relative ? GetRelativePath(&link, target) : target->GetPath();
    if (path.empty()) return true;
    // Setting a different text of the same target re-writes the stored form.
    link.Release();
    link.SetPath(path);
    return true;
  });
}

int32_t PinDrawCode(const TNod& pin) {
  // Hidden is decided first, for nodes that are not pins as well. The cast is reached only after
  // the class test has passed.
  if (!pin.IsOfClass(ClassTNodPropIO) || !static_cast<const TNodPropIO&>(pin).Shown()) return kPinDrawHidden;
  if (pin.IsOfClass(ClassTNodPropIOOut)) return kPinDrawOutput;
  // A shown pin that is not an output is taken to be an input, so a new pin class must derive from
  // one of the two.
  const auto& input = static_cast<const TNodPropIOIn&>(pin);
  if (input.Link() != nullptr && input.Link()->Not()) return kPinDrawInputNot;
  return kPinDrawInput;
}

void WriteIOPinCell(THTMLBuffer& page, TNodPropIO& pin, bool editable) {
  page.Write("<table cellspacing=0 cellpadding=0><tr>");
  if (editable) {
    page.Write("<td style=\"width:12px;background-color:#C0C0C0\">");
    // The deletion is a post carrying the pin's path in KILL. It goes to the page's owner, or to
    // the pin's parent when the page has none, so that node has to handle the parameter.
    std::string parameters = "KILL=" + pin.GetPath();
    WriteConfirmPostLink(page,
                         page.NodeUrlWithParams(page.PageOwner != nullptr ? page.PageOwner : pin.Parent(),
                                                page.PageCode, parameters),
                         "x", GetText(kTextPinKill), ActionQuestion(kTextWouldYouDelete, pin.GetLabel()));
    page.Write("</td>");
  }
  page.Write("<td>");
  if (pin.IsOfClass(ClassTNodPropIOIn)) {
    auto& input = static_cast<TNodPropIOIn&>(pin);
    if (input.Link() != nullptr) page.WriteNodeValueWithLink(input.Link(), 30, editable);
    page.Write(" ");
    // A linked input gets its value from the source, so its value is editable only while it is
    // unlinked; the link itself stays editable.
    page.WriteNodeValueCell(&pin, editable && !input.IsLinked(), 10);
  } else {
    // EmitOutputPinValue writes to CurrentPageBuffer rather than to a page passed in, so the scope
    // makes this page the current one for the call.
    TCurrentPageScope scope(&page);
    EmitOutputPinValue(&pin);
  }
  page.Write("</td></tr></table>");
}

void EmitOutputPinValue(TNodPropIO* pin) {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr || pin == nullptr) return;
  // The pictures of the value families: none, digital, analog, string, blob.
  static constexpr int32_t kFamilyPictures[] = {kPicUnlinked, 98, 203, 307, 407};
  constexpr int32_t kTextConnectedResources = 88885;
  constexpr int32_t kResourceLinksPage = 19;
  p->BeginPlainTable(0, "");
  p->Write("<tr><td>");
  p->WriteSpanText(pin->GetLabel(), false, true);
  p->Write("</td><td>");
  const uint8_t family = NodClassValueFamily(pin->Class());
  // The family is used directly as an index, so the table must keep the order of the family
  // numbers. A family of 5 or more falls back to entry 0, the unlinked picture.
  p->WriteLibImage(kFamilyPictures[family < std::size(kFamilyPictures) ? family : 0], "");
  p->Write("</td><td>");
  TNodRess* owner = NearestResourceOf(pin);
  bool connected = false;
  if (owner != nullptr) {
    // The listener cursor is part of the pin, and a caller may be in the middle of its own walk
    // over the listeners. It is saved here and put back after the loop.
    const uint32_t kept = pin->ListenerCursor();
    pin->ResetListenerCursor();
    // Stops at the first listener for which a resource is found; listeners without one do not make
    // the pin count as connected.
    for (TNod* listener = nullptr; !connected && pin->NextListenerOfClass(ClassTNod, listener);)
      connected = NearestResourceOf(listener) != nullptr;
    pin->SetListenerCursor(kept);
  }
  if (connected) {
    // connected can be true only when an owner was found, so the address is built on a valid node.
    // The pin is passed by its name alone, relative to that owner.
    const std::string url =
        p->NodeUrlWithParams(owner, kResourceLinksPage, AppendUrlParam("ITEM", pin->GetName()));
    p->WriteImageButton(BuildOpenSubWindowScript(url, "WMain", 700, 300, true, true), 0,
                        LibFileUrlOfKind(kPicLinkedResource, 2), GetText(kTextConnectedResources), true, true,
                        "");
  } else {
    p->WriteLibImage(kPicUnlinked, "");
  }
  p->Write("</td><td>");
  p->WriteSpanText(GetAsText(*pin), false, true);
  p->Write("</td></tr>");
  p->EndTable();
}
