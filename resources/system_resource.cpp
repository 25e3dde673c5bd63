/*
 * Fills the common kind record first, then sets the category in it.
 */
#include "resources/system_resource.h"

ORVO_NOD_CLASS_DEFINE(TNodRessSystem, TNodRess, NodInfoDefault(kKindBoolean, 0), nullptr);

void TNodRessSystem::GetKindRecord(TKindRecord& record) {
  FillKindRecordBase(record);
  record.CategoryText = kTextSystemCategory;
}
