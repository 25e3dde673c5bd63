/*
 * Walks the function table once and turns it into a two-level tree, opening a new group item when
 * an entry's group text differs from that of the last entry kept.
 */
#include "functions/formula/function_tree.h"

#include <string>

#include "functions/formula/evaluator.h"
#include "functions/formula/function_table.h"
#include "kernel/fields.h"
#include "kernel/texts.h"

void WriteFunctionTree(THTMLTree& tree, uint8_t categories) {
  TTreeItem* group = nullptr;
  uint32_t group_text = 0;
  for (int i = 1; i <= kBuiltinFunctionCount; ++i) {
    const TBuiltinFunction* f = BuiltinFunction(i);
    if (!CategoryIn(f->Category, categories)) continue;
    if (group == nullptr || f->GroupText != group_text) {
      group_text = f->GroupText;
      group = tree.AddItem(nullptr, GetText(group_text), "", 0, false, false, "", 0);
    }
    std::string title = f->Name;
    if (f->Signature[0] != '\0') {
      // The limits add up: 20 characters of name and the bracket make 21, 127 of signature make
      // 148, the closing bracket 149.
      title = CutText(title + "(", 21);
      title = CutText(title + f->Signature, 148);
      title = CutText(title + ")", 149);
    }
    tree.AddItem(group, title, "", 0, false, false, f->Name, 0);
  }
}
