// The diagram the schematic editor posts back, read and applied to the resource (TNodViewRess::ApplySchema),
// and the trace shortcut of the diagram pages (CreateTraceForResource).
//
// Post: "<SCV>" then per object "<OBJ>\n<!OHD" id "," left "," top "," class id ">\n<IO>" the pin fields
// joined by "," "</IO>\n<PARAMS>" url "</PARAMS>\n</OBJ>\n", then "</SCV>". A section is the text between
// "<NAME>" and the next "</NAME>"; a header the text between "<!NAME" and the next ">".
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kit/emit.h"
#include "nodes/aliases.h"
#include "nodes/class_factory.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "resources/function_block.h"
#include "resources/pins.h"
#include "resources/resource.h"
#include "resources/view.h"

namespace {

constexpr size_t kSchemaHeaderMax = 255;
constexpr size_t kSchemaTextMax = 255;
constexpr char kBlockBase[] = "F";
constexpr int kBlockDigits = 4;

// One posted object.
struct TSchemaObject {
  std::string Id;
  TNod* Node = nullptr;
  uint16_t X = 0;
  uint16_t Y = 0;
  std::vector<TViewPin> Pins;
};

// A cell number or pin number: its leading digits ("12px" is 12), 0 without any; over 65535 is noted and
// taken as 65535.
uint16_t SchemaNumber(std::string_view text, std::string& notes) {
  uint32_t n = 0;
  size_t i = 0;
  for (; i < text.size() && IsAsciiDigit(text[i]); ++i) {
    n = n * 10 + static_cast<uint32_t>(text[i] - '0');
    if (n > 65535) {
      notes += "value over 65535: " + CutText(text, 20) + "\n";
      return 65535;
    }
  }
  return static_cast<uint16_t>(n);
}

bool SchemaBoolean(std::string_view text) {
  std::string up = UpperCase(text.substr(0, 4));
  if (up == "TRUE" || up == "ACTI") return true;
  if (up == "FALS" || up == "INAC") return false;
  return StrToInt(text) != 0;
}

}  // namespace

// The text of the next section "<name>" .. "</name>" from the position on; the position moves past it.
// False when there is none.
bool TakeSchemaSection(std::string_view text, std::string_view name, size_t& position,
                       std::string_view& out) {
  const std::string open = "<" + std::string(name) + ">";
  const std::string close = "</" + std::string(name) + ">";
  size_t start = text.find(open, position);
  if (start == std::string_view::npos) return false;
  start += open.size();
  size_t end = text.find(close, start);
  if (end == std::string_view::npos) return false;
  out = text.substr(start, end - start);
  position = end + close.size();
  return true;
}

// The header "<!name" .. ">" (at most 255 characters); false when there is none.
bool ReadSchemaHeader(std::string_view text, std::string_view name, std::string_view& out) {
  const std::string open = "<!" + std::string(name);
  size_t start = text.find(open);
  if (start == std::string_view::npos) return false;
  start += open.size();
  size_t end = text.find('>', start);
  if (end == std::string_view::npos || end - start > kSchemaHeaderMax) return false;
  out = text.substr(start, end - start);
  return true;
}

// The posted pin records of an "IO" section: seven fields each; an incomplete last record is left out.
std::vector<TViewPin> ReadSchemaPins(std::string_view text, std::string& notes) {
  std::vector<TViewPin> pins;
  std::vector<std::string_view> fields;
  size_t start = 0;
  while (!text.empty() && start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    fields.push_back(text.substr(start, comma - start));
    start = comma + 1;
  }
  if (fields.size() % kViewPinFields != 0) notes += "incomplete pin record left out\n";
  for (size_t f = 0; f + kViewPinFields <= fields.size(); f += kViewPinFields) {
    TViewPin pin;
    pin.Id = CutText(fields[f], kSchemaTextMax);
    pin.Position = SchemaNumber(fields[f + 1], notes);
    pin.Type = SchemaNumber(fields[f + 2], notes);
    pin.DestObject = CutText(fields[f + 3], kSchemaTextMax);
    pin.DestPin = CutText(fields[f + 4], kSchemaTextMax);
    pin.Published = SchemaBoolean(fields[f + 5]);
    pin.Title = CutText(DecodePinTitle(fields[f + 6]), kSchemaTextMax);
    pins.push_back(std::move(pin));
  }
  return pins;
}

namespace {

// A diagram object of the resource: the resource itself or a block of its "FNCT" folder.
bool IsDiagramNode(const TNod* node, const TNodRess& resource) {
  if (node == &resource) return true;
  return node != nullptr && resource.FnctFolder() != nullptr && node->Parent() == resource.FnctFolder() &&
         node->IsOfClass(ClassTNodFnct);
}

// A block class that a post may create: a real block class below the block base.
bool IsCreatableBlockClass(const TNodClass& cls) {
  return !cls.Placeholder && cls.Creator != nullptr && &cls != &ClassTNodFnct &&
         NodClassInherits(&cls, ClassTNodFnct);
}

TNodView* FirstViewOf(TNod* node) {
  return static_cast<TNodView*>(FirstChildOfClass(node, ClassTNodView));
}

// Links the input to the posted destination (or clears its link); a destination the user may not read
// leaves the link as it is.
void ApplyInputLink(TNodPropIOIn& input, const TViewPin& record, TNodRess& resource, std::string& notes) {
  TNodLinkRCplDyn* link = input.Link();
  if (link == nullptr) return;
  std::string object = record.DestObject;
  if (!object.empty() && object.find_first_not_of('.') == std::string::npos) object.pop_back();
  TNod* target = nullptr;
  if (!record.DestObject.empty() || !record.DestPin.empty())
    target = FindByPath(&resource, object + record.DestPin);
  if (target == &input || (target != nullptr && IsInside(target, &input))) target = nullptr;
  if (target != nullptr && !UserLevelAtLeast(target->GetReadLevel())) {
    notes += "link to a node not readable: " + record.DestObject + record.DestPin + "\n";
    return;
  }
  const std::string text = target != nullptr ? "." + GetRelativePath(&input, target) : std::string();
  if (!text.empty() && link->Target() == target) return;
  link->SetPath(text);
}

// Publication, title and link of each posted pin found under its object (last posted first).
void ApplySchemaPins(std::vector<TSchemaObject>& objects, TNodRess& resource, std::string& notes) {
  for (auto object = objects.rbegin(); object != objects.rend(); ++object) {
    for (auto record = object->Pins.rbegin(); record != object->Pins.rend(); ++record) {
      TNod* found = FindByPath(object->Node, record->Id);
      if (found == nullptr || found->Parent() != object->Node || !found->IsOfClass(ClassTNodPropIO)) continue;
      auto* pin = static_cast<TNodPropIO*>(found);
      SetPinTitle(*pin, record->Published, record->Title);
      if (pin->IsOfClass(ClassTNodPropIOIn))
        ApplyInputLink(*static_cast<TNodPropIOIn*>(pin), *record, resource, notes);
    }
  }
}

}  // namespace

std::string TNodViewRess::ApplySchema(std::string_view section, std::string& selected) {
  std::string notes;
  if (Kind() != kViewResource || section.empty()) return notes;
  auto& resource = *static_cast<TNodRess*>(Viewed());
  TNodFolder* folder = resource.FnctFolder();
  if (folder == nullptr) return notes;
  std::vector<TSchemaObject> objects;
  int32_t counter = 0;
  size_t position = 0;
  std::string_view body;
  while (TakeSchemaSection(section, "OBJ", position, body) && !body.empty()) {
    std::string_view header;
    if (!ReadSchemaHeader(body, "OHD", header)) continue;
    TSchemaObject object;
    object.Id = CutText(GetField(header, 1, ','), kSchemaTextMax);
    object.X = SchemaNumber(FieldView(header, 2, ','), notes);
    object.Y = SchemaNumber(FieldView(header, 3, ','), notes);
    const uint32_t class_id = SchemaNumber(FieldView(header, 4, ','), notes);
    size_t io_position = 0;
    std::string_view io;
    if (TakeSchemaSection(body, "IO", io_position, io)) object.Pins = ReadSchemaPins(io, notes);
    object.Node = !object.Id.empty() ? FindByPath(&resource, object.Id) : nullptr;
    if (object.Node != nullptr && !IsDiagramNode(object.Node, resource)) {
      notes += "object outside the resource ignored: " + object.Id + "\n";
      continue;
    }
    if (object.Node == nullptr) {
      const TNodClass& cls = NodClassById(class_id);
      if (!IsCreatableBlockClass(cls)) {
        notes += "object of no block class ignored: " + object.Id + "\n";
        continue;
      }
      const std::string name = folder->NextFreeNumberedName(kBlockBase, kBlockDigits, counter);
      object.Node = folder->FindOrCreateChild(&cls, name, true);
      if (object.Node == nullptr || !IsDiagramNode(object.Node, resource)) continue;
      selected = PathOf(object.Node);
    }
    if (TNodView* view = FirstViewOf(object.Node)) {
      SetAsText(*view, UIntToStr(object.X) + "|" + UIntToStr(object.Y));
    }
    objects.push_back(std::move(object));
  }
  // Blocks the post left out are deleted.
  for (TNod* c = folder->FirstChild(); c != nullptr;) {
    TNod* next = c->NextSibling();
    const bool listed =
        std::any_of(objects.begin(), objects.end(), [c](const TSchemaObject& o) { return o.Node == c; });
    if (!listed && c->IsOfClass(ClassTNodFnct)) c->Destroy();
    c = next;
  }
  // Objects named otherwise than by their path (new blocks numbered by the browser): the pins naming them
  // take the path.
  for (const TSchemaObject& object : objects) {
    const std::string path = PathOf(object.Node);
    if (SameText(object.Id, path)) continue;
    for (TSchemaObject& other : objects) {
      for (TViewPin& pin : other.Pins) {
        if (SameText(pin.DestObject, object.Id)) pin.DestObject = path;
      }
    }
  }
  ApplySchemaPins(objects, resource, notes);
  return notes;
}

TNod* CreateTraceForResource(TNodRess& resource) {
  TTraceSource source;
  if (!resource.GetTraceSource(source) || (source.Kind != 1 && source.Kind != 2)) return nullptr;
  TNodFolder* folder = resource.FnctFolder();
  if (folder == nullptr) return nullptr;
  const TNodClass& cls = NodClassById(source.Kind == 1 ? kClassTraceDigital : kClassTraceAnalog);
  if (!IsCreatableBlockClass(cls)) return nullptr;
  TNod* block = folder->FindOrCreateChild(&cls, folder->MakeFreeNumberedName(kBlockBase, kBlockDigits), true);
  if (block == nullptr) return nullptr;
  auto set = [block](std::string_view child, std::string_view text) {
    if (TNod* node = FindByPath(block, "." + std::string(child))) SetAsText(*node, text);
  };
  set("Title", CutText(source.Label, 63));
  set("Changed", IntToStr(source.Display1));
  set("Top", IntToStr(source.Display2));
  set("Step", IntToStr(source.Period));
  if (TNod* input = FindByPath(block, ".In"); input != nullptr && input->IsOfClass(ClassTNodPropIOIn)) {
    TNod* traced = FindByPath(&resource, source.Path);
    auto* link = static_cast<TNodPropIOIn*>(input)->Link();
    if (traced != nullptr && link != nullptr) link->SetPath("." + GetRelativePath(input, traced));
  }
  return block;
}
