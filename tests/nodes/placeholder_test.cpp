#include "nodes/placeholder.h"

#include <gtest/gtest.h>

#include <string>

#include "nodes/class_factory.h"
#include "testing/tree.h"
#include "testing/values.h"

namespace {

// A minimal depth-first writer and reader of node records, enough to carry a subtree through its byte
// form: each node writes its flags, class id, name, serial number, unit, attribute and value; children
// follow their parent with the first/last level bits.
void WriteNode(TNod* node, TZOD& out, uint8_t level) {
  TZODValue v;
  if (!node->GetValue(v)) ValueInit(v, node->GetInfo().ValueKind);
  v.LevelBits = level;
  v.NodeFlags = node->GetRecordFlags();
  v.ClassId = node->GetClassId();
  v.SetName(node->GetName());
  v.Serial = node->Serial();
  v.Unit = node->Unit();
  v.Attribute = node->AuxAttribute();
  ASSERT_TRUE(out.PutValue(v, true));
  for (TNod* child = node->FirstChild(); child != nullptr; child = child->NextSibling()) {
    uint8_t bits = (child->PrevSibling() == nullptr ? kLevelFirst : 0) |
                   (child->NextSibling() == nullptr ? kLevelLast : 0);
    WriteNode(child, out, bits);
  }
}

TNod* ReadNode(TNod* parent, TZOD& in) {
  TZODValue v;
  if (!in.GetValue(v)) return nullptr;
  // Always the placeholder of the listed class, also once the class itself is built.
  const TNodClass& listed = NodClassById(v.ClassId);
  const TNodClass* placeholder = NodPlaceholderClassByName(listed.Name);
  TNod* node = TNod::Create(placeholder != nullptr ? *placeholder : listed, v.Name(), parent);
  node->SetFlags(v.NodeFlags);
  node->SetSerial(v.Serial);
  node->SetUnit(v.Unit);
  node->SetAuxAttribute(v.Attribute);
  node->SetValue(v);
  TZODValue next;
  if (in.PeekValue(next) && (next.LevelBits & kLevelFirst)) {
    for (;;) {
      TZODValue child;
      if (!in.PeekValue(child)) break;
      ReadNode(node, in);
      if (child.LevelBits & kLevelLast) break;
    }
  }
  return node;
}

}  // namespace

TEST(Placeholder, KeepsAnUnbuiltClassRecordUnchangedThroughWriteAndRead) {
  // A stored subtree of classes this build does not have: a resource folder (651) with a String
  // resource (561) holding a value, unit and attribute, a Blob variable (902) and a resource (62)
  // stored under a serial number, plus an alternate id (68) that is written back under its class's own.
  TZOD original(0, 256);
  auto put = [&](uint8_t kind, uint8_t level, uint8_t flags, uint32_t class_id, const char* name,
                 int32_t serial, int32_t unit, int16_t attribute, auto set_value) {
    TZODValue v;
    ValueInit(v, kind);
    set_value(v);
    v.LevelBits = level;
    v.NodeFlags = flags;
    v.ClassId = class_id;
    v.SetName(name);
    v.Serial = serial;
    v.Unit = unit;
    v.Attribute = attribute;
    ASSERT_TRUE(original.PutValue(v, true));
  };
  TBuffer blob(0, 16);
  ASSERT_TRUE(blob.Append("{\"a\":1}", 7));
  put(kKindNil, 0, 0xB5, 651, "Plant", 3, 0, 0, [](TZODValue&) {});
  put(kKindString, kLevelFirst, 0xB5, 561, "Label", 4, 0x00010203, 7,
      [](TZODValue& v) { v.SetStr("Boiler 1"); });
  put(kKindBlob, 0, 0xF5, 902, "Json", 0, 0, 0, [&](TZODValue& v) { v.Value.Blob = &blob; });
  put(kKindLong, kLevelLast, 0xA5, 62, "Count", 99, -1, 0, [](TZODValue& v) { v.Value.Long = -12345; });
  put(kKindDouble, kLevelFirst | kLevelLast, 0xB5, 567, "Temp", 0, 0, 0,
      [](TZODValue& v) { v.Value.Double = 21.5; });
  std::string stored = Content(original);

  TNod* top = TNod::Create(ClassTNodFolder, "Top", nullptr);
  original.Seek(0);
  TNod* plant = ReadNode(top, original);
  ASSERT_NE(plant, nullptr);
  EXPECT_TRUE(plant->IsOfClass(ClassTNodPlaceholder));
  EXPECT_TRUE(plant->Class().Placeholder);
  EXPECT_EQ(plant->ChildCount(), 3u);
  top->RunStage(kNodStageStart);

  TZOD again(0, 256);
  WriteNode(plant, again, 0);
  EXPECT_EQ(Content(again), stored);
  top->Destroy();
}

TEST(Placeholder, AlternateIdsAreWrittenBackUnderTheClassOwnId) {
  TNod* top = TNod::Create(ClassTNodFolder, "Top", nullptr);
  TNod* img = TNod::Create(NodClassById(68), "Logo", top);
  EXPECT_EQ(img->GetClassId(), 71u);
  EXPECT_STREQ(img->Class().Name, "TNodWEBFileImg");
  top->Destroy();
}

TEST(Placeholder, KeepsAValueOfAnyKindAndNotifiesOnlyOnChange) {
  TNod* top = TNod::Create(ClassTNodFolder, "Top", nullptr);
  TNod* p = TNod::Create(*NodPlaceholderClassByName("TNodRessHalvoBus_AI"), "Temp", top);
  top->RunStage(kNodStageStart);
  TZODValue v;
  EXPECT_FALSE(p->GetValue(v));
  EXPECT_EQ(p->GetInfo().ValueKind, kKindNil);
  int heard = 0;
  struct TCount {
    int* N;
    void Hear(TNod*, int kind) {
      if (kind == kNodChanged) ++*N;
    }
  } counter{&heard};
  ASSERT_TRUE(p->Subscribe(TNodListener::Bind<&TCount::Hear>(&counter)));
  ValueFromDouble(v, 1.5);
  EXPECT_TRUE(p->SetValue(v));
  EXPECT_TRUE(p->SetValue(v));
  EXPECT_EQ(heard, 1);
  EXPECT_EQ(p->GetInfo().ValueKind, kKindDouble);
  ValueFromStr(v, "x");
  p->SetValue(v);
  TZODValue back;
  ASSERT_TRUE(p->GetValue(back));
  EXPECT_EQ(back.Str(), "x");
  EXPECT_EQ(heard, 2);
  top->Destroy();
}
