// The module and bus sprites: their settings, their rows on the Sprite tab and their render procedures.
#include "fieldbus/halvobus/sprites.h"

#include <algorithm>

#include "fieldbus/halvobus/texts.h"
#include "kernel/conversions.h"
#include "kernel/texts.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "nodes/properties.h"
#include "nodes/values.h"

// Draws two HTML status sprites, one for a module site and one for the module folder, and keeps
// their display settings. The settings are plain members: both classes declare virtual child
// properties at the create stage, answer reads and writes of those ids from the members and pass
// other ids to TNodSprite. The render procedures consult the members while writing a table. For
// the module sprite, information also flows back: rendering records whether a point table was
// written, and the settings page shows its hint row on that basis.
ORVO_NOD_CLASS_DEFINE(TNodSpriteExt, TNodSprite, NodInfoDefault(0, 0));
ORVO_NOD_CLASS_DEFINE(TNodSpriteHalvoBus, TNodSprite, NodInfoDefault(0, 0));

namespace {

enum : uint32_t {
  kTextHlbSpriteHint = 974200,
  kTextHlbSpriteHintValue = 974201,
  kTextHlbSpriteHintStatus = 974202,
  kTextHlbSpriteBusState = 974203,
  kTextHlbSpriteBusCount = 974204,
  kTextHlbSpriteDisabled = 974205,
  kTextHlbSpriteFault = 974206,
  kTextHlbSpriteOpening = 974207,
  kTextHlbSpriteClosing = 974208,
  kTextHlbSpriteSleep = 974209,
  kTextHlbSpriteExtensions = 974210,
  kTextHlbSpriteExtension = 974211,
};

// The pictures of one point class: out of service, fault, then the states.
struct THlbSpritePictures {
  // A slot without a picture holds 0 and must not be picked: digital points use First and Second,
  // analog points First alone, and Third serves the valve.
  int32_t Disabled;
  int32_t Fault;
  int32_t First;   // on; opening; the analog picture
  int32_t Second;  // off; closing
  int32_t Third;   // asleep
};

// The tables are static, so the pointer stays valid after the return. Null tells the caller to
// leave the entry out.
const THlbSpritePictures* PicturesOfPointClass(THlbSpritePointClass cls) {
  static constexpr THlbSpritePictures kDI{kPicHlbSpriteDIDisabled, kPicHlbSpriteDIFault, kPicHlbSpriteDIOn,
                                          kPicHlbSpriteDIOff, 0};
  static constexpr THlbSpritePictures kDO{kPicHlbSpriteDODisabled, kPicHlbSpriteDOFault, kPicHlbSpriteDOOn,
                                          kPicHlbSpriteDOOff, 0};
  static constexpr THlbSpritePictures kValve{kPicHlbSpriteValveDisabled, kPicHlbSpriteValveFault,
                                             kPicHlbSpriteValveOpening, kPicHlbSpriteValveClosing,
                                             kPicHlbSpriteValveSleep};
  static constexpr THlbSpritePictures kAI{kPicHlbSpriteAIDisabled, kPicHlbSpriteAIFault, kPicHlbSpriteAI, 0,
                                          0};
  static constexpr THlbSpritePictures kAO{kPicHlbSpriteAODisabled, kPicHlbSpriteAOFault, kPicHlbSpriteAO, 0,
                                          0};
  switch (cls) {
    case THlbSpritePointClass::kDigitalInput:
      return &kDI;
    case THlbSpritePointClass::kDigitalOutput:
      return &kDO;
    case THlbSpritePointClass::kValve:
      return &kValve;
    case THlbSpritePointClass::kAnalogInput:
      return &kAI;
    case THlbSpritePointClass::kAnalogOutput:
      return &kAO;
    default:
      return nullptr;
  }
}

}  // namespace

// ---- the module sprite

void TNodSpriteExt::HandleStage(uint8_t stage) {
  TNodSprite::HandleStage(stage);
  // The property is virtual: its value is status_, reached through GetChildValue and
  // SetChildValue, so the id declared here must match the id they test.
  if (stage == kNodStageCreate) DeclareProperty(kSpriteExtStatus, ClassTNodPropVirtualSmall, kNodDeclared, 0);
}

std::string TNodSpriteExt::GetChildName(int32_t id) const {
  return id == kSpriteExtStatus ? std::string("Status") : TNodSprite::GetChildName(id);
}

bool TNodSpriteExt::GetChildValue(int32_t id, TZODValue& value) {
  if (id != kSpriteExtStatus) return TNodSprite::GetChildValue(id, value);
  ValueFromSmall(value, status_);
  return true;
}

bool TNodSpriteExt::SetChildValue(int32_t id, const TZODValue& value) {
  if (id != kSpriteExtStatus) return TNodSprite::SetChildValue(id, value);
  // Clamped to 0..1, the two hint constants, because status_ indexes the two captions of
  // WriteSettingsRows.
  StoreChildSmallClamped(*this, id, value, status_, 0, 1);
  return true;
}

void TNodSpriteExt::WriteSettingsRows(THTMLBuffer& page) {
  // A module drawn as a framed name has no point titles, so the hint would change nothing there.
  if (!point_table_) return;
  // The order of the captions carries the meaning: the first is kSpriteExtHintValue (0), the
  // second kSpriteExtHintStatus (1).
  const std::string captions = GetText(kTextHlbSpriteHintValue) + "|" + GetText(kTextHlbSpriteHintStatus);
  page.WriteChildChoiceRow(GetText(kTextHlbSpriteHint), kSpriteExtStatus,
                           IndexedChoiceText(captions, status_), 200);
}

// Works by precedence: out of service, then fault, then the live state. A digital output labelled
// Pump that is on, with TrueStr Run, gets the First picture and the title "Pump : Run". On false,
// title and picture keep what they held, so the caller must test the result before using them.
bool ModuleSpritePointCell(const THlbSpritePoint& point, int8_t hint, std::string& title, int32_t& picture) {
  const THlbSpritePictures* pictures = PicturesOfPointClass(point.Class);
  if (pictures == nullptr) return false;
  std::string state;
  if (!point.InService) {
    picture = pictures->Disabled;
    state = GetText(kTextHlbSpriteDisabled);
  } else if (point.Fault) {
    picture = pictures->Fault;
    state = GetText(kTextHlbSpriteFault);
  } else {
    switch (point.Class) {
      case THlbSpritePointClass::kDigitalInput:
      case THlbSpritePointClass::kDigitalOutput:
        picture = point.On ? pictures->First : pictures->Second;
        state = point.On ? point.TrueStr : point.FalseStr;
        break;
      case THlbSpritePointClass::kValve:
        if (point.Motion == kHlbValveOpening) {
          picture = pictures->First;
          state = GetText(kTextHlbSpriteOpening);
        } else if (point.Motion == kHlbValveClosing) {
          picture = pictures->Second;
          state = GetText(kTextHlbSpriteClosing);
        } else {
          picture = pictures->Third;
          state = GetText(kTextHlbSpriteSleep);
        }
        break;
      // Analog points end here, since kNone has already left through the null picture table.
      default:
        picture = pictures->First;
        state = IntToStr(point.Raw);
        break;
    }
    // Replaces the text after the picture is chosen, and inside this branch, so that a disabled or
    // faulty point keeps its own wording whatever the hint.
    if (hint == kSpriteExtHintStatus) state = point.StatusText;
  }
  title = point.Label + " : " + state;
  return true;
}

void RenderModuleSprite(THTMLBuffer& page, TNodSpriteExt& sprite, bool connected,
                        const halvobus::TDescriptor& descriptor, std::span<const THlbSpritePoint> points,
                        int count) {
  // Cleared before the choice below, so that a sprite which drew a point table last time does not
  // keep the hint row once it draws a framed name.
  sprite.point_table_ = false;
  sprite.OpenTable(page);
  const bool counts_io = descriptor[halvobus::kDescDI] != 0 || descriptor[halvobus::kDescDO] != 0 ||
                         descriptor[halvobus::kDescAI] != 0 || descriptor[halvobus::kDescAO] != 0;
  const int kind = halvobus::IdentifyKind(descriptor);
  // Kind 15 is tested separately because its valve outputs appear in none of the four counts, yet
  // its points are to be drawn.
  if (counts_io || kind == kHlbKindValveOutputs) {
    sprite.point_table_ = true;
    page.Write("<td>");
    if (connected) {
      sprite.WriteIcon(page, kPicSpriteConnected, kTextSpriteConnected, "0", "3");
    } else {
      sprite.WriteIcon(page, kPicSpriteUnconnected, kTextSpriteUnconnected, "0", "3");
    }
    page.Write(
        "</td><td><table cellspacing=\"0\" cellpadding=\"0\" style=\"height:25px;margin:0px;border:1 Solid "
        "#777777;background-color:#CACACA;\"><tr><td>");
    // Bounds the loop by both sources. A count of -1 becomes 0 before the cast, which would
    // otherwise make it a huge size_t; a count of 8 with 5 points gives 5.
    const size_t n = std::min(points.size(), static_cast<size_t>(std::max(count, 0)));
    std::string title;
    for (size_t i = 0; i < n; ++i) {
      int32_t picture = 0;
      if (ModuleSpritePointCell(points[i], sprite.status_, title, picture))
        page.WriteLibImageTitleText(picture, title);
    }
    page.Write("</td></tr></table></td>");
  } else {
    sprite.FramedTable(page, halvobus::KindDisplayName(kind), connected);
  }
  page.Write("</tr></table>");
}

// ---- the bus sprite

void TNodSpriteHalvoBus::HandleStage(uint8_t stage) {
  TNodSprite::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  DeclareProperty(kSpriteHlbState, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
  DeclareProperty(kSpriteHlbCount, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
}

std::string TNodSpriteHalvoBus::GetChildName(int32_t id) const {
  switch (id) {
    case kSpriteHlbState:
      return "State";
    case kSpriteHlbCount:
      return "Count";
    default:
      return TNodSprite::GetChildName(id);
  }
}

bool TNodSpriteHalvoBus::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kSpriteHlbState:
      ValueFromBool(value, state_);
      return true;
    case kSpriteHlbCount:
      ValueFromBool(value, count_);
      return true;
    default:
      return TNodSprite::GetChildValue(id, value);
  }
}

bool TNodSpriteHalvoBus::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kSpriteHlbState:
      StoreChildBoolean(*this, id, value, state_);
      return true;
    case kSpriteHlbCount:
      StoreChildBoolean(*this, id, value, count_);
      return true;
    default:
      return TNodSprite::SetChildValue(id, value);
  }
}

void TNodSpriteHalvoBus::WriteSettingsRows(THTMLBuffer& page) {
  page.WriteLabelCheckBoxRow(GetText(kTextHlbSpriteBusState), true, ChildById(kSpriteHlbState));
  page.WriteLabelCheckBoxRow(GetText(kTextHlbSpriteBusCount), true, ChildById(kSpriteHlbCount));
}

std::string BusSpriteCountText(int32_t answering, int32_t total) {
  return IntToStr(answering) + "/" + IntToStr(total) + " " +
         GetText(answering >= 1 ? kTextHlbSpriteExtensions : kTextHlbSpriteExtension);
}

void RenderBusSprite(THTMLBuffer& page, TNodSpriteHalvoBus& sprite, bool connected, int32_t answering,
                     int32_t total) {
  const std::string count = BusSpriteCountText(answering, total);
  sprite.OpenTable(page);
  if (sprite.ShowState()) {
    const std::string connected_text = GetText(kTextHlbConnected);
    // The order of the tests matters. Without a connection the counts are not looked at, and total
    // 0 comes before the equality, since 0 == 0 would otherwise show the picture for all modules
    // answering. With 5 of 5 the equality holds; 3 of 5 falls through to the missing-modules
    // picture.
    if (!connected) {
      sprite.IconCell(page, kPicHlbSpriteBusUnconnected, kTextHlbUnconnected);
    } else if (total == 0) {
      sprite.IconTitledCell(page, kPicHlbSpriteBusNoModule,
                            connected_text + ": 0 " + GetText(kTextHlbSpriteExtension));
    } else if (answering == total) {
      sprite.IconTitledCell(page, kPicHlbSpriteBusAllModules, connected_text + ": " + count);
    } else {
      sprite.IconTitledCell(page, kPicHlbSpriteBusModulesMissing, connected_text + ": " + count);
    }
  }
  // Independent of the state picture above. The unconnected text takes the place of the count, so
  // the cell is present either way.
  if (sprite.ShowCount()) sprite.TextCell(page, connected ? count : GetText(kTextHlbUnconnected));
  page.Write("</tr></table>");
}
