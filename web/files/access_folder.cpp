/*
 * Gives a folder its own read and write level and shows them as two child properties whose values
 * live in the folder itself. The create stage declares the properties; later reads and writes of
 * them come through GetChildValue and SetChildValue, which work on read_ and write_ and hand other
 * ids to TNodFolder. WritePage draws a select for both levels when the user is an administrator,
 * then links to the remaining children.
 */
#include "web/files/access_folder.h"

#include <tuple>

#include "kernel/texts.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "nodes/paths.h"
#include "nodes/properties.h"
#include "nodes/values.h"

ORVO_NOD_CLASS_DEFINE(TNodFolderFireWall, TNodFolder, NodInfoDefault(0, 13));

namespace {

constexpr int32_t kTextAuthorization = 962030;
constexpr int32_t kTextRead = 962031;
constexpr int32_t kTextWrite = 962032;
constexpr int32_t kIconFolder = 4201;

// "0=Anonymous|...|#n=..." up to the user's own kind, the current one marked.
std::string KindChoices(int current, int highest) {
  std::string out;
  for (int k = 0; k <= highest && k <= kUserLevelAdministrator; ++k) {
    if (!out.empty()) out += '|';
    // With current 2 and highest 4 the result runs "0=...|1=...|#2=...|3=...|4=..."; a current
    // kind above highest is not listed, so no entry is marked.
    if (k == current) out += '#';
    out += std::to_string(k) + "=" + GetText(kTextUserKindFirst + k);
  }
  return out;
}

}  // namespace

TNod* TNodFolderFireWall::AccessProperty(int32_t id) const {
  return ChildByIdOfClass(id, ClassTNodPropVirtualSmall);
}

TNodInfo TNodFolderFireWall::GetInfo() const {
  return NodInfoDefault(0, 13);
}

std::string TNodFolderFireWall::GetChildName(int32_t id) const {
  if (id == kAccessRead) return "ReadAcces";
  if (id == kAccessWrite) return "WriteAcces";
  return TNodFolder::GetChildName(id);
}

void TNodFolderFireWall::HandleStage(uint8_t stage) {
  TNodFolder::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  // Only the create stage may come this far: in a later stage this line would put levels already
  // set back to the default.
  read_ = write_ = kAccessDefaultLevel;
  DeclareProperty(kAccessRead, ClassTNodPropVirtualSmall, kNodDeclared, 0);
  DeclareProperty(kAccessWrite, ClassTNodPropVirtualSmall, kNodDeclared, 0);
}

bool TNodFolderFireWall::GetChildValue(int32_t id, TZODValue& value) {
  if (id == kAccessRead || id == kAccessWrite) {
    ValueFromSmall(value, id == kAccessRead ? read_ : write_);
    return true;
  }
  return TNodFolder::GetChildValue(id, value);
}

bool TNodFolderFireWall::SetChildValue(int32_t id, const TZODValue& value) {
  // The level is clamped to 0..kUserLevelAdministrator on its way into the field, so an
  // out-of-range number is not stored as it came.
  if (id == kAccessRead) return StoreChildSmallClamped(*this, id, value, read_, 0, kUserLevelAdministrator);
  if (id == kAccessWrite) return StoreChildSmallClamped(*this, id, value, write_, 0, kUserLevelAdministrator);
  return TNodFolder::SetChildValue(id, value);
}

void TNodFolderFireWall::WritePage() {
  THTMLBuffer* page = CurrentPageBuffer;
  if (page == nullptr) return;
  THTMLBuffer& p = *page;
  // Back is answered before Clear, with the parent's page in place of this one; a folder without a
  // parent draws itself.
  if (p.LastPostedAction() == kActionBack && Parent() != nullptr) {
    p.RenderNodePage(Parent(), 0);
    return;
  }
  p.Clear(true);
  if (UserLevelAtLeast(kUserLevelAdministrator)) {
    p.BeginHeaderForm(GetText(kTextAuthorization), kIconFolder, this, p.PageCode,
                      HeaderButtons({kActionRefresh, kActionCancel, kActionEnable, kActionBack}), true);
    p.BeginTable(0, 0, 0, "");
    // Each level's choices, and a link to the property's own page.
    for (auto [id, label, level] :
         {std::tuple{kAccessRead, kTextRead, read_}, std::tuple{kAccessWrite, kTextWrite, write_}}) {
      TNod* property = AccessProperty(id);
      p.BeginLabelRow(GetText(label));
      p.WriteNodeChoiceSelect(KindChoices(level, p.UserLevel), 0, property);
      // AccessProperty may find nothing, so the icon falls back to 0 instead of being read through
      // a null pointer.
      p.WriteNodeLink(property, 0, 0, static_cast<int32_t>(property != nullptr ? property->GetIconPos() : 0),
                      "", "", "");
      p.EndLabelRow();
    }
    p.EndTable();
    p.EndFieldset();
    p.BeginFieldset(GetName(), 0);
  } else {
    p.BeginHeaderForm(GetName(), kIconFolder, this, p.PageCode, HeaderButtons({kActionRefresh, kActionBack}),
                      true);
  }
  p.BeginTable(0, 0, 0, "");
  for (TNod* child = FirstChild(); child != nullptr; child = child->NextSibling()) {
    // Compared by node, not by id: a subclass child that shares id 1 or 2 but has another class is
    // still listed.
    if (child == AccessProperty(kAccessRead) || child == AccessProperty(kAccessWrite)) continue;
    p.WriteNodeLink(child, 0, 0, static_cast<int32_t>(child->GetIconPos()), "", child->GetDisplayName(), "");
    p.Write("<br>");
  }
  p.EndTable();
}
