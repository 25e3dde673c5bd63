// The records page of a record store: its counts, the button that empties it and the newest readings.
#include <string>

#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/texts.h"
#include "kit/columns_table.h"
#include "kit/emit.h"
#include "kit/page_kit.h"
#include "resources/resource.h"
#include "resources/store/data_storage.h"
#include "resources/store/zca_store.h"

namespace {

constexpr int kClearAction = 1;
constexpr int kRowsMax = 1000;
constexpr uint32_t kPageBytesMax = 1000000;
constexpr int kDateTimeFormat = 2;

bool NumericType(uint8_t type) {
  return type == kZCAByte || type == kZCAInteger || type == kZCADouble || type == kZCADate ||
         type == kZCAZDate || type == kZCADateTime;
}

std::string QualityText(int level) {
  return GetText(level <= 0   ? kTextFluxQualityNormal
                 : level == 1 ? kTextFluxQualityNotGuaranteed
                 : level == 2 ? kTextFluxQualityOccasional
                              : kTextFluxQualityBad);
}

// A field's entry in the table: booleans as True/False, numbers in decimal, times in date format 2.
std::string EntryText(const TZCARing& ring, int slot, int n, uint8_t type) {
  const double x = ring.FieldAsDouble(slot, n);
  switch (type) {
    case kZCABoolean:
      return x != 0 ? "True" : "False";
    case kZCAByte:
    case kZCAInteger:
      return std::to_string(static_cast<int64_t>(x));
    case kZCADouble:
      return FloatToStrDot(x);
    case kZCAStr31:
    case kZCAStr255:
      return std::string(ring.FieldText(slot, n));
    case kZCADate:
    case kZCAZDate:
      return FormatSecsOrEmpty(static_cast<int32_t>(x), kDateTimeFormat);
    case kZCADateTime:
      return FormatSecsOrEmpty(static_cast<int32_t>(x), kDateTimeFormat);
    default:
      return "";
  }
}

}  // namespace

void TNodZCA::WritePage() {
  THTMLBuffer* page = CurrentPageBuffer;
  if (page == nullptr || Buffer() == nullptr) return;
  THTMLBuffer& p = *page;
  if (p.BeginPostedActions()) {
    std::string value;
    int posted = 0;
    while (p.NextPostedAction(value, posted))
      if (posted == kClearAction && UserLevelAtLeast(3)) ClearRecords();
  }
  TZCARing ring = Ring();
  const std::string label = owner_ != nullptr ? owner_->GetLabel() : GetName();
  p.Clear(false);
  if (UserLevelAtLeast(3))
    p.AddHeaderConfirmButton(kPicDelete, GetText(kTextFluxClear), GetText(kTextFluxClearQuestion), "",
                             kClearAction, this);
  p.BeginHeaderForm(GetText(kTextFluxRecords) + ": " + label, static_cast<int32_t>(GetIconPos()), this,
                    p.PageCode, HeaderButtons({kActionRefresh}), true);
  p.BeginTableRightColWide();
  p.WriteLabelNoteRowById(kTextFluxHeld, std::to_string(ring.Count()));
  p.WriteLabelNoteRowById(kTextFluxTotal, std::to_string(top_count_));
  p.EndTable();
  std::string widths = "-20L,-5C,-15L";
  std::string captions =
      GetText(kTextFluxDate) + " (GMT)," + GetText(kTextFluxKind) + "," + GetText(kTextFluxQuality);
  for (size_t n = kZCAStepFieldCount; n < fields_.size(); ++n) {
    widths += NumericType(fields_[n].Type) ? ",0R" : ",0L";
    captions += "," + ZCAFieldLabel(fields_, static_cast<int>(n + 1));
  }
  BeginColumnsTableFromText(p, static_cast<int>(fields_.size()), widths, captions);
  int slot = ring.NewestSlot();
  for (int rows = 0; ring.Count() > 0 && rows < kRowsMax && p.Size() <= kPageBytesMax; ++rows) {
    p.Write("<tr><td>");
    p.WriteSpanText(FormatSecs(ring.RecordTime(slot), kDateTimeFormat), false, false);
    p.Write("</td><td>");
    p.WriteSpanText(std::to_string(static_cast<int>(ring.FieldAsDouble(slot, 2))), false, false);
    p.Write("</td><td>");
    p.WriteSpanText(QualityText(static_cast<int>(ring.FieldAsDouble(slot, 3))), false, false);
    for (size_t n = kZCAStepFieldCount; n < fields_.size(); ++n) {
      p.Write(NumericType(fields_[n].Type) ? "</td><td align=\"right\">" : "</td><td>");
      p.WriteSpanText(EntryText(ring, slot, static_cast<int>(n + 1), fields_[n].Type), false, false);
    }
    p.Write("</td></tr>");
    if (!ring.NextOlderSlot(slot)) break;
  }
  p.EndTable();
}
