/*
 * Keeps a carrier's array of sensors in step with the kind chosen for each slot, and writes the
 * page rows that show and offer that choice. The array and its count belong to the caller and are
 * changed in place. Slots count from 1 and the array from 0, so slot n is sensors[n - 1]. Choice
 * texts mark the selected value with "#".
 */
#include "fieldbus/murex/slots.h"

#include "fieldbus/murex/sensor.h"
#include "fieldbus/murex/texts.h"
#include "kernel/conversions.h"
#include "kernel/texts.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "nodes/class_factory.h"
#include "nodes/paths.h"
#include "resources/registry.h"

namespace {

constexpr int32_t kPicSlotWarning = 4438;

}  // namespace

void SetSensorSlot(TNod& owner, int slot, int kind, int slot_count, int& sensor_count,
                   TNodRessMurexBasic** sensors) {
  if (slot < 1 || slot > slot_count || kind < 0 || kind > 7) return;
  // A reference to the array cell, so each assignment to entry changes the caller's array.
  TNodRessMurexBasic*& entry = sensors[slot - 1];
  // Kind 0 is handled before the connection test below, so it removes a connected sensor too.
  if (kind == 0) {
    if (entry != nullptr) {
      TNodRessMurexBasic* gone = entry;
      // The cell is emptied before Destroy, so the array never holds a node that is being
      // destroyed.
      entry = nullptr;
      gone->Destroy();
      if (sensor_count > 0) --sensor_count;
    }
    return;
  }
  if (entry != nullptr && entry->IsConnected()) return;
  if (entry != nullptr && entry->ExpectedKind() != kind) {
    TNodRessMurexBasic* gone = entry;
    entry = nullptr;
    gone->Destroy();
    if (sensor_count > 0) --sensor_count;
  }
  if (entry == nullptr) {
    TNodFolderRessource* registry = ResourceRegistry();
    const uint32_t class_id = SensorClassOfKind(kind);
    if (registry == nullptr || class_id == 0) return;
    TNod* node = registry->GetOrCreateChild(NodClassById(class_id), &owner, "Murex" + IntToStr(slot), slot);
    entry = dynamic_cast<TNodRessMurexBasic*>(node);
    // A node of another class leaves the slot empty and uncounted.
    if (entry == nullptr) return;
    ++sensor_count;
    entry->SetNumBoucle(slot);
  }
  // Each move puts a sensor in front, so the slots are taken from last to first: with sensors in
  // 1, 2 and 4 the moves 4, 2, 1 give the order 1, 2, 4.
  for (int i = slot_count; i >= 1; --i)
    if (sensors[i - 1] != nullptr) MoveAmongSiblings(sensors[i - 1], kMoveFirst);
}

void WriteSensorSlotList(THTMLBuffer& page, TNodRessMurexBasic* const* sensors, int32_t page_code,
                         int slot_count, int kind_count, bool editable) {
  for (int i = 1; i <= slot_count; ++i) {
    TNodRessMurexBasic* sensor = nullptr;
    // The sensor that reports this slot number is preferred, and the array position is only the
    // fallback.
    for (int k = 0; k < slot_count; ++k)
      if (sensors[k] != nullptr && sensors[k]->NumBoucle() == i) sensor = sensors[k];
    if (sensor == nullptr) sensor = sensors[i - 1];
    page.BeginLabelRow(GetText(kTextSlot) + " " + IntToStr(i));
    const int selected = sensor != nullptr ? sensor->ExpectedKind() : 0;
    if (editable) {
      // With kind 2 selected out of 3 the values read "0=", "1=", "#2=", "3=", each followed by
      // its caption and "|".
      std::string choices = std::string(selected == 0 ? "#" : "") + "0=" + GetText(kTextNoSensor) + "|";
      for (int k = 1; k <= kind_count; ++k)
        choices += (k == selected ? "#" : "") + IntToStr(k) + "=" +
                   GetText(static_cast<int32_t>(SensorKindName(k))) + "|";
      page.WriteChoiceSelect(choices, 250, MakeControlName(page_code, i));
    } else {
      page.WriteEscaped(selected == 0 ? GetText(kTextNoSensor)
                                      : GetText(static_cast<int32_t>(SensorKindName(selected))));
    }
    if (sensor != nullptr) {
      if (sensor->KindCheck() == 2) page.WriteLibImageTitled(kPicSlotWarning, kTextKindMismatch);
      page.Write(" ");
      page.WriteEscaped(sensor->GetLabel());
    }
    page.Write("</td></tr>");
  }
}

// A selected value that is not in the list leaves every choice unmarked.
std::string TextChoices(int selected, std::initializer_list<std::pair<int, uint32_t>> items) {
  std::string s;
  for (const auto& [value, text] : items)
    s += (value == selected ? "#" : "") + IntToStr(value) + "=" + GetText(static_cast<int32_t>(text)) + "|";
  return s;
}
