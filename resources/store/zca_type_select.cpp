/*
 * Writes the field-type choice of a form, or only the type's name when it is not editable.
 */
#include "resources/store/zca_type_select.h"

#include "kernel/conversions.h"
#include "kit/page_buffer.h"
#include "resources/store/zca_fields.h"

void WriteZCATypeSelect(THTMLBuffer& page, std::string_view name, uint32_t allowed_mask, uint8_t current,
                        bool editable) {
  if (!editable) {
    page.WriteEscaped(ZCATypeName(current));
    return;
  }
  page.BeginSelect(1, 0, name, false, "", false);
  // Mask 0x12 offers types 1 and 4; a current type outside the mask leaves no option selected.
  for (uint8_t type = 0; type < kZCATypeCount; ++type)
    if ((allowed_mask >> type & 1) != 0)
      page.AddOption(IntToStr(type), ZCATypeName(type), type == current, "");
  page.EndSelect();
}
