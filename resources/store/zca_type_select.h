// The field-type select of the record-store field editor.
//
//   WriteZCATypeSelect(page, "T5", kZCAEditableTypes, kZCADouble, true);
//   // <select name="T5" ...><option value="1">Boolean</option>...<option value="4"
//   selected>Double</option>...
#pragma once

#include <cstdint>
#include <string_view>

class THTMLBuffer;

// Editable: a select of the type codes 0..13 whose bit is set in the mask, each shown by its type name and
// carrying its decimal code, the current one selected. Otherwise the current type's name as plain text.
void WriteZCATypeSelect(THTMLBuffer& page, std::string_view name, uint32_t allowed_mask, uint8_t current,
                        bool editable);
