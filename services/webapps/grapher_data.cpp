/*
 * Turns trace blocks and record store fields into the JSON items and points of the grapher. A
 * series source selects the data: a path leads to a trace block, a serial number and field name
 * lead to a store field. The id written in an item is built from the same kind of source, so it
 * can be used to ask for that curve's points. Output is appended to the caller's string without
 * enclosing brackets, and missing nodes add nothing.
 */
#include "services/webapps/grapher_data.h"

#include <algorithm>

#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/identity.h"
#include "kernel/json.h"
#include "kernel/zod.h"
#include "nodes/paths.h"
#include "resources/resource.h"
#include "resources/store/zca_store.h"
#include "services/histories/trace_blocks.h"
#include "tree/units/units.h"

namespace {

// The order matters: a trace's kind indexes this table directly, and ZCAFieldKindName picks
// entries by position.
constexpr std::string_view kGrapherKindNames[] = {"-", "DIGITAL", "ANALOG", "STRING"};

std::string_view TraceKindName(uint8_t kind) {
  return kind < std::size(kGrapherKindNames) ? kGrapherKindNames[kind] : kGrapherKindNames[0];
}

void DateMember(TJsonWriter& w, std::string_view key, int32_t utc) {
  // A time of zero or below counts as unknown, and the member is left out instead of showing a
  // false date.
  if (utc <= 0) return;
  w.Key(key);
  w.Text(GrapherDateText(utc));
}

TNodZCA* StoreOfSerial(TNod& root, int32_t serial) {
  // The cast also turns a serial number that belongs to another class of node into null, so
  // callers have one case to test.
  return serial > 0 ? dynamic_cast<TNodZCA*>(FindBySerial(&root, serial)) : nullptr;
}

TNodFnctTrace* TraceOfPath(TNod& root, std::string_view path) {
  return path.empty() ? nullptr : dynamic_cast<TNodFnctTrace*>(FindByPath(&root, path));
}

std::string TraceSourceName(const std::string& path) {
  TSeriesSource s;
  s.Kind = kSeriesTrace;
  s.TraceName = path;
  return SeriesSourceName(s);
}

std::string StoreFieldSourceName(int32_t serial, const std::string& field) {
  TSeriesSource s;
  s.Kind = kSeriesStoreField;
  s.StoreNumber = serial;
  s.FieldName = field;
  return SeriesSourceName(s);
}

// Call it just before each item. The caller owns the counter, so one counter carried across
// several loops puts commas between their items and none before the first.
void Separate(std::string& out, size_t& written) {
  if (written++ > 0) out += ',';
}

void WriteStoreFields(std::string& out, TNodZCA& store, size_t& written) {
  const int count = static_cast<int>(store.FieldList().size());
  // Field numbers start at 1 and the leading step fields are skipped, so a store with 5 fields and
  // 3 step fields writes numbers 4 and 5.
  for (int n = kZCAStepFieldCount + 1; n <= count; ++n) {
    Separate(out, written);
    WriteStoreFieldItem(out, store, n);
  }
}

void WritePoint(std::string& out, int32_t utc, double value) {
  out += "{\"T\":\"";
  out += GrapherDateText(utc);
  out += "\",\"V\":";
  // The value is written without quotes, so its text has to be a valid JSON number.
  out += FloatToStrDot(value);
  out += '}';
}

}  // namespace

std::string_view ZCAFieldKindName(uint8_t type) {
  switch (type) {
    case kZCABoolean:
      return kGrapherKindNames[1];
    case kZCAByte:
    case kZCAInteger:
    case kZCADouble:
      return kGrapherKindNames[2];
    case kZCAStr31:
    case kZCAStr255:
      return kGrapherKindNames[3];
    default:
      // Dates count as strings. The range test relies on the type codes from kZCADate to
      // kZCADateTime being contiguous.
      return type >= kZCADate && type <= kZCADateTime ? kGrapherKindNames[3] : kGrapherKindNames[0];
  }
}

std::string GrapherDateText(int32_t utc) {
  return FormatSecs(utc, 20);
}

int32_t ParseGrapherDate(std::string_view text) {
  // The format argument must stay equal to the one in GrapherDateText, or dates taken from an
  // answer would not read back.
  return text.empty() ? 0 : ParseDateTime(text, 20);
}

void WriteTraceItem(std::string& out, TNodFnctTrace& trace) {
  const std::string path = trace.GetPath();
  TJsonWriter w(out, ",");
  w.BeginObject();
  w.Key("id");
  w.Text(TraceSourceName(path));
  w.Key("name");
  w.Text(std::to_string(trace.Id()));
  w.Key("label");
  w.Text(path);
  w.Key("Kind");
  w.Text(TraceKindName(trace.TraceKind()));
  // An empty trace has no first or last sample, so both dates are omitted. Trace times are local
  // here and are converted to UTC.
  if (trace.SampleCount() > 0) {
    DateMember(w, "firstDataDate", LocalToUtc(trace.OldestSampleTime()));
    DateMember(w, "lastDataDate", LocalToUtc(trace.LastSampleTime()));
  }
  w.Key("Flux");
  w.Raw("{\"Name\":\"Trace\",\"ZCI\":\"-\"}");
  w.Key("description");
  w.Text("");
  w.EndObject();
}

void WriteStoreFieldItem(std::string& out, TNodZCA& store, int n) {
  const TZCAFieldList& list = store.FieldList();
  // An invalid number writes nothing, but a comma already put out by Separate would remain, so
  // loops should pass only valid numbers.
  if (n <= kZCAStepFieldCount || n > static_cast<int>(list.size())) return;
  const TZCAFieldDescriptor& field = list[static_cast<size_t>(n - 1)];
  TZCARing ring = store.Ring();
  const TUnitParts unit = UnpackUnitCode(static_cast<uint32_t>(ZCAFieldUnitCode(list, n)));
  const auto* owner = dynamic_cast<const TNodRess*>(store.Parent());
  TJsonWriter w(out, ",");
  w.BeginObject();
  w.Key("id");
  w.Text(StoreFieldSourceName(store.Serial(), field.Name));
  w.Key("name");
  w.Text(field.Name);
  w.Key("label");
  w.Text(CutText(ZCAFieldLabel(list, n), kZCANameMax));
  w.Key("Kind");
  w.Text(ZCAFieldKindName(field.Type));
  if (ring.Count() > 0) {
    DateMember(w, "firstDataDate", ring.OldestRecordTime());
    DateMember(w, "lastDataDate", ring.NewestTime());
  }
  w.Key("ZUMTypeModel");
  w.Raw("{\"ID\":" + std::to_string(unit.Type) + "}");
  w.Key("ZUMUnitModel");
  w.BeginObject();
  w.Key("ID");
  w.Int(unit.Key);
  w.Key("Name");
  w.Text("-");
  w.Key("Unit");
  w.Text(ZCAFieldUnitText(list, n, true));
  w.EndObject();
  w.Key("Flux");
  w.BeginObject();
  w.Key("Name");
  // A store whose parent is not a resource has no label to show, so the field's own name stands
  // in.
  w.Text(owner != nullptr ? owner->GetLabel() : field.Name);
  w.Key("ZCI");
  w.Text(CustomerCodeText(store.Customer()));
  w.EndObject();
  w.Key("description");
  w.Text("");
  w.EndObject();
}

void WriteAllItemSchemas(std::string& out, TNod& root) {
  // One counter serves traces and stores, so the first store field gets its comma when a trace
  // came before it.
  size_t written = 0;
  for (TNod* n = NextInTreeOfClass(&root, &root, ClassTNodFnctTrace); n != nullptr;
       n = NextInTreeOfClass(n, &root, ClassTNodFnctTrace)) {
    Separate(out, written);
    WriteTraceItem(out, static_cast<TNodFnctTrace&>(*n));
  }
  // When the scan cannot start, the traces already written remain as the whole answer.
  if (!StartZCAStoreScan()) return;
  while (TNodZCA* store = NextZCAStore()) WriteStoreFields(out, *store, written);
}

void WriteItemSchemasOf(std::string& out, TNod& root, const TSeriesSource& source) {
  if (source.Kind == kSeriesTrace) {
    if (TNodFnctTrace* trace = TraceOfPath(root, source.TraceName)) WriteTraceItem(out, *trace);
    return;
  }
  TNodZCA* store = StoreOfSerial(root, source.StoreNumber);
  if (store == nullptr) return;
  size_t written = 0;
  // A source without a field name stands for the whole store.
  if (source.FieldName.empty()) {
    WriteStoreFields(out, *store, written);
    return;
  }
  const int n = ZCAFieldIndex(store->FieldList(), source.FieldName, 0);
  // One test drops both the step fields and an index too low to be a field.
  if (n > kZCAStepFieldCount) WriteStoreFieldItem(out, *store, n);
}

int WriteGrapherPoints(std::string& out, TNod& root, const TSeriesSource& source, int32_t from, int32_t to) {
  if (to < from) return 0;
  int written = 0;
  auto take = [&](int32_t time, double value) {
    // Returning false ends the loop that called it. That happens at a time of zero or below, at
    // the first point after the end, or once 5000 points are written. Stopping at the first late
    // point is right only because points arrive oldest first.
    if (time <= 0 || time > to || written >= kGrapherPointsMax) return false;
    if (written++ > 0) out += ',';
    WritePoint(out, time, value);
    return true;
  };
  if (source.Kind == kSeriesTrace) {
    TNodFnctTrace* block = TraceOfPath(root, source.TraceName);
    TTrace* ring = block != nullptr ? block->Trace() : nullptr;
    if (ring == nullptr) return 0;
    // From 0 (none asked) reads from the oldest sample.
    for (TTracePoint p = ring->FindFirstFrom(std::max(from, 1)); take(p.Time, p.Value);
         p = ring->NextSample(p.Index)) {
    }
    return written;
  }
  TNodZCA* store = StoreOfSerial(root, source.StoreNumber);
  if (store == nullptr) return 0;
  const int n = ZCAFieldIndex(store->FieldList(), source.FieldName, 0);
  // Only an index below 1 is refused, so points of a step field can be read by name although its
  // item is not written.
  if (n < 1) return 0;
  TZCARing ring = store->Ring();
  // Must come before the oldest record time is used, which an empty ring does not have.
  if (ring.Count() == 0) return 0;
  // A start before the oldest record, such as 0 when none was asked, is moved up to that record.
  const int32_t start = std::max(from, ring.OldestRecordTime());
  // Each step continues from the slot of the value just taken; take does all the work, so the body
  // is empty.
  for (TZCANearValue v = ring.ValueNear(start, true, true, n); take(v.Time, v.Value);
       v = ring.NextValue(v.Slot, n)) {
  }
  return written;
}
