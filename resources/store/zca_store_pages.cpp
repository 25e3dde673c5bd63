// The records page of a record store: its counts, the button that empties it and the newest readings.
#include <algorithm>
#include <string>

#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/escaping.h"
#include "kernel/fields.h"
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
// Tested before each row, together with the row limit, so the page can pass this size by the last
// row written.
constexpr uint32_t kPageBytesMax = 1000000;
constexpr int kDateTimeFormat = 2;
constexpr size_t kConfirmTextMax = 255;
constexpr char kReceivedRowStyle[] = " style=\"background-color:#AAFFAA\"";

// Decides the alignment of a column, in its heading and in its cells. Dates count as numbers here;
// booleans and texts stay on the left.
bool NumericType(uint8_t type) {
  return type == kZCAByte || type == kZCAInteger || type == kZCADouble || type == kZCADate ||
         type == kZCAZDate || type == kZCADateTime;
}

std::string QualityText(int level) {
  // Levels below 0 read as normal and those above 2 as bad, so a value outside the scale still
  // gets a text.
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
      // The cast drops the fraction instead of rounding: 12.9 would show as 12.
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

// A confirmed clear is carried out first and the ring is read after it, so the same response
// already shows the emptied store. The level is tested on the post as well as for the button,
// since leaving a button out does not keep its post from arriving.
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
  // The clear posts its button to this page once confirmed.
  if (UserLevelAtLeast(3))
    p.AddHeaderButton(
        kPicDelete, GetText(kTextFluxClear),
        "if (confirm('" +
            CutText(Escape(GetText(kTextFluxClearQuestion), kEscapeScriptString), kConfirmTextMax) +
            "')==true){" + PostUrlScript(NodePageUrl(this, p.PageCode), p.ButtonName(kClearAction)) + "}");
  p.BeginHeaderForm(GetText(kTextFluxRecords) + ": " + label, static_cast<int32_t>(GetIconPos()), this,
                    p.PageCode, HeaderButtons({kActionRefresh}), true);
  p.BeginTableRightColWide();
  p.WriteLabelNoteRowById(kTextFluxHeld, std::to_string(ring.Count()));
  p.WriteLabelNoteRowById(kTextFluxTotal, std::to_string(top_count_));
  p.EndTable();
  // A store that exchanges with a data center shows first whether each reading was received.
  const bool exchanges = customer_ != -1;
  // The later of the two acknowledged times, and never below 0. With 500 and 800, a reading of
  // time 800 shows as received and one of 801 as waiting.
  const int32_t received = std::max(ring.AckTime(0) > 0 ? ring.AckTime(0) : 0, ring.AckTime(1));
  // Widths and captions are built side by side and must keep the same number of entries. A store
  // that does not exchange, with one numeric and one text field, gets "-20L,-5C,-15L,0R,0L". The
  // captions of an exchanging store begin with a comma, which leaves its extra first column
  // without a heading.
  std::string widths = exchanges ? "-25L,-20L" : "-20L";
  std::string captions = std::string(exchanges ? "," : "") + GetText(kTextFluxDate) + " (GMT)," +
                         GetText(kTextFluxKind) + "," + GetText(kTextFluxQuality);
  widths += ",-5C,-15L";
  for (size_t n = kZCAStepFieldCount; n < fields_.size(); ++n) {
    widths += NumericType(fields_[n].Type) ? ",0R" : ",0L";
    // The loop counts positions from 0, but ZCAFieldLabel and the ring number fields from 1, hence
    // n + 1.
    captions += "," + ZCAFieldLabel(fields_, static_cast<int>(n + 1));
  }
  BeginColumnsTableFromText(p, static_cast<int>(fields_.size()) + (exchanges ? 1 : 0), widths, captions);
  int slot = ring.NewestSlot();
  // The count test keeps an empty ring from being read at all. Otherwise the rows run from the
  // newest slot backwards until a limit is met or no older slot is left.
  for (int rows = 0; ring.Count() > 0 && rows < kRowsMax && p.Size() <= kPageBytesMax; ++rows) {
    const int32_t time = ring.RecordTime(slot);
    if (!exchanges) {
      p.Write("<tr><td>");
    } else if (time > received) {
      p.Write("<tr><td>");
      p.WriteLibImage(kPicBusy, "");
      p.WriteSpanText(" " + GetText(kTextFluxWaiting), false, false);
      p.Write("</td><td>");
    } else {
      p.Write("<tr");
      p.Write(kReceivedRowStyle);
      p.Write("><td>");
      p.WriteSpanTextById(kTextFluxReceived, false, false);
      p.Write("</td><td>");
    }
    p.WriteSpanText(FormatSecs(time, kDateTimeFormat), false, false);
    p.Write("</td><td>");
    // Fields 2 and 3 of a record are its kind and quality, both step fields, which is why the loop
    // below starts after kZCAStepFieldCount.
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
