/*
 * Samples digital and analog values into a per-block ring, either acquired from input pins or
 * received from a remote station, and serves them as text, pages and web service answers. A leaf
 * class first puts the pending value in digital_value_ or analog_value_; TakeSample then sets
 * sample_time_ and calls the leaf's StoreSample, which appends both to the ring and refreshes the
 * value text. The create stage must fix the kind before the start stage makes the ring, and the
 * ring must exist before its file is loaded. Compute drives the acquisition blocks, ReceiveSample
 * the imported ones. Readers select a time window on the ring and then read it sample by sample,
 * so selection and reading form one sequence.
 */
#include "services/histories/trace_blocks.h"

#include <algorithm>
#include <cmath>

#include "kernel/buffer.h"
#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/escaping.h"
#include "kernel/fields.h"
#include "kernel/hard.h"
#include "kernel/texts.h"
#include "kernel/zod.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "nodes/paths.h"
#include "nodes/root.h"
#include "nodes/values.h"
#include "resources/resource.h"
#include "web/service/exchange.h"

ORVO_NOD_CLASS_DEFINE(TNodFnctTrace, TNodFnct, NodInfoDefault(kKindNil, 0), nullptr);
ORVO_NOD_CLASS_DEFINE(TNodFnctTraceAcq, TNodFnctTrace, NodInfoDefault(kKindNil, 0), nullptr);
// The class ids 608 and 627 are matched by number in KindOfClassId, so an id changed here must be
// changed there as well.
ORVO_NOD_CLASS_DEFINE(TNodFnctTraceDigital, TNodFnctTraceAcq,
                      NodInfo(kKindNil, 608, kIconFnct, kTextTraceDigital));
ORVO_NOD_CLASS_DEFINE(TNodFnctTraceAnalog, TNodFnctTraceAcq,
                      NodInfo(kKindNil, 609, kIconFnct, kTextTraceAnalog));
ORVO_NOD_CLASS_DEFINE(TNodFnctTraceIE, TNodFnctTrace, NodInfoDefault(kKindNil, 0), nullptr);
ORVO_NOD_CLASS_DEFINE(TNodFnctTraceIEDigital, TNodFnctTraceIE,
                      NodInfo(kKindNil, 627, kIconFnct, kTextTraceIEDigital));
ORVO_NOD_CLASS_DEFINE(TNodFnctTraceIEAnalog, TNodFnctTraceIE,
                      NodInfo(kKindNil, 628, kIconFnct, kTextTraceIEAnalog));
ORVO_NOD_CLASS_DEFINE(TNodPropTraceExport, TNodPropVirtualBLOB, NodInfoDefault(kKindBlob, 0));

namespace {

// Bytes reserved per export line.
constexpr uint32_t kExportLineDigital = 24;
constexpr uint32_t kExportLineAnalog = 34;
constexpr int kExportDateFormat = 2;
constexpr int kSampleDateFormat = 8;

// Pictures of the four block drawings.
constexpr uint32_t kPicTraceDigital = 98;
constexpr uint32_t kPicTraceAnalog = 203;
// The export button's picture (the text export of the lists).
constexpr int32_t kPicTraceExport = 4201;

// Each id other than 608 and 627 counts as analog, the base classes included. A new digital block
// class must be added here, or its ring would be made with the analog kind.
uint8_t KindOfClassId(uint32_t id) {
  return id == 608 || id == 627 ? kTraceKindDigital : kTraceKindAnalog;
}

// The trace blocks' back-up through the registry's walk.
bool BackUpTraceBlock(TNod& node) {
  // The walk hands over plain nodes, so a node that is not a trace block gives false here instead
  // of being cast blindly.
  auto* block = dynamic_cast<TNodFnctTrace*>(&node);
  return block != nullptr && block->SaveTrace();
}

// The tick value of the Top setting from the root clock's local date; 0 for Top 0.
uint8_t TickValue(int8_t top, const TNodLocalDate& d) {
  // The integer division turns the date field into the number of the current period. With Top 3
  // (quarters of a minute), second 44 gives 2 and second 45 gives 3. Compute takes a sample when
  // this number differs from the last one, so the value itself has no other meaning.
  switch (top) {
    case 1:
      return d.Second;
    case 2:
      return static_cast<uint8_t>(d.Second / 10);
    case 3:
      return static_cast<uint8_t>(d.Second / 15);
    case 4:
      return static_cast<uint8_t>(d.Second / 30);
    case 5:
      return d.Minute;
    case 6:
      return static_cast<uint8_t>(d.Minute / 10);
    case 7:
      return static_cast<uint8_t>(d.Minute / 15);
    case 8:
      return static_cast<uint8_t>(d.Minute / 30);
    case 9:
      return d.Hour;
    case 10:
      return static_cast<uint8_t>(d.Hour / 4);
    case 11:
      return static_cast<uint8_t>(d.Hour / 6);
    case 12:
      return static_cast<uint8_t>(d.Hour / 12);
    case 13:
      return d.Day;
    default:
      return 0;
  }
}

// Checks the characters but not their order, so "12" and "-5" pass and so does a lone "+". Empty
// text fails, which keeps a title such as "Pump|" from being read as carrying an id.
bool IsNumberText(std::string_view text) {
  if (text.empty()) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == ',' || c == '.';
  });
}

// The path of a node below the registry (names joined by "."), empty when the node is not below it.
std::string PathBelowRegistry(const TNod& node) {
  const TNod* registry = ResourceRegistry();
  std::string path;
  for (const TNod* n = &node; n != nullptr; n = n->Parent()) {
    // The test comes before the name is added, so the registry's own name is not part of the path.
    if (n == registry) return path;
    // The walk goes from the node upwards, so names are put in front: "C", then "B.C", then
    // "A.B.C".
    path = path.empty() ? n->GetName() : n->GetName() + "." + path;
  }
  // Outside the registry (tests, detached trees): the path below the nearest resource's parent.
  return path;
}

}  // namespace

// For example, "Plant.Boiler/1" becomes "Traces&Plant_Boiler_1.BIN".
std::string TraceFileNameOf(std::string_view path_below_registry) {
  std::string name = "Traces&";
  for (char c : path_below_registry) {
    // The unsigned value matters where char is signed: a byte of 0x80 or more would otherwise be
    // negative, pass the test for less than 0x20 and be replaced.
    const auto b = static_cast<unsigned char>(c);
    // "." joins the names; "/" and "\" would leave the files' folder; controls have no place in a name.
    name.push_back(c == '.' || c == '/' || c == '\\' || b < 0x20 || b == 0x7F ? '_' : c);
  }
  name += ".BIN";
  return CutText(name, kTraceFileNameMax);
}

// Looks at the direct children of the function folder and returns the first match, so of two
// blocks with the same Address the earlier one receives the samples. Gives null when the node is
// not a resource or has no function folder.
TNodFnctTraceIE* FindImportedTrace(TNod* resource, std::string_view key) {
  auto* r = dynamic_cast<TNodRess*>(resource);
  TNod* folder = r != nullptr ? r->FnctFolder() : nullptr;
  if (folder == nullptr) return nullptr;
  const std::string cut = CutText(key, kTraceImportKeyMax);
  for (TNod* n = folder->FirstChild(); n != nullptr; n = n->NextSibling()) {
    auto* block = dynamic_cast<TNodFnctTraceIE*>(n);
    if (block != nullptr && SameText(block->Address(), cut)) return block;
  }
  return nullptr;
}

// ---- TNodFnctTrace

void TNodFnctTrace::HandleStage(uint8_t stage) {
  switch (stage) {
    case kNodStageCreate:
      // At creation the base class runs first, so the declarations below build on a node it has
      // already set up. The other stages do their own work first and reach the base at the end.
      TNodFnct::HandleStage(stage);
      // Must be set before SetCapacity makes the ring with this kind, and before TNodFnctTraceAcq
      // asks TraceKind() which properties and pin class to declare.
      kind_ = KindOfClassId(GetInfo().ClassId);
      capacity_ = kTraceStepDefault;
      // An acquisition block starts with a title such as "Boiler.Trace1". An imported block keeps
      // an empty title, which lets ReceiveSample take over the title sent by the station.
      if (Parent() != nullptr && !IsOfClass(ClassTNodFnctTraceIE))
        SetTitleField(Parent()->GetName() + "." + GetName());
      DeclareProperty(kTraceTitle, ClassTNodPropVirtualString, kNodDeclared, 0);
      DeclareProperty(kTraceId, ClassTNodPropVirtualShort, kNodDeclared, 0);
      DeclareProperty(kTraceExport, ClassTNodPropTraceExport, kNodDeclaredValueNotSaved, 0);
      DeclareProperty(kTraceStep, ClassTNodPropVirtualLong, kNodDeclared, 0);
      // The input pins take the numbers 1 and 2 here and 3 to 5 in TNodFnctTraceAcq; the two
      // outputs have their own 1 and 2. A new pin must keep clear of the numbers used in both
      // places.
      GetOrCreateIOPin(*this, kTraceClear, ClassTNodPropIOInBoolean, 1, true, false, "Clear");
      GetOrCreateIOPin(*this, kTraceTotal, ClassTNodPropIOOutVirtualAnalog, 1, true, false, "Total");
      GetOrCreateIOPin(*this, kTraceCount, ClassTNodPropIOOutVirtualAnalog, 2, true, false, "Count");
      GetOrCreateIOPin(*this, kTraceReset, ClassTNodPropIOInBoolean, 2, true, false, "Reset");
      return;
    case kNodStageStart:
      TraceBlockBackupHook.Install(&BackUpTraceBlock);
      // The order matters: LoadTrace fills an existing ring and returns at once when there is
      // none.
      SetCapacity(capacity_);
      ApplyTitleId();
      // The result is not needed: when no file can be read, the block goes on with the ring made
      // above.
      LoadTrace();
      break;
    case kNodStageFree:
      // Frees the samples in memory without writing them; the file keeps the state of the last
      // successful SaveTrace.
      ring_.reset();
      break;
    default:
      break;
  }
  TNodFnct::HandleStage(stage);
}

// Moves an id written inside the title into the id property: "Boiler|42|x" gives id 42 and title
// "Boiler". An id already set wins and the title is then left as it is, and so is a title whose
// second field is not a number.
void TNodFnctTrace::ApplyTitleId() {
  if (id_ != 0) return;
  const size_t bar = title_.find('|');
  if (bar == std::string::npos) return;
  const size_t next = title_.find('|', bar + 1);
  // Without a second bar the length is npos, so the field runs to the end of the title.
  const std::string_view field2 =
      std::string_view(title_).substr(bar + 1, next == std::string::npos ? next : next - bar - 1);
  if (!IsNumberText(field2)) return;
  // Clamping comes before the narrowing to 16 bits, so "70000" becomes 999 and does not wrap.
  id_ = static_cast<int16_t>(std::clamp<int32_t>(StrToInt(field2), 0, kTraceIdMax));
  // The field is a view into title_, so it must be converted before the title is overwritten.
  // Everything from the first bar on is dropped, further fields included.
  title_ = title_.substr(0, bar);
  ChildChanged(kTraceId);
  ChildChanged(kTraceTitle);
}

std::string TNodFnctTrace::GetLabel() const {
  return title_;
}

std::string TNodFnctTrace::GetChildName(int32_t id) const {
  switch (id) {
    case kTraceTitle:
      return "Title";
    case kTraceId:
      return "Id";
    case kTraceExport:
      return "Export";
    case kTraceStep:
      return "Step";
    default:
      return TNodFnct::GetChildName(id);
  }
}

bool TNodFnctTrace::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kTraceTitle:
      ValueFromStr(value, title_);
      return true;
    case kTraceId:
      ValueFromShort(value, id_);
      return true;
    case kTraceStep:
      ValueFromLong(value, capacity_);
      return true;
    case kTraceTotal:
      ValueFromLong(value, static_cast<int32_t>(SampleCount()));
      return true;
    case kTraceCount:
      ValueFromLong(value, count_);
      return true;
    case kTraceExport: {
      // ExportText appends, so the shared scratch buffer has to be emptied first. LoadTrace uses
      // the same buffer, and each read of this property formats the whole ring again.
      ResetScratchBuffer();
      TBuffer* scratch = ScratchBuffer();
      ExportText(*scratch, 0, kExportDateFormat, 0, 0);
      ValueFromBlob(value, scratch);
      return true;
    }
    default:
      return TNodFnct::GetChildValue(id, value);
  }
}

bool TNodFnctTrace::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kTraceTitle:
      StoreChildTruncated(*this, id, value, title_, kTraceTitleMax);
      if (ring_ != nullptr) ring_->TitleChanged();
      return true;
    case kTraceId:
      StoreChildShortClamped(*this, id, value, id_, 0, kTraceIdMax);
      return true;
    case kTraceStep: {
      // A real change of capacity replaces the ring and loses its samples, so storing the same
      // Step again must not reach SetCapacity. Before the start stage there is no ring, and the
      // value is just kept until that stage makes one.
      const int32_t before = capacity_;
      StoreChildLongClamped(*this, id, value, capacity_, kTraceStepMin, kTraceStepMax);
      if (capacity_ != before && ring_ != nullptr) SetCapacity(capacity_);
      return true;
    }
    case kTraceCount:
      StoreChildLong(*this, id, value, count_);
      return true;
    case kTraceTotal:
    case kTraceExport:
      return true;  // read only
    default:
      return TNodFnct::SetChildValue(id, value);
  }
}

void TNodFnctTrace::NodeChanged(TNod* node) {
  TNodFnct::NodeChanged(node);
}

bool TNodFnctTrace::GetValue(TZODValue& value) {
  ValueFromStr(value, value_text_);
  return true;
}

uint32_t TNodFnctTrace::GetValueSize() {
  return SampleCount();
}

void TNodFnctTrace::WriteValueCell(TNod& node, bool editable) {
  if (node.Id() == kTraceExport) return;
  TNodFnct::WriteValueCell(node, editable);
}

void TNodFnctTrace::WriteTableHeader() {
  if (THTMLBuffer* p = CurrentPageBuffer) p->Write("<tr><td colspan=\"3\" height=\"5px\"></td></tr>");
}

// Both pins act by level, not by edge. While Reset is on, Count is brought back to 0 on every
// pass, and the test for a nonzero count avoids reporting an unchanged 0. TNodFnctTraceAcq calls
// this before it acquires, so a sample taken in the same pass leaves Count at 1.
void TNodFnctTrace::Compute() {
  if (GetChildBoolean(*this, kTraceReset) && count_ != 0) {
    count_ = 0;
    ChildChanged(kTraceCount);
  }
  if (GetChildBoolean(*this, kTraceClear) && ring_ != nullptr) {
    ring_->Clear();
    ChildChanged(kTraceTotal);
  }
}

void TNodFnctTrace::StoreSample() {}

void TNodFnctTrace::TakeSample(int32_t time) {
  // The time must be in place first, because the StoreSample overrides put it into the record and
  // SetValueText formats it.
  sample_time_ = time;
  StoreSample();
  // Reported after the append, since Total is read from the ring. Count is a separate counter that
  // goes on until it is reset or overwritten, whereas Total follows what the ring holds.
  ChildChanged(kTraceTotal);
  ++count_;
  ChildChanged(kTraceCount);
}

// Builds "time|value" from sample_time_, so it belongs after TakeSample has set the time. The cut
// at 255 applies to the joined text, which means the end of a long value is what gets lost.
void TNodFnctTrace::SetValueText(std::string_view value_text) {
  value_text_ = FormatSecs(sample_time_, kSampleDateFormat);
  value_text_ += '|';
  value_text_ += value_text;
  value_text_ = CutText(value_text_, 255);
  Changed();
}

// This and the following readers give 0 while there is no ring, that is before the start stage and
// after the free stage.
uint32_t TNodFnctTrace::SampleCount() const {
  return ring_ != nullptr ? ring_->SampleCount() : 0;
}

int32_t TNodFnctTrace::LastSampleTime() const {
  return ring_ != nullptr ? ring_->LastSampleTime() : 0;
}

int32_t TNodFnctTrace::OldestSampleTime() const {
  return ring_ != nullptr ? ring_->OldestSampleTime() : 0;
}

void TNodFnctTrace::SetTraceStep(float seconds) {
  if (ring_ != nullptr) ring_->SetStep(seconds);
}

int32_t TNodFnctTrace::StepsSinceLastSample() const {
  return ring_ != nullptr ? ring_->StepsSinceLastSample() : 0;
}

void TNodFnctTrace::SetCapacity(int32_t n) {
  // A request for 3 samples makes a ring of 10. The upper limit is not applied here but where the
  // Step property is stored, and capacity_ is not touched, so a direct call does not alter Step.
  n = std::max(n, kTraceStepMin);
  if (ring_ != nullptr && (!ring_->BlockPresent() || ring_->Capacity() != static_cast<uint32_t>(n)))
    ring_.reset();
  // Reached with a ring still in place when it has storage and the right capacity; it is then kept
  // with its samples, so repeating the call does no harm.
  if (ring_ == nullptr) ring_ = TTrace::Create(this, static_cast<uint32_t>(n), kind_);
}

void TNodFnctTrace::SetTraceId(int16_t id) {
  // An id of 1200 is stored as 999 and a negative one as 0. The comparison below uses the clamped
  // value, so setting 1200 twice reports one change.
  const int16_t clamped = static_cast<int16_t>(std::clamp<int32_t>(id, 0, kTraceIdMax));
  if (clamped == id_) return;
  id_ = clamped;
  ChildChanged(kTraceId);
}

std::string TNodFnctTrace::GetFileName() const {
  // The name is made from the current path on every call, so once the block or a node above it is
  // renamed, saving and loading use another file.
  return TraceFileNameOf(PathBelowRegistry(*this));
}

bool TNodFnctTrace::SaveTrace() {
  if (ring_ == nullptr || Hard() == nullptr) return false;
  std::unique_ptr<TBuffer> image = ring_->SaveToBuffer();
  if (image == nullptr) return false;
  return Hard()->WriteFile(GetFileName(), *image);
}

bool TNodFnctTrace::LoadTrace() {
  if (ring_ == nullptr || Hard() == nullptr) return false;
  ResetScratchBuffer();
  TBuffer* scratch = ScratchBuffer();
  // The chain stops at the first failure, so the ring is handed the scratch buffer only after the
  // file has been read into it.
  return scratch != nullptr && Hard()->ReadFile(GetFileName(), *scratch) && ring_->LoadFromBuffer(scratch);
}

uint32_t TNodFnctTrace::ExportText(TBuffer& buffer, uint32_t most_lines, int date_format, int32_t start,
                                   int32_t end) {
  if (ring_ == nullptr) return 0;
  // LastSampleTime() is 0 when the ring holds no time to give, so 0 can still reach the window
  // selection.
  if (end == 0) end = LastSampleTime();
  const uint32_t n = ring_->SampleCount();
  // Reading goes forward, so the surplus is passed over at the front. With 5000 samples and
  // most_lines 2000, skip is 3000; with most_lines 0, or with no more samples than asked for, it
  // is 0.
  const uint32_t skip = most_lines != 0 && most_lines < n ? n - most_lines : 0;
  const uint32_t lines = most_lines != 0 ? most_lines : n;
  // Computed in 64 bits because lines comes from the caller and the product could exceed 32 bits.
  // A full analog ring of 100000 samples needs 100000 * 34 = 3400000 bytes.
  const uint64_t room =
      static_cast<uint64_t>(lines) * (ring_->IsDigital() ? kExportLineDigital : kExportLineAnalog);
  buffer.Reserve(static_cast<uint32_t>(std::min<uint64_t>(buffer.Size() + room, UINT32_MAX / 2)));
  // A grow step the buffer already has is respected. Otherwise a tenth of the estimate is used,
  // 340000 bytes for the example above, should the lines turn out longer than estimated.
  if (buffer.GrowStep() == 0)
    buffer.SetGrowStep(static_cast<uint32_t>(std::min<uint64_t>(room / 10, UINT32_MAX / 4)));
  if (!ring_->SelectTimeWindow(start, end, kTraceForward, kTraceWindowInside)) return 0;
  uint32_t counted = 0;
  uint32_t written = 0;
  std::string line;
  int32_t time = 0;
  TTraceDigitalRecord digital;
  TTraceAnalogRecord analog;
  for (;;) {
    bool read = false;
    std::string value;
    // The record type follows the ring itself, since the digital and analog rings are read through
    // different calls.
    if (ring_->IsDigital()) {
      read = ring_->ReadDigitalSample(digital);
      time = digital.Time;
      if (read) value = DigitalValueText(digital.Value != 0);
    } else {
      read = ring_->ReadAnalogSample(analog);
      time = analog.Time;
      if (read) value = FloatToStr(analog.Value);
    }
    // A failed read marks the end of the window and is the normal way out of the loop.
    if (!read) break;
    if (++counted <= skip) continue;
    line.clear();
    AppendDateTime(line, SecsToDateRecord(time), date_format);
    line += '\t';
    line += value;
    line += "\r\n";
    buffer.AppendStr(line);
    ++written;
  }
  return written;
}

// The answer has a fixed order: header, then either the alias alone or the data followed by the
// info part. The data must be written before the info, because WriteServiceData corrects the dates
// and the sample count that the info reports.
void TNodFnctTrace::WriteServiceAnswer(THTMLBuffer& page, const TTraceServiceRequest& request) {
  WriteExchangeTag(page, kExchangeSections, kSectionTrace, false);
  if (request.Header) {
    WriteExchangeTag(page, kExchangeTraceParams, kTraceParamHeader, false);
    WriteExchangeAttr(page, kExchangeTraceHeader, kTraceHeadType,
                      ExchangeName(kExchangeTraceTypes, kind_ == kTraceKindDigital  ? 1
                                                        : kind_ == kTraceKindAnalog ? 2
                                                                                    : 3));
    WriteExchangeAttr(page, kExchangeTraceHeader, kTraceHeadName, GetName());
    WriteExchangeAttr(page, kExchangeTraceHeader, kTraceHeadCaption, title_);
    WriteExchangeTag(page, kExchangeTraceParams, kTraceParamHeader, true);
  }
  if (!request.Alias.empty()) {
    // A session variable of that name takes precedence; without one the block's own path is sent.
    // An alias request ends here and carries no samples.
    const std::string value = page.HasSessionVar(request.Alias) ? page.GetSessionVarStr(request.Alias, "")
                                                                : NodePathToUrl(GetPath());
    WriteExchangeAttr(page, kExchangeTraceParams, kTraceParamAlias, value);
    WriteExchangeTag(page, kExchangeSections, kSectionTrace, true);
    return;
  }
  int32_t seek_date = request.Start;
  int32_t date_end = request.End;
  int32_t sent = 0;
  // A request for the header gets samples only if it names both a start and an end; without the
  // header flag, samples are always sent.
  if (!request.Header || (request.Start != 0 && request.End != 0))
    WriteServiceData(page, request, seek_date, date_end, sent);
  if (request.Info) {
    WriteExchangeTag(page, kExchangeParts, kPartInfo, false);
    WriteExchangeAttr(page, kExchangeTraceInfo, kTraceInfoCmd,
                      ExchangeName(kExchangeMethods, request.Command));
    if (request.SeekEnd) WriteExchangeAttr(page, kExchangeTraceInfo, kTraceInfoSeekEnd, "");
    WriteExchangeAttr(page, kExchangeTraceInfo, kTraceInfoSeekDate, FormatSecs(seek_date, kSampleDateFormat));
    WriteExchangeAttr(page, kExchangeTraceInfo, kTraceInfoDateEnd, FormatSecs(date_end, kSampleDateFormat));
    WriteExchangeAttr(page, kExchangeTraceInfo, kTraceInfoNbPas, IntToStr(sent));
    if (request.Header) WriteExchangeAttr(page, kExchangeTraceInfo, kTraceInfoHeader, "");
    WriteExchangeTag(page, kExchangeParts, kPartInfo, true);
  }
  WriteExchangeTag(page, kExchangeSections, kSectionTrace, true);
}

void TNodFnctTrace::WriteServiceData(THTMLBuffer& page, const TTraceServiceRequest& request,
                                     int32_t& seek_date, int32_t& date_end, int32_t& sent) {
  WriteExchangeTag(page, kExchangeParts, kPartData, false);
  int32_t end = request.End != 0 ? request.End : kTraceOpenEnd;
  int32_t from = request.Start;
  // Seeking the end ignores the requested dates and opens the window over the whole ring.
  if (request.SeekEnd) {
    from = 0;
    end = kTraceOpenEnd;
  }
  date_end = end;
  // A count of 0, a negative one or one above 6000 all mean 6000.
  const int32_t limit =
      request.Count <= 0 || request.Count > kTraceServiceMaxCount ? kTraceServiceMaxCount : request.Count;
  if (ring_ != nullptr && ring_->SelectTimeWindow(from, end, kTraceForward, kTraceWindowBounded)) {
    if (request.SeekEnd && request.Count != 0 && ring_->WindowCount() > static_cast<uint32_t>(limit)) {
      int32_t skipped = 0;
      // Reading a time moves the window on by one sample, which is how the older ones are passed
      // over. With 8000 samples in the window and a limit of 500, 7500 are read and dropped. The
      // count is taken once, before the reads begin.
      for (uint32_t n = ring_->WindowCount() - static_cast<uint32_t>(limit); n > 0; --n)
        ring_->ReadSampleTime(skipped);
    }
    const uint32_t line_size = ring_->IsDigital() ? kExportLineDigital : kExportLineAnalog;
    page.Reserve(page.Size() + static_cast<uint32_t>(limit) * line_size);
    std::string value;
    std::string time;
    std::string last_time;
    while (sent < limit && ring_->ReadSampleTexts(value, time)) {
      page.AppendStr(time);
      page.AppendByte('\t');
      page.AppendStr(value);
      page.AppendStr("\r\n");
      // A request without a start reports the time of the first sample sent. It is parsed back
      // from the text, so the info part agrees with the line the client received.
      if (sent == 0 && seek_date == 0) seek_date = ParseDateTime(time, kSampleDateFormat);
      // Keeps the time of the last line written, because the read that ends the loop may leave
      // something else in time.
      last_time.swap(time);
      ++sent;
    }
    if (sent > 0) date_end = ParseDateTime(last_time, kSampleDateFormat);
    // Fewer samples than the limit means the window was read to its end, so the requested end is
    // reported rather than the last sample. When the limit stopped the loop, date_end stays at the
    // last sample sent and shows how far the answer got.
    if (sent < limit && end != 0 && end != kTraceOpenEnd) date_end = end;
  }
  WriteExchangeTag(page, kExchangeParts, kPartData, true);
}

// ---- TNodFnctTraceAcq

void TNodFnctTraceAcq::HandleStage(uint8_t stage) {
  // The base goes first in every stage: at creation it sets the kind read below, and at start it
  // makes and loads the ring before the input is primed.
  TNodFnctTrace::HandleStage(stage);
  if (stage == kNodStageCreate) {
    hysteresis_ = 0;
    DeclareProperty(kTraceTop, ClassTNodPropVirtualSmall, kNodDeclared, 0);
    DeclareProperty(kTraceChanged, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
    const bool analog = TraceKind() == kTraceKindAnalog;
    if (analog) {
      DeclareProperty(kTraceHysteresis, ClassTNodPropVirtualDouble, kNodDeclared, 0);
      DeclareProperty(kTraceDelta, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
    }
    GetOrCreateIOPin(*this, kTraceIn, analog ? ClassTNodPropIOInAnalog : ClassTNodPropIOInBoolean, 3, true,
                     false, "In");
    GetOrCreateIOPin(*this, kTraceCmd, ClassTNodPropIOInBoolean, 4, true, false, "Cmd");
    GetOrCreateIOPin(*this, kTraceHold, ClassTNodPropIOInBoolean, 5, true, false, "Hold");
  } else if (stage == kNodStageStart) {
    // Primes the last value (or input) with the current input.
    AcquireSample(true);
  }
}

std::string TNodFnctTraceAcq::GetChildName(int32_t id) const {
  switch (id) {
    case kTraceTop:
      return "Top";
    case kTraceChanged:
      return "Changed";
    case kTraceHysteresis:
      return "Hysteresis";
    case kTraceDelta:
      return "Delta";
    default:
      return TNodFnctTrace::GetChildName(id);
  }
}

bool TNodFnctTraceAcq::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kTraceTop:
      ValueFromSmall(value, top_);
      return true;
    case kTraceChanged:
      ValueFromBool(value, changed_);
      return true;
    case kTraceHysteresis:
      ValueFromDouble(value, hysteresis_);
      return true;
    case kTraceDelta:
      ValueFromBool(value, delta_);
      return true;
    default:
      return TNodFnctTrace::GetChildValue(id, value);
  }
}

bool TNodFnctTraceAcq::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kTraceTop:
      StoreChildSmallClamped(*this, id, value, top_, 0, kTraceTopMax);
      return true;
    case kTraceChanged:
      StoreChildBoolean(*this, id, value, changed_);
      return true;
    case kTraceHysteresis: {
      TZODValue positive;
      // The sign is dropped, so -0.5 is stored as 0.5. A negative hysteresis would be exceeded
      // even by a difference of 0, and each pass would then take a sample.
      ValueFromDouble(positive, std::fabs(ValueAsDouble(value)));
      StoreChildDouble(*this, id, positive, hysteresis_);
      return true;
    }
    case kTraceDelta:
      StoreChildBoolean(*this, id, value, delta_);
      return true;
    default:
      return TNodFnctTrace::SetChildValue(id, value);
  }
}

void TNodFnctTraceAcq::WriteValueCell(TNod& node, bool editable) {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr || node.Id() != kTraceTop) {
    TNodFnctTrace::WriteValueCell(node, editable);
    return;
  }
  p->BeginSelect(1, 0, node.GetPath(), false, "", false);
  // The bound is inclusive: options 0 to 13 take fourteen consecutive text ids from
  // kTextTraceTopFirst, in the order of the cases in TickValue.
  for (int n = 0; n <= kTraceTopMax; ++n)
    p->AddOption(IntToStr(n), GetText(static_cast<int32_t>(kTextTraceTopFirst) + n), n == top_, "");
  p->EndSelect();
}

void TNodFnctTraceAcq::Compute() {
  TNodFnctTrace::Compute();
  bool trigger = false;
  if (top_ != 0) {
    TNod* root = Root();
    // The class is checked before the static_cast below; a block in a tree without such a root
    // gets no ticks but still reacts to Cmd and Changed.
    if (root != nullptr && root->IsOfClass(ClassTNodRoot)) {
      const uint8_t tick = TickValue(top_, static_cast<TNodRoot*>(root)->LocalDate());
      // Any difference counts, not just an increase, so the wrap from 5 to 0 at a full minute with
      // Top 2 triggers as well.
      if (tick != last_tick_) {
        last_tick_ = tick;
        trigger = true;
      }
    }
  }
  const uint8_t cmd = GetChildBoolean(*this, kTraceCmd) ? 1 : 0;
  // Both edges are remembered but only the rising one triggers, so holding Cmd on gives a single
  // sample.
  if (cmd != last_cmd_) {
    last_cmd_ = cmd;
    if (cmd != 0) trigger = true;
  }
  // Called on every pass, with or without a trigger, because the leaves also detect input changes
  // here.
  if (!AcquireSample(trigger) || Trace() == nullptr) return;
  // Hold is tested after the acquisition, so the last input keeps following while samples are
  // suppressed. If the input goes from 10 to 20 under Hold, nothing is stored on release until a
  // new trigger or change comes.
  if (GetChildBoolean(*this, kTraceHold)) return;
  TakeSample(NowLocal());
}

bool TNodFnctTraceAcq::AcquireSample(bool) {
  return false;
}

// ---- acquisition leaves

void TNodFnctTraceDigital::GetKindRecord(TKindRecord& record) {
  TNodFnctTraceAcq::GetKindRecord(record);
  record.NameText = kTextTrace;
  record.Picture = kPicTraceDigital;
  record.CategoryText = kTextCategoryOthers;
}

void TNodFnctTraceDigital::StoreSample() {
  // Without a ring of the matching type nothing is appended, but the value text below is still
  // updated.
  if (auto* ring = dynamic_cast<TTraceDigital*>(Trace()))
    ring->Append(TTraceDigitalRecord{kTraceSampleFlag, sample_time_, digital_value_});
  SetValueText(DigitalValueText(digital_value_ != 0));
}

bool TNodFnctTraceDigital::AcquireSample(bool trigger) {
  const uint8_t in = GetChildBoolean(*this, kTraceIn) ? 1 : 0;
  // A trigger takes the sample even when the input is unchanged. The stored last input is a double
  // shared with the analog block, hence the cast before comparing it with 0 or 1.
  const bool take = trigger || (changed_ && in != static_cast<uint8_t>(last_input_));
  if (take) {
    last_input_ = in;
    digital_value_ = in;
  }
  return take;
}

void TNodFnctTraceAnalog::GetKindRecord(TKindRecord& record) {
  TNodFnctTraceAcq::GetKindRecord(record);
  record.NameText = kTextTrace;
  record.Picture = kPicTraceAnalog;
  record.CategoryText = kTextCategoryOthers;
}

void TNodFnctTraceAnalog::StoreSample() {
  if (auto* ring = dynamic_cast<TTraceAnalog*>(Trace()))
    ring->Append(TTraceAnalogRecord{kTraceSampleFlag, sample_time_, analog_value_});
  SetValueText(FloatToStr(analog_value_));
}

bool TNodFnctTraceAnalog::AcquireSample(bool trigger) {
  const double in = GetChildDouble(*this, kTraceIn);
  // Measured from the last accepted input, not from the previous pass, so slow drift adds up. With
  // hysteresis 0.5 and a last input of 20.0, the values 20.2 and 20.4 are passed over and 20.6 is
  // taken. It must be computed before last_input_ is overwritten.
  const double diff = in - last_input_;
  const bool warm = GetUptime() > kTraceWarmUpSecs;
  bool take = (trigger || (changed_ && std::fabs(diff) > hysteresis_)) && warm;
  if (!take) {
    // During the warm-up the reference follows the input, so the first comparison afterwards does
    // not see a jump from an early reading. After it, a rejected input leaves the reference alone.
    if (!warm) last_input_ = in;
    return false;
  }
  last_input_ = in;
  if (delta_) {
    // The first accepted input under Delta serves as the starting point: last_input_ already holds
    // it, and no sample is taken. If the input then goes from 100 to 103, the next sample stores
    // 3.
    if (!primed_) {
      primed_ = true;
      return false;
    }
    analog_value_ = diff;
  } else {
    analog_value_ = in;
  }
  return take;
}

// ---- TNodFnctTraceIE

void TNodFnctTraceIE::HandleStage(uint8_t stage) {
  TNodFnctTrace::HandleStage(stage);
  // This id has the same number as Top in the acquisition blocks. That works because the two
  // branches are siblings, and neither passes its ids through the other.
  if (stage == kNodStageCreate) DeclareProperty(kTraceAddress, ClassTNodPropVirtualString, kNodDeclared, 0);
}

std::string TNodFnctTraceIE::GetChildName(int32_t id) const {
  return id == kTraceAddress ? "Address" : TNodFnctTrace::GetChildName(id);
}

bool TNodFnctTraceIE::GetChildValue(int32_t id, TZODValue& value) {
  if (id != kTraceAddress) return TNodFnctTrace::GetChildValue(id, value);
  ValueFromStr(value, address_);
  return true;
}

bool TNodFnctTraceIE::SetChildValue(int32_t id, const TZODValue& value) {
  if (id != kTraceAddress) return TNodFnctTrace::SetChildValue(id, value);
  StoreChildTruncated(*this, id, value, address_, kTraceAddressMax);
  return true;
}

void TNodFnctTraceIE::WriteValueCell(TNod& node, bool editable) {
  if (node.Id() != kTraceAddress) {
    TNodFnctTrace::WriteValueCell(node, editable);
    return;
  }
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr) return;
  // Path and address are both escaped for an attribute, since a quote in either would otherwise
  // end the attribute early.
  p->Write("<input type=\"text\" name=\"" + Escape(node.GetPath(), kEscapeHtmlAttribute) + "\" value=\"" +
           Escape(address_, kEscapeHtmlAttribute) + "\" readonly style=\"color:gray;\">");
}

// Expects the leaf to have stored the decoded value already, because TakeSample calls StoreSample
// before it returns.
void TNodFnctTraceIE::ReceiveSample(std::string_view, std::string_view title, int32_t time) {
  // The station's title is taken only while the block has none or still has a "?" in it, so "Pump
  // ?" gives way to "Pump 1" and a title without "?" stays.
  if (!title.empty() && title != Title() && (Title().empty() || Title().find('?') != std::string::npos)) {
    SetTitleField(title);
    ChildChanged(kTraceTitle);
  }
  // A time below 1 still lets the title through but stores no sample and leaves Count alone.
  if (time < 1) return;
  TakeSample(time);
}

void TNodFnctTraceIEDigital::GetKindRecord(TKindRecord& record) {
  TNodFnctTraceIE::GetKindRecord(record);
  record.NameText = kTextTrace;
  record.Picture = kPicTraceDigital;
  record.CategoryText = kTextCategoryOthers;
}

void TNodFnctTraceIEDigital::StoreSample() {
  if (auto* ring = dynamic_cast<TTraceDigital*>(Trace()))
    ring->Append(TTraceDigitalRecord{kTraceSampleFlag, sample_time_, digital_value_});
  SetValueText(DigitalValueText(digital_value_ != 0));
}

void TNodFnctTraceIEDigital::ReceiveSample(std::string_view value_text, std::string_view title,
                                           int32_t time) {
  // Set before the base call, which appends the pending value to the ring.
  digital_value_ = StrToBool(value_text) ? 1 : 0;
  TNodFnctTraceIE::ReceiveSample(value_text, title, time);
}

void TNodFnctTraceIEAnalog::GetKindRecord(TKindRecord& record) {
  TNodFnctTraceIE::GetKindRecord(record);
  record.NameText = kTextTrace;
  record.Picture = kPicTraceAnalog;
  record.CategoryText = kTextCategoryOthers;
}

void TNodFnctTraceIEAnalog::StoreSample() {
  if (auto* ring = dynamic_cast<TTraceAnalog*>(Trace()))
    ring->Append(TTraceAnalogRecord{kTraceSampleFlag, sample_time_, analog_value_});
  SetValueText(FloatToStr(analog_value_));
}

void TNodFnctTraceIEAnalog::ReceiveSample(std::string_view value_text, std::string_view title, int32_t time) {
  // As in the digital block, the value has to be pending before the base call. It is overwritten
  // even if the time then turns out to be below 1.
  analog_value_ = StrToFloat(value_text);
  TNodFnctTraceIE::ReceiveSample(value_text, title, time);
}

// ---- TNodPropTraceExport

void TNodPropTraceExport::WritePage() {
  THTMLBuffer* pb = CurrentPageBuffer;
  auto* block = dynamic_cast<TNodFnctTrace*>(Parent());
  if (pb == nullptr || block == nullptr) return;
  THTMLBuffer& p = *pb;
  bool download = false;
  if (p.BeginPostedActions()) {
    std::string value;
    int code = 0;
    // Reads all posted actions to the end, so the export is found wherever it stands among them.
    while (p.NextPostedAction(value, code))
      if (code == kTraceActionExport) download = true;
  }
  if (download) {
    p.BeginRawAnswer();
    p.SetDownload(kContentText, GetText(kTextTrace) + "_" + block->Title(), true, "Txt");
    // The page buffer is itself the target, so the lines go out unescaped as plain text. The
    // return below keeps the HTML page out of the download.
    block->ExportText(p, 0, kExportDateFormat, 0, 0);
    p.EndRawAnswer();
    return;
  }
  const uint32_t n = block->SampleCount();
  std::string title = GetText(kTextTrace) + " \"" + block->Title() + "\" (";
  // With 5000 samples the title ends in "(2000/5000)", with 50 in "(50)". The 2000 is written out
  // in the text and must be changed together with kTraceExportPageLines.
  title += n > kTraceExportPageLines ? "2000/" + IntToStr(static_cast<int32_t>(n))
                                     : IntToStr(static_cast<int32_t>(n));
  title += ")";
  p.Clear(false);
  // The button posts the same action code that the loop above looks for, so a click comes back to
  // this method as a download.
  p.AddHeaderSubmitButton(kPicTraceExport, GetText(kTextTraceExport), kTraceActionExport);
  p.BeginHeaderForm(title, static_cast<int32_t>(GetIconPos()), this, p.PageCode, 0, true);
  p.Write("<textarea cols=\"50\" rows=\"40\" style=\"background-color:transparent;\" readonly>");
  if (p.CurrentNode != nullptr && IsInside(this, p.CurrentNode)) {
    // The lines go to a buffer of their own because they must be escaped before they are placed
    // inside the text area.
    TBuffer lines;
    block->ExportText(lines, kTraceExportPageLines, kExportDateFormat, 0, 0);
    p.Write(Escape(lines.View(), kEscapeHtmlTextArea));
  }
  p.Write("</textarea>");
}
