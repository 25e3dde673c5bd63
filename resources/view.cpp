/*
 * Keeps the grid cell of a resource or function block and writes the script line that draws it on
 * a diagram. At the create stage a view binds to its parent, and the kind record, paths and pins
 * are then taken from that viewed node. WriteSchema joins these: GetKindRecord decides whether and
 * how the object is drawn, PinRecords collects and places the pins, and PinRecordsText turns them
 * into one script argument. Paths go through the diagram's view, not the object's own, so that the
 * ids of all objects share one base.
 */
#include "resources/view.h"

#include <algorithm>

#include "kernel/conversions.h"
#include "kernel/escaping.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kit/page_buffer.h"
#include "nodes/paths.h"
#include "resources/function_block.h"
#include "resources/pins.h"
#include "resources/resource.h"
#include "tree/system/display_preferences.h"

// All three classes carry the same class id, so it does not tell a resource's view from a block's;
// Kind() does.
ORVO_NOD_CLASS_DEFINE(TNodView, TNodMajor, NodInfo(kKindString, kViewClassId, kNodDefaultIcon, 0));
ORVO_NOD_CLASS_DEFINE(TNodViewRess, TNodView, NodInfo(kKindString, kViewClassId, kNodDefaultIcon, 0));
ORVO_NOD_CLASS_DEFINE(TNodViewFnct, TNodView, NodInfo(kKindString, kViewClassId, kNodDefaultIcon, 0));

namespace {

// Clamped before the cast, which alone would turn 70000 into 4464 instead of 65535.
uint16_t CellNumber(std::string_view field) {
  return static_cast<uint16_t>(std::clamp(StrToInt(field), 0, 65535));
}

// The side whose first placed pin gives the parity of the unplaced ones (outputs and inputs).
bool SideHasParity(int32_t side) {
  return side == kPinSideRight || side == kPinSideLeft;
}

bool SideHolds(const std::vector<TViewPin>& pins, int32_t side, int32_t position) {
  return std::any_of(pins.begin(), pins.end(), [&](const TViewPin& p) {
    return (p.Type & kPinSideMask) == side && p.Position == position;
  });
}

// The text of a title that no field separator of the pages or of the post can split.
std::string EncodeTitle(std::string_view title) {
  // "|" (0x7C) becomes "%7C". "%" itself has to be encoded too, or a title that really contains
  // "%7C" would come back as "|".
  std::string out;
  for (char c : title) {
    if (c == '%' || c == '|' || c == ',') {
      static constexpr char kHex[] = "0123456789ABCDEF";
      out += '%';
      out += kHex[static_cast<uint8_t>(c) >> 4];
      out += kHex[static_cast<uint8_t>(c) & 15];
    } else {
      out += c;
    }
  }
  return out;
}

int ViewHexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = UpCaseChar(c);
  return c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

}  // namespace

// Each pass places one pin and moves it to the end, so index i then holds the next record and is
// not advanced. The candidate carries over from pin to pin and from side to side. With two
// unplaced outputs and one at 3, the parity bit makes the candidate 1, which the first takes; the
// second finds 1 and 3 held and gets 5.
void PlaceUnplacedPins(std::vector<TViewPin>& pins) {
  int32_t candidate = 0;
  bool parity_right = false, parity_left = false;
  size_t i = 0;
  size_t unplaced = static_cast<size_t>(
      std::count_if(pins.begin(), pins.end(), [](const TViewPin& p) { return p.Position == -1; }));
  while (unplaced > 0 && i < pins.size()) {
    if (pins[i].Position != -1) {
      ++i;
      continue;
    }
    const int32_t side = pins[i].Type & kPinSideMask;
    // The up and down sides also land on parity_left here, but the SideHasParity test keeps them
    // from reading or setting it.
    bool& parity = side == kPinSideRight ? parity_right : parity_left;
    if (SideHasParity(side) && !parity) {
      auto placed = std::find_if(pins.begin(), pins.end(), [&](const TViewPin& p) {
        return (p.Type & kPinSideMask) == side && p.Position != -1;
      });
      if (placed != pins.end()) {
        const int32_t bit = placed->Position & 1;
        candidate = (candidate & ~1) | bit;
        parity = bit != 0;
      }
    }
    while (SideHolds(pins, side, candidate)) candidate += 2;
    TViewPin moved = std::move(pins[i]);
    moved.Position = candidate;
    pins.erase(pins.begin() + static_cast<std::ptrdiff_t>(i));
    pins.push_back(std::move(moved));
    --unplaced;
  }
}

// A "|" in an id or path is replaced by "_" for good, while one in a title can be decoded again.
// An unlinked, unpublished output ".Q" at position 3 on the right side, without title, gives
// ".Q|3|258|||0|", 258 being 2 + 256.
std::string PinRecordsText(const std::vector<TViewPin>& pins) {
  std::string out;
  for (const TViewPin& p : pins) {
    if (!out.empty()) out += '|';
    EscapeOnto(out, ReplaceChar(p.Id, '|', '_'), kEscapeScriptString);
    out += '|' + IntToStr(p.Position) + '|' + IntToStr(p.Type) + '|';
    EscapeOnto(out, ReplaceChar(p.DestObject, '|', '_'), kEscapeScriptString);
    out += '|';
    EscapeOnto(out, ReplaceChar(p.DestPin, '|', '_'), kEscapeScriptString);
    out += p.Published ? "|1|" : "|0|";
    EscapeOnto(out, EncodeTitle(p.Title), kEscapeScriptString);
  }
  return out;
}

std::string DecodePinTitle(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    int high = 0, low = 0;
    // An incomplete or non-hexadecimal sequence is copied as it stands, so "%2" at the end stays
    // "%2". Decoded bytes are not looked at again: "%257C" gives "%7C".
    if (text[i] == '%' && i + 2 < text.size() && (high = ViewHexValue(text[i + 1])) >= 0 &&
        (low = ViewHexValue(text[i + 2])) >= 0) {
      out += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

TViewGrid ViewGrid() {
  const uint8_t size = WorkAreaSize();
  return size == 1 || size == 3 ? TViewGrid{100, 60} : TViewGrid{70, 40};
}

void TNodView::HandleStage(uint8_t stage) {
  TNodMajor::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  // Has to come before GetKindRecord, whose overrides read the kind and the viewed node set here.
  BindToParent();
  // A new object starts centred on the grid.
  TKindRecord record;
  GetKindRecord(record);
  const TViewGrid grid = ViewGrid();
  // An object 20 wide on a grid of 100 starts at (100 - 20) / 2 = 40; one wider than the grid
  // starts at 0.
  x_ = static_cast<uint16_t>(std::clamp(grid.Width - record.GridWidth, 0, static_cast<int>(grid.Width)) / 2);
  y_ = static_cast<uint16_t>(std::clamp(grid.Height - record.GridHeight, 0, static_cast<int>(grid.Height)) /
                             2);
}

// The kind is set together with the viewed node because the subclasses rely on it for their static
// casts. Under any other parent, or none, the view stands for itself.
void TNodView::BindToParent() {
  TNod* parent = Parent();
  if (parent != nullptr && parent->IsOfClass(ClassTNodRess)) {
    kind_ = kViewResource;
    viewed_ = parent;
  } else if (parent != nullptr && parent->IsOfClass(ClassTNodFnct)) {
    kind_ = kViewBlock;
    viewed_ = parent;
  } else {
    kind_ = kViewOther;
    viewed_ = this;
  }
}

std::string TNodView::GetLabel() const {
  const TNod* parent = Parent();
  return parent != nullptr ? CutText(parent->GetLabel(), 63) : TNodMajor::GetLabel();
}

bool TNodView::GetValue(TZODValue& value) {
  ValueFromStr(value, UIntToStr(x_) + "|" + UIntToStr(y_));
  return true;
}

bool TNodView::SetValue(const TZODValue& value) {
  std::string text = ValueAsStr(value);
  uint16_t x = CellNumber(GetField(text, 1, '|'));
  uint16_t y = CellNumber(GetField(text, 2, '|'));
  // Storing the cell the view already has does not call Changed.
  if (x != x_ || y != y_) {
    x_ = x;
    y_ = y;
    Changed();
  }
  return true;
}

void TNodView::GetKindRecord(TKindRecord& record) {
  // The class id stays 0, which makes WriteSchema write nothing for a plain view.
  record = TKindRecord();
}

void TNodViewRess::GetKindRecord(TKindRecord& record) {
  record = TKindRecord();
  // Guards the cast below: under another parent the viewed node is the view itself, not a
  // resource.
  if (Kind() != kViewResource) return;
  auto* resource = static_cast<TNodRess*>(Viewed());
  resource->FillKindRecordBase(record);
  resource->AdjustPictureSize(record);
}

void TNodViewFnct::GetKindRecord(TKindRecord& record) {
  record = TKindRecord();
  if (Kind() != kViewBlock) return;
  auto* block = static_cast<TNodFnct*>(Viewed());
  block->FillKindRecordBase(record);
  block->GetKindRecord(record);
}

std::string TNodView::PathOf(const TNod* node) const {
  return CutText(GetRelativePath(viewed_, node), kViewPathMax);
}

std::vector<TViewPin> TNodView::PinRecords(const TNodView& diagram) const {
  std::vector<TViewPin> pins;
  int inputs = 0, outputs = 0;
  for (TNod* c = viewed_ != nullptr ? viewed_->FirstChild() : nullptr; c != nullptr; c = c->NextSibling()) {
    if (!c->IsOfClass(ClassTNodPropIO)) continue;
    auto* pin = static_cast<TNodPropIO*>(c);
    if (!pin->Shown()) continue;
    const bool input = pin->IsOfClass(ClassTNodPropIOIn);
    int& count = input ? inputs : outputs;
    // Goes on instead of stopping, since pins of the other direction may still follow; hidden pins
    // were passed over before counting.
    if (++count > kViewPinsMax) continue;
    TViewPin record;
    record.Id = CutText(pin->GetPinLabel(), kViewPinIdMax);
    record.Position = pin->DrawPosition();
    record.Type = PinDrawCode(*pin);
    // Only inputs carry a link. Outputs and unlinked inputs keep both destination fields empty.
    if (input) {
      TNodLinkRCplDyn* link = static_cast<TNodPropIOIn*>(pin)->Link();
      TNod* target = link != nullptr ? link->Target() : nullptr;
      if (target != nullptr && target->Parent() != nullptr) {
        // The target is split in two: its parent as seen from the diagram, and the pin as seen
        // from that parent.
        record.DestObject = diagram.PathOf(target->Parent());
        record.DestPin = CutText(GetRelativePath(target->Parent(), target), kViewPathMax);
      }
    }
    record.Published = IsPinPublished(*pin);
    record.Title = CutText(GetPinTitle(*pin), kPinTitleMax);
    pins.push_back(std::move(record));
  }
  // Runs only once the list is complete, since free positions and parity depend on all the placed
  // pins.
  PlaceUnplacedPins(pins);
  return pins;
}

void TNodView::WriteSchema(TNodView& diagram) {
  THTMLBuffer* page = CurrentPageBuffer;
  TKindRecord record;
  GetKindRecord(record);
  if (page == nullptr || record.ClassId == 0 || viewed_ == nullptr) return;
  std::string picture = UIntToStr(record.Picture);
  // A resource replaces the kind's picture by its device text or, when that is empty, by its
  // current picture.
  if (kind_ == kViewResource) {
    auto* resource = static_cast<TNodRess*>(viewed_);
    std::string device = resource->GetDeviceText();
    picture = !device.empty() ? device : UIntToStr(resource->GetCurrentPicture());
  }
  std::string line = "WAddNewObj(\"";
  // The same form of path as DestObject in the pin records, so a link's destination matches the id
  // of the object it leads to.
  EscapeOnto(line, diagram.PathOf(viewed_), kEscapeScriptString);
  line += "\",\"";
  EscapeOnto(line, ReplaceChar(picture, '|', '_'), kEscapeScriptString);
  line += "|" + UIntToStr(record.FramePicture1) + "|" + UIntToStr(record.FramePicture2) + "|" +
          UIntToStr(viewed_->GetIconPos()) + "|\",";
  line += UIntToStr(x_) + "," + UIntToStr(y_) + "," + UIntToStr(record.GridWidth) + "," +
          UIntToStr(record.GridHeight) + ",\"";
  // Already escaped field by field in PinRecordsText; escaping it again here would double the
  // escapes.
  line += PinRecordsText(PinRecords(diagram));
  line += "\"," + UIntToStr(record.ClassId) + ",\"";
  EscapeOnto(line, page->NodeUrlWithParams(viewed_, kPageDefault, ""), kEscapeScriptString);
  line += "\",\"";
  if (record.NameText != 0) EscapeOnto(line, "|t>" + GetText(record.NameText), kEscapeScriptString);
  line += "\",\"";
  EscapeOnto(line, viewed_->GetLabel(), kEscapeScriptString);
  line += "\",\"";
  EscapeOnto(line, GetText(kTextViewRemoveQuestion), kEscapeScriptString);
  line += "\");";
  page->AddLoadScriptLine(line);
}
