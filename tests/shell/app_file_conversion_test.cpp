// Application files of older versions: the loader calls the root's progress callback at its five stages,
// and the conversion chooses its mode from the file's producer version and rewrites the records in flight.
#include "shell/app_file_conversion.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fieldbus/murex/energy_node.h"
#include "kernel/clock.h"
#include "kernel/version.h"
#include "kernel/zq7.h"
#include "net/core/ip_network.h"
#include "net/dialup/modem_network.h"
#include "nodes/aliases.h"
#include "nodes/paths.h"
#include "nodes/persistence.h"
#include "nodes/root.h"
#include "nodes/values.h"
#include "nodes/variables.h"
#include "testing/values.h"
#include "tree/attributes/attribute_folders.h"
#include "tree/attributes/attributes.h"

namespace {

std::vector<std::string> Stages;

// Records each call as "stage node record"; it renames the record "Old" to "New" as a child record (stage
// 1: the node is matched or created under the new name) and as the node's own record (stage 2: read again,
// it names the node), and doubles the Long value of the node "V" in the second pass before it is applied.
void RecordStages(TNod* node, TZODValue& record, int stage) {
  Stages.push_back(std::to_string(stage) + " " + node->GetName() + " " + std::string(record.Name()));
  if ((stage == 1 || stage == 2) && record.Name() == "Old") record.SetName("New");
  if (stage == 3 && node->GetName() == "V" && record.Kind == kKindLong) record.Value.Long *= 2;
}

TVersion Version(uint8_t major, uint8_t minor, uint8_t build, uint8_t kind, int32_t date) {
  TVersion v;
  v.Major = major;
  v.Minor = minor;
  v.Build = build;
  v.Kind = kind;
  v.Date = date;
  return v;
}

// The bytes of an application file of the tree, as written by the given producer version.
std::string SavedAs(TNod* root, const TVersion& producer) {
  auto container = CreateZQ7(nullptr);
  container->SetProducerVersion(producer);
  EXPECT_TRUE(SaveToContainer(root, container.get(), true));
  return std::string(container->View());
}

// Loads the bytes into the root as the program loads its application file.
bool LoadAsApplicationFile(TNodRoot* root, const std::string& bytes) {
  TBuffer buffer;
  buffer.AppendStr(bytes);
  auto container = CreateZQ7(&buffer);
  if (!container->Verify()) return false;
  root->Loading = true;
  const bool ok = LoadFromContainer(root, container.get());
  root->Loading = false;
  return ok;
}

TEST(AppFileLoadStages, StartChildRecordsOwnRecordsSecondPassAndEnd) {
  TNodRoot* source = CreateNodRoot();
  TNod* folder = TNod::Create(ClassTNodFolder, "A", source);
  TNod::Create(ClassTNodVarLong, "Old", folder);
  SetAsLong(*TNod::Create(ClassTNodVarLong, "V", folder), 21);
  const std::string bytes = SavedAs(source, Version(1, 3, 2, kRelease, 0));
  source->Destroy();

  Stages.clear();
  TNodRoot* root = CreateNodRoot(&RecordStages);
  ASSERT_TRUE(LoadAsApplicationFile(root, bytes));
  EXPECT_EQ(root->LoadedFileVersion, 0x01030202u);
  const std::vector<std::string> expected = {
      "0 : ",                                                        // start: the file's version is known
      "2 : :",                                                       // the root's own record
      "1 : A", "2 A A", "1 A Old",   "2 New Old", "1 A V", "2 V V",  // children before they are matched
      "3 : :", "3 A A", "3 New Old", "3 V V",                        // second pass, before values are applied
      "4 : ",                                                        // end
  };
  EXPECT_EQ(Stages, expected);
  // What the stages changed reached the tree: the renamed record and the value changed before it applied.
  EXPECT_NE(FindByPath(root, ":A.New"), nullptr);
  EXPECT_EQ(FindByPath(root, ":A.Old"), nullptr);
  EXPECT_EQ(GetAsLong(*FindByPath(root, ":A.V")), 42);
  root->Destroy();
}

TEST(AppFileConversion, TheModeFollowsTheProducerVersionForOneLoad) {
  TNodRoot* root = CreateNodRoot();
  const int32_t july_2013 = ParseDateTime("01/07/13", 3);
  struct Case {
    const char* Name;
    uint32_t Version;
    int32_t Date;
    uint8_t Mode;
  };
  const Case cases[] = {
      {"9.8.1", 0x09080102, 0, kConvertNone},
      {"1.3.2", 0x01030202, 0, kConvertUpTo14},
      {"1.4.255 b", 0x0104FF01, 0, kConvertUpTo14},
      {"1.5.0", 0x01050002, 0, kConvertUpTo6},
      {"5.0.0", 0x05000002, 0, kConvertUpTo6},
      {"7.0.0 b of 30 June 2013", 0x07000001, july_2013 - 86400, kConvert70Beta},
      {"7.0.0 b of 1 July 2013", 0x07000001, july_2013, kConvertNone},
      {"7.0.0 release of 2013", 0x07000002, july_2013 - 86400, kConvertNone},
  };
  TZODValue record;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    root->LoadedFileVersion = c.Version;
    root->LoadedFileDate = static_cast<uint32_t>(c.Date);
    ConvertOldAppFile(root, record, 0);
    EXPECT_EQ(AppFileConversionMode(), c.Mode);
    ConvertOldAppFile(root, record, 4);
    EXPECT_EQ(AppFileConversionMode(), kConvertNone);
  }
  root->Destroy();
}

// A tree with the attribute folders under ":System.Attribute" and an owner of an alias and a group set.
class OldAppFile : public ::testing::Test {
 protected:
  static TNodRoot* NewTree(TNodProgressCallback progress) {
    TNodRoot* root = CreateNodRoot(progress);
    TNod* system = root->DeclareNamedChild(2, ClassTNodFolder, 0xB7, "System");
    system->DeclareNamedChild(22, ClassTNodAttribFolderSet, 0xB7, "Attribute");
    root->RunStage(kNodStageStart);
    return root;
  }
};

TEST_F(OldAppFile, AFileUpToVersion14GetsTheCurrentAttributeNamesPathsAndSets) {
  TNodRoot* root = NewTree(nullptr);
  TNodAttribFolder* groups = GroupFolder();
  ASSERT_NE(groups, nullptr);
  auto* alias = static_cast<TNodAlias*>(TNod::Create(ClassTNodAlias, "Ref", root));
  TNod* set = TNod::Create(ClassTNodPropAttribSetGroupe, "Groups", root);
  root->LoadedFileVersion = 0x01030202;
  TZODValue none;
  ConvertOldAppFile(root, none, 0);
  ASSERT_EQ(AppFileConversionMode(), kConvertUpTo14);

  // Child records of an attribute folder named ATBnnnn take the item name of number n - 1.
  const std::pair<const char*, const char*> names[] = {{"ATB0005", "G004"},    {"ATB1000", "G999"},
                                                       {"ATB0000", "ATB0000"}, {"ATB1001", "ATB1001"},
                                                       {"atb0005", "atb0005"}, {"Other", "Other"}};
  for (const auto& [before, after] : names) {
    TZODValue child;
    child.SetName(before);
    ConvertOldAppFile(groups, child, 1);
    EXPECT_EQ(child.Name(), after) << before;
    // Under another folder nothing is renamed.
    child.SetName(before);
    ConvertOldAppFile(root, child, 1);
    EXPECT_EQ(child.Name(), before);
  }

  // Alias targets into the old items point at the current item, the rest of the path kept.
  const std::pair<std::string, std::string> paths[] = {
      {":System.Attribute.Group.ATB0005.Title", ":System.Attribute.Group.G004.Title"},
      {":System.Attribute.Group.ATB0012", ":System.Attribute.Group.G011"},
      {":System.Attribute.Class.ATB0001.A.B", ":System.Attribute.Class.C000.A.B"},
      {":System.Attribute.Group.ATB0000", ":System.Attribute.Group.ATB0000"},
      {":System.Attribute.Nowhere.ATB0005", ":System.Attribute.Nowhere.ATB0005"},
      {":Plant.ATB0005", ":Plant.ATB0005"},
  };
  for (const auto& [before, after] : paths) {
    TZODValue record;
    ValueFromStr(record, before);
    record.Serial = 77;  // the node part stays
    ConvertOldAppFile(alias, record, 3);
    EXPECT_EQ(record.Kind, kKindString);
    EXPECT_EQ(std::string(record.Str()), after);
    EXPECT_EQ(record.Serial, 77);
  }

  // A set stored as a short string of raw bytes becomes its ranges text (bits 0, 5 and 16).
  TZODValue stored;
  ValueFromStr(stored, std::string("\x21\x00\x01", 3));
  ConvertOldAppFile(set, stored, 3);
  ASSERT_EQ(stored.Kind, kKindBlob);
  ASSERT_NE(stored.Value.Blob, nullptr);
  EXPECT_EQ(Content(*stored.Value.Blob), "0;5;16;");
  ASSERT_TRUE(set->SetValue(stored));
  EXPECT_TRUE(AttribSetHas(static_cast<TNodPropAttribSet*>(set)->StoredSet(), 16));

  ConvertOldAppFile(root, none, 4);
  // Outside that mode nothing changes.
  TZODValue later;
  later.SetName("ATB0005");
  ConvertOldAppFile(groups, later, 1);
  EXPECT_EQ(later.Name(), "ATB0005");
  root->Destroy();
}

TEST_F(OldAppFile, AFileOf70BetaBeforeJuly2013GetsTheNewDataCenterClassIds) {
  TNodRoot* root = NewTree(nullptr);
  for (const uint32_t version : {0x07000001u, 0x09080102u, 0x05000002u}) {
    SCOPED_TRACE(version);
    root->LoadedFileVersion = version;
    root->LoadedFileDate = static_cast<uint32_t>(ParseDateTime("30/06/13", 3));
    TZODValue none;
    ConvertOldAppFile(root, none, 0);
    const bool converts = version == 0x07000001u;
    for (const auto& [before, after] :
         {std::pair{157u, 172u}, std::pair{158u, 173u}, std::pair{107u, 107u}}) {
      TZODValue child;
      child.ClassId = before;
      ConvertOldAppFile(root, child, 1);
      EXPECT_EQ(child.ClassId, converts ? after : before);
    }
    ConvertOldAppFile(root, none, 4);
  }
  root->Destroy();
}

TEST_F(OldAppFile, AFileOfVersion5RenamesOnlyTheMeasuresOfEnergyNodesAndAliasesToThem) {
  TNodRoot* root = NewTree(nullptr);
  TNod* plant = TNod::Create(ClassTNodFolder, "Plant", root);
  TNod* node = TNod::Create(ClassTNodRessNEMTri, "NEM", plant);
  auto* inner = static_cast<TNodAlias*>(TNod::Create(ClassTNodAlias, "Ref", node));
  auto* outer = static_cast<TNodAlias*>(TNod::Create(ClassTNodAlias, "Ref", root));
  for (const uint32_t version : {0x05000002u, 0x01030202u}) {
    SCOPED_TRACE(version);
    root->LoadedFileVersion = version;
    TZODValue none;
    ConvertOldAppFile(root, none, 0);
    const bool converts = version == 0x05000002u;
    // A child record of the node, and a node's own record under it.
    TZODValue child;
    child.SetName("wh_l2");
    ConvertOldAppFile(node, child, 1);
    EXPECT_EQ(child.Name(), converts ? "Active_Energy_2" : "wh_l2");
    child.SetName("wh_l2");
    ConvertOldAppFile(plant, child, 1);  // under another parent nothing changes
    EXPECT_EQ(child.Name(), "wh_l2");
    TZODValue own;
    own.SetName("W_Total");
    ConvertOldAppFile(node->FirstChild(), own, 2);
    EXPECT_EQ(own.Name(), converts ? "Active_Power" : "W_Total");
    // An alias inside the node points at the renamed child; one elsewhere keeps a path to no energy node.
    const std::pair<TNodAlias*, std::string> aliases[] = {{inner, ":Plant.NEM.V_L1"}, {outer, ":Plant.V_L1"}};
    for (const auto& [alias, path] : aliases) {
      TZODValue record;
      ValueFromStr(record, path);
      ConvertOldAppFile(alias, record, 3);
      const bool renamed = converts && alias == inner;
      EXPECT_EQ(std::string(record.Str()), renamed ? ":Plant.NEM.Voltage_1" : path);
    }
    ConvertOldAppFile(root, none, 4);
  }
  root->Destroy();
}

// An alias as an older version saved it: the path of its target, which did not exist under that name here.
class TOldAlias : public TNodAlias {
 public:
  const TNodClass& Class() const override;
  bool GetValue(TZODValue& value) override {
    ValueFromStr(value, PendingPath());
    return true;
  }
};
ORVO_NOD_CLASS_DEFINE(TOldAlias, TNodAlias, NodInfo(kKindString, 48, 4436, kTextAlias));

// The whole road: a file of version 1.3.2 whose alias names the old attribute item ATB0005 loads with the
// alias on G004; the same file written by 9.8.1 loads unchanged.
TEST_F(OldAppFile, TheProgramsLoadConvertsOnlyOlderFiles) {
  TNodRoot* source = NewTree(nullptr);
  auto* alias = static_cast<TNodAlias*>(TNod::Create(ClassTOldAlias, "Ref", source));
  alias->SetPath(":System.Attribute.Group.ATB0005.Title");
  for (const bool old : {true, false}) {
    SCOPED_TRACE(old ? "1.3.2" : "9.8.1");
    const std::string bytes =
        SavedAs(source, old ? Version(1, 3, 2, kRelease, 0) : Version(9, 8, 1, kRelease, 0));
    TNodRoot* root = NewTree(&ConvertOldAppFile);
    ASSERT_TRUE(LoadAsApplicationFile(root, bytes));
    EXPECT_EQ(AppFileConversionMode(), kConvertNone);
    auto* back = dynamic_cast<TNodAlias*>(FindByPath(root, ":Ref"));
    ASSERT_NE(back, nullptr);
    TNod* title = FindByPath(root, ":System.Attribute.Group.G004.Title");
    ASSERT_NE(title, nullptr);
    if (old) {
      EXPECT_EQ(back->GetTarget(), title);
    } else {
      EXPECT_EQ(back->GetTarget(), nullptr);
      EXPECT_EQ(back->PendingPath(), ":System.Attribute.Group.ATB0005.Title");
    }
    root->Destroy();
  }
  source->Destroy();
}

TEST_F(OldAppFile, AFileUpToVersion14GivesModemNetworksTheirOwnIpConnections) {
  TNodRoot* root = NewTree(nullptr);
  TNod* modem = TNod::Create(ClassTNodNetU, "Modem", root);
  TNod* lan = TNod::Create(ClassTNodNetIP, "Lan", root);
  struct Case {
    uint32_t Version;
    TNod* Parent;
    uint32_t Before, After;
  };
  const Case cases[] = {
      {0x01030202, modem, 107, 108},  // an IP connection under a modem network
      {0x01030202, lan, 107, 107},    // under another network it stays
      {0x01030202, modem, 96, 96},    // another class stays
      {0x09080102, modem, 107, 107},  // a current file is not converted
  };
  for (const Case& c : cases) {
    root->LoadedFileVersion = c.Version;
    TZODValue none;
    ConvertOldAppFile(root, none, 0);
    TZODValue child;
    child.ClassId = c.Before;
    ConvertOldAppFile(c.Parent, child, 1);
    EXPECT_EQ(child.ClassId, c.After) << c.Parent->GetName() << " " << c.Before;
    ConvertOldAppFile(root, none, 4);
  }
  root->Destroy();
}

}  // namespace
