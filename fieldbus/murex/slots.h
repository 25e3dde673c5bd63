// The sensor slots of a carrier (the ring bridge, a slot module behind a gateway): a sensor of a kind put
// into a slot, and the slot rows of the carrier's page.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>

class TNod;
class THTMLBuffer;
class TNodRessMurexBasic;

// Puts a sensor of the kind (0: none) into the slot 1..slot_count; sensors[i] is the sensor of slot i + 1.
// A connected sensor stays whatever the kind; a sensor of another kind goes; an empty slot takes the owner's
// child "Murex<slot>" of the kind's class, made when there is none. The slots' sensors then head the owner's
// children in slot order.
void SetSensorSlot(TNod& owner, int slot, int kind, int slot_count, int& sensor_count,
                   TNodRessMurexBasic** sensors);
// One row a slot: "Voie" and its number, a select of "---" and the kinds 1..kind_count named after the page
// code and the slot, a warning when the slot's sensor is of another kind, its label.
void WriteSensorSlotList(THTMLBuffer& page, TNodRessMurexBasic* const* sensors, int32_t page_code,
                         int slot_count, int kind_count, bool editable);
// The choice text of a child choice row: "value=caption|" for each pair of value and caption text id, the
// selected value marked with "#".
std::string TextChoices(int selected, std::initializer_list<std::pair<int, uint32_t>> items);
