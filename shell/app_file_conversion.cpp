#include "shell/app_file_conversion.h"

#include <string>
#include <string_view>
#include <vector>

#include "fieldbus/murex/energy_node.h"
#include "fieldbus/murex/energy_table.h"
#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "net/dialup/modem_network.h"
#include "nodes/aliases.h"
#include "nodes/paths.h"
#include "nodes/root.h"
#include "resources/registry.h"
#include "tree/attributes/attribute_folders.h"
#include "tree/attributes/attributes.h"

namespace {

uint8_t ConversionMode = kConvertNone;

// Version words and dates are compared as signed 32-bit numbers.
uint8_t ChooseMode(const TNodRoot& root, uint8_t current) {
  const auto version = static_cast<int32_t>(root.LoadedFileVersion);
  if (version <= 0x0104FFFF) return kConvertUpTo14;
  if (version < 0x07000000) return kConvertUpTo6;
  if (version == 0x07000001 && static_cast<int32_t>(root.LoadedFileDate) < ParseDateTime("01/07/13", 3))
    return kConvert70Beta;
  return current;
}

// Attribute item n (1..1000) of an old "ATBnnnn" name; 0 when the name is not one.
int OldAttributeNumber(std::string_view name) {
  if (name.substr(0, 3) != "ATB") return 0;
  const int32_t n = StrToInt(name.substr(3, 4));
  return n >= 1 && n <= kAttribMax ? n : 0;
}

std::vector<std::string> SplitPath(std::string_view path) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t dot = path.find('.', start);
    parts.emplace_back(
        path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

// An alias into the old attribute items ":System.Attribute.<folder>.ATBnnnn[.rest]" points at the
// folder's item of number n - 1 under its current name.
void ConvertAttributeAlias(TNod& alias, TZODValue& record) {
  if (record.Kind != kKindString) return;
  const std::string path(record.Str());
  constexpr std::string_view kPrefix = ":System.Attribute.";
  if (path.compare(0, kPrefix.size(), kPrefix) != 0) return;
  const std::vector<std::string> parts = SplitPath(path);
  if (parts.size() < 4) return;
  const int n = OldAttributeNumber(parts[3]);
  if (n == 0) return;
  auto* folder = dynamic_cast<TNodAttribFolder*>(FindByPath(&alias, std::string(kPrefix) + parts[2]));
  if (folder == nullptr) return;
  std::string converted = folder->GetPath() + "." + folder->ItemName(n - 1);
  for (size_t i = 4; i < parts.size(); ++i) converted += "." + parts[i];
  record.SetStr(converted);
}

// An attribute set stored in the old short-string form becomes the ranges text of today.
void ConvertAttributeSet(TZODValue& record) {
  if (record.Kind != kKindString) return;
  TAttribSet set;
  AttribSetFromHex(record.Str(), set);
  TBuffer* scratch = ScratchBuffer();
  if (scratch == nullptr) return;
  scratch->Reset();
  AttribSetToText(scratch, set, kAttribMax, ';');
  record.Kind = kKindBlob;
  record.Value.Blob = scratch;
}

void RenameOldMeasure(TZODValue& record) {
  std::string name(record.Name());
  if (energy::ConvertOldMeasureName(name)) record.SetName(name);
}

// An alias whose last path element is an old measure name of an energy measurement node (its nearest
// ancestor of that class, or the one at the shortened path in the resource folder) gets the new name.
void ConvertMeasureAlias(TNod& alias, TZODValue& record) {
  if (record.Kind != kKindString) return;
  const std::string path(record.Str());
  if (path.size() < 4) return;
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos) return;
  const std::string shortened = path.substr(0, dot);
  std::string last = path.substr(dot + 1);
  TNod* node = FindAncestorOfClass(&alias, ClassTNodRessNEM);
  if (node == nullptr) {
    if (TNodFolderRessource* registry = ResourceRegistry())
      node = FindByPathOfClass(registry, shortened, ClassTNodRessNEM);
  }
  if (node != nullptr && energy::ConvertOldMeasureName(last)) record.SetStr(shortened + "." + last);
}

constexpr uint32_t kClassIdConnexionTcp = 107;
constexpr uint32_t kClassIdConnexionTcpNetU = 108;

void ConvertChildRecord(TNod& parent, TZODValue& record) {
  switch (ConversionMode) {
    case kConvertUpTo14:
      if (auto* folder = dynamic_cast<TNodAttribFolder*>(&parent)) {
        if (const int n = OldAttributeNumber(record.Name())) record.SetName(folder->ItemName(n - 1));
      }
      // An IP connection under a modem network becomes the modem network's own IP connection.
      if (record.ClassId == kClassIdConnexionTcp && parent.IsOfClass(ClassTNodNetU))
        record.ClassId = kClassIdConnexionTcpNetU;
      break;
    case kConvertUpTo6:
      // The measures of an energy measurement node had other names.
      if (parent.IsOfClass(ClassTNodRessNEM)) RenameOldMeasure(record);
      break;
    case kConvert70Beta:
      // The data-center server's folder of remote units and its remote-unit record took new class ids.
      if (record.ClassId == 157) record.ClassId = 172;
      if (record.ClassId == 158) record.ClassId = 173;
      break;
    default:
      break;
  }
}

void ConvertValueRecord(TNod& node, TZODValue& record) {
  if (ConversionMode == kConvertUpTo6) {
    if (node.IsOfClass(ClassTNodAlias)) ConvertMeasureAlias(node, record);
    return;
  }
  if (ConversionMode != kConvertUpTo14) return;
  if (node.IsOfClass(ClassTNodAlias))
    ConvertAttributeAlias(node, record);
  else if (node.IsOfClass(ClassTNodPropAttribSet))
    ConvertAttributeSet(record);
}

// One stage of a load (kept out of line: the quick return of ConvertOldAppFile then needs no stack frame).
[[gnu::noinline]] void ConvertAtStage(TNod& node, TZODValue& record, int stage) {
  switch (stage) {
    case 0:
      if (auto* root = dynamic_cast<TNodRoot*>(node.Root()))
        ConversionMode = ChooseMode(*root, ConversionMode);
      return;
    case 1:
      ConvertChildRecord(node, record);
      return;
    case 2:
      if (ConversionMode == kConvertUpTo6 && node.Parent() != nullptr &&
          node.Parent()->IsOfClass(ClassTNodRessNEM))
        RenameOldMeasure(record);
      return;
    case 3:
      ConvertValueRecord(node, record);
      return;
    case 4:
      ConversionMode = kConvertNone;
      return;
    default:
      return;
  }
}

}  // namespace

void ConvertOldAppFile(TNod* node, TZODValue& record, int stage) {
  // A file of a current version has nothing to convert: its records pass at once (this is called three
  // times for every node loaded).
  if (node == nullptr || (ConversionMode == kConvertNone && stage != 0)) return;
  ConvertAtStage(*node, record, stage);
}

uint8_t AppFileConversionMode() {
  return ConversionMode;
}
