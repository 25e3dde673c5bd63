/*
 * Builds folders whose variables take their classes from one fixed table, so a position has the
 * same class in each folder, while the values are computed from folder and position and repeat
 * from run to run.
 */
#include "testing/value_folders.h"

#include <string>

#include "kernel/zod.h"
#include "nodes/named.h"
#include "nodes/node.h"
#include "nodes/variables.h"

void AddValueFolders(TNod* parent, int folders) {
  const TNodClass* kinds[kValueFolderWidth] = {
      &ClassTNodVarBoolean, &ClassTNodVarSmall,  &ClassTNodVarShort,   &ClassTNodVarLong,
      &ClassTNodVarSingle,  &ClassTNodVarDouble, &ClassTNodVarString,  &ClassTNodVarStr31,
      &ClassTNodVarStr63,   &ClassTNodVarBLOB,   &ClassTNodVarBoolean, &ClassTNodVarLong,
      &ClassTNodVarLong,    &ClassTNodVarDouble, &ClassTNodVarDouble,  &ClassTNodVarString,
      &ClassTNodVarShort,   &ClassTNodVarSingle, &ClassTNodVarDate,    &ClassTNodVarStr127};
  TZODValue v;
  for (int f = 0; f < folders; ++f) {
    TNod* folder = TNod::Create(ClassTNodFolder, "Folder" + std::to_string(f), parent);
    for (int p = 0; p < kValueFolderWidth; ++p) {
      TNod* var = TNod::Create(*kinds[p], "Value" + std::to_string(p), folder);
      switch (var->GetInfo().ValueKind) {
        case kKindString:
          // Folder 2, position 6 gets number 2 * 20 + 6 = 46.
          ValueFromStr(v, "text of value " + std::to_string(f * kValueFolderWidth + p));
          break;
        case kKindBlob:
          // Forty copies of one letter, starting over at 'a' in folder 26.
          ValueFromStr(v, std::string(40, static_cast<char>('a' + f % 26)));
          break;
        default:
          // The remaining kinds are handed a double: folder 2, position 3 gets 3 + 3 = 6.
          ValueFromDouble(v, f * 1.5 + p);
          break;
      }
      var->SetValue(v);
    }
  }
}
