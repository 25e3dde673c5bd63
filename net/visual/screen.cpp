/*
 * Implements what all terminal screens share: the title and show children, the web page, and the
 * way to the terminals a screen may appear on. A screen keeps no list of terminals; it finds them
 * among its own listeners and those of its ancestor screens, because each link session listens on
 * its home screen. When the show child becomes true, NodeChanged calls ShowOnTerminals, which asks
 * every session found to attach this screen. The session operations are defaults for derived
 * screens to replace.
 */
#include "net/visual/screen.h"

#include <algorithm>

#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "net/visual/texts.h"
#include "net/visual/visual.h"
#include "nodes/properties.h"
#include "nodes/values.h"

ORVO_NOD_CLASS_DEFINE(TNodScreen, TNodVarBoolean, NodInfoDefault(kKindBoolean, 0), nullptr);

// The search begins at the parent, so a screen is never its own answer and the loops below move up
// one screen at a time.
TNodScreen* ParentScreenOf(const TNod& node) {
  for (TNod* p = node.Parent(); p != nullptr; p = p->Parent())
    if (auto* screen = dynamic_cast<TNodScreen*>(p)) return screen;
  return nullptr;
}

void TNodScreen::HandleStage(uint8_t stage) {
  TNodVarBoolean::HandleStage(stage);
  if (stage == kNodStageCreate) {
    DeclareProperty(kScreenShow, ClassTNodPropProcedure, kNodDeclaredValueNotSaved, 0);
    DeclareProperty(kScreenTitle, ClassTNodPropVirtualString, kNodDeclared, 0);
    value_ = true;
    line_width_ = kVisualColumns;
    // A new screen borrows its node name, cut to 19 characters, until a title is set.
    title_ = CutText(GetName(), kScreenTitleMax);
  } else if (stage == kNodStageFree) {
    // Link sessions hold plain pointers to their current screen, so they must let go before the
    // node is gone.
    DetachFromTerminals();
  }
}

uint32_t TNodScreen::GetIconPos() const {
  return kPicVisualScreen;
}

std::string TNodScreen::GetLabel() const {
  return CutText(title_, kScreenLabelMax);
}

std::string TNodScreen::GetChildName(int32_t id) const {
  switch (id) {
    case kScreenShow:
      return "Show";
    case kScreenTitle:
      return "Title";
    default:
      return TNodVarBoolean::GetChildName(id);
  }
}

bool TNodScreen::GetChildValue(int32_t id, TZODValue& value) {
  if (id != kScreenTitle) return TNodVarBoolean::GetChildValue(id, value);
  ValueFromStr(value, title_);
  return true;
}

bool TNodScreen::SetChildValue(int32_t id, const TZODValue& value) {
  if (id != kScreenTitle) return TNodVarBoolean::SetChildValue(id, value);
  StoreChildTruncated(*this, id, value, title_, kScreenTitleMax);
  return true;
}

void TNodScreen::NodeChanged(TNod* node) {
  if (node != nullptr && node->Parent() == this && node->Id() == kScreenShow) {
    // Only true has an effect. A change to false takes nothing off the terminals, and neither is
    // passed on to the base class.
    if (GetAsBoolean(*node)) ShowOnTerminals();
    return;
  }
  TNodVarBoolean::NodeChanged(node);
}

// Listeners of other kinds may sit on the same node; FromListener answers nullptr for them and
// they are skipped.
std::vector<TSocketVisual*> TNodScreen::HomeLinks() const {
  std::vector<TSocketVisual*> links;
  for (uint32_t i = 0; i < ListenerCount(); ++i)
    if (TSocketVisual* link = TSocketVisual::FromListener(GetListener(i).Method())) links.push_back(link);
  return links;
}

// With screen B below home screen A, showing B reaches A's terminals, whereas showing A does not
// reach a terminal whose home is B.
void TNodScreen::ShowOnTerminals() {
  // The terminals are collected first: attaching runs the screens' code, which may change the lists.
  std::vector<TSocketVisual*> links;
  for (const TNodScreen* s = this; s != nullptr; s = ParentScreenOf(*s)) {
    const std::vector<TSocketVisual*> own = s->HomeLinks();
    links.insert(links.end(), own.begin(), own.end());
  }
  for (TSocketVisual* link : links) link->Attach(this);
}

void TNodScreen::DetachFromTerminals() {
  std::vector<TSocketVisual*> links;
  for (const TNodScreen* s = this; s != nullptr; s = ParentScreenOf(*s)) {
    const std::vector<TSocketVisual*> own = s->HomeLinks();
    links.insert(links.end(), own.begin(), own.end());
  }
  // The list may hold terminals that show some other screen; Detach ignores those, so no test is
  // needed here.
  for (TSocketVisual* link : links) link->Detach(this);
}

// A false answer ends Attach before the previous screen is touched, so the terminal keeps what it
// showed.
bool TNodScreen::OpenSession(TSocketVisual&, std::unique_ptr<TScreenSession>&) {
  return false;
}

void TNodScreen::Render(TSocketVisual&, TScreenSession&, std::string& out, bool) {
  out.clear();
}

void TNodScreen::HandleKey(TSocketVisual&, TScreenSession&, bool, uint8_t) {}

void TNodScreen::Tick(TSocketVisual&, TScreenSession&) {}

void TNodScreen::CloseSession(TSocketVisual&, TScreenSession&) {}

void TNodScreen::WritePage() {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr) return;
  // Posted actions are carried out before the form is written. Showing needs both the page's write
  // permission and a user at the node's write level.
  if (p->BeginPostedActions()) {
    std::string value;
    int posted = 0;
    while (p->NextPostedAction(value, posted))
      if (posted == kScreenActionShow && p->WritePermission && UserLevelAtLeast(GetWriteLevel()))
        SetChildBoolean(*this, kScreenShow, true);
  }
  p->BeginHeaderForm(NodClassLabel(Class()) + " \"" + GetLabel() + "\"", GetIconPos(), this, kPageDefault, 0,
                     true);
  // Users below level 3 get the header form alone, without title field or button.
  if (!UserLevelAtLeast(3)) return;
  p->BeginTitledSection(kTextScreenParameters, 0);
  p->WriteChildTextInputRowById(kTextScreenLabel, kScreenTitle, kScreenTitleMax);
  p->EndTitledSection();
  if (p->WritePermission) p->WriteSubmitButton(kScreenActionShow, GetText(kTextScreenShowButton));
}
