// The record store's tabs on its owner's page, over the HTTP server: who sees them, the settings rows,
// the export and import of the structure (round trip, bad files refused), the class choice, and posts
// from users below level 3, which change nothing.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kernel/encodings.h"
#include "kernel/texts.h"
#include "kit/page_kit.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "resources/resource_pages.h"
#include "resources/store/data_storage.h"
#include "resources/store/zca_store.h"
#include "testing/process_state.h"
#include "testing/resources.h"
#include "testing/values.h"
#include "testing/web_client.h"
#include "tree/units/units.h"

namespace zca_store_tabs_test {

// 2026-12-19 12:00:30 UTC.
constexpr int32_t kStart = 851428830;

// Sets only the name, type and label. Flags, source, unit and format keep the descriptor's
// defaults, which is why the unit test below has to clear Flags by hand.
TZCAFieldDescriptor Field(const char* name, uint8_t type, const char* label) {
  TZCAFieldDescriptor f;
  f.Name = name;
  f.Type = type;
  f.Label = label;
  return f;
}

// Every test starts from the same store: three step fields, then Energy and Level, and one
// reading. The editor numbers fields from 1 and counts the step fields, so Energy is field 4 at
// index 3 of FieldList() and Level is field 5 at index 4.
class ZCAStoreTabs : public ::testing::Test {
 protected:
  void SetUp() override {
    // The expected texts below are the French ones, so the language is set before any page is
    // drawn.
    SetLanguage(0);
    rig_ = std::make_unique<TResourceRig>(kStart);
    rig_->Root().SetReadLevel(0);
    client_ = std::make_unique<webtest::TWebClient>(&rig_->Root());
    flux_ = static_cast<TNodRessZCA*>(rig_->AddResource("Flux", nullptr, ClassTNodRessZCA));
    store_ = flux_->Store();
    // A fatal check, because the lines below use the pointer. When it fails in SetUp, the test
    // body is not run.
    ASSERT_NE(store_, nullptr);
    TZCAFieldList list;
    // The step fields must come first: their place at the head of the list gives the data fields
    // their numbers 4 and 5.
    InitZCABaseFields(list);
    list.push_back(Field("Energy", kZCADouble, "Energie"));
    list.push_back(Field("Level", kZCAByte, "Niveau"));
    store_->ApplyFieldList(list);
    // The reading goes in after the list is applied, since a changed list can empty the ring.
    // Tests compare Ring().Count() with this 1 to see whether the readings survived.
    ASSERT_TRUE(store_->AddRecord(kZCAPeriodic, kStart + 1));
  }
  void TearDown() override {
    // The client holds a pointer to the rig's root, so it goes before the rig.
    client_.reset();
    rig_.reset();
  }
  // A page's address is the owner's path, a hyphen and the page code: code 7 would end in "-7".
  std::string Url(int32_t code) { return GetUrlPath(flux_) + "-" + std::to_string(code); }
  // Returns only the body, not the head, so a refused page is recognised by the texts it lacks.
  std::string Page(int32_t code, int level) { return AsRead(client_->Get(Url(code), level).Body); }
  std::string Post(int32_t code, const std::string& body, int level) {
    return AsRead(client_->Post(Url(code), body, level).Body);
  }
  // The file posted as the upload form does.
  std::string Upload(const std::string& file, int level) {
    // The boundary must not occur in the file, or the form would be cut there. The CR LF before
    // the closing boundary belongs to the delimiter and not to the file, so the uploaded bytes are
    // exactly those passed in.
    const std::string boundary = "ZcaBoundary";
    const std::string body = "--" + boundary +
                             "\r\nContent-Disposition: form-data; name=\"UpLoad\"; filename=\"flux.txt\"\r\n"
                             "Content-Type: text/plain\r\n\r\n" +
                             file + "\r\n--" + boundary + "--\r\n";
    // The request is written out by hand because Post sends a plain body. Content-Length is taken
    // from the string's size, which also counts the NUL bytes of the binary case.
    return AsRead(client_
                      ->Exchange("POST " + Url(kZCATabSettings) + " HTTP/1.1\r\nHost: x\r\n" +
                                 webtest::TWebClient::Auth(level) +
                                 "Content-Type: multipart/form-data; boundary=" + boundary +
                                 "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body)
                      .Body);
  }
  // Source literals are UTF-8 and the pages are searched as ANSI text, so the literal is converted
  // first. Without that, a text with an accent such as "Paramètres" would not be found.
  static bool Has(const std::string& page, const std::string& text) {
    return page.find(Utf8ToAnsi(text)) != std::string::npos;
  }
  // The path of a property node is also its form field name in the posts below. The child is used
  // unchecked, so the property must exist in the store.
  std::string PathOf(int32_t prop) { return store_->ChildById(prop)->GetPath(); }

  // Declared first, so it is built before SetUp changes the language and destroyed after the rig
  // and the client.
  TKeptProcessState kept_;
  std::unique_ptr<TResourceRig> rig_;
  std::unique_ptr<webtest::TWebClient> client_;
  // Plain pointers to nodes made through the rig; neither may be used after TearDown.
  TNodRessZCA* flux_ = nullptr;
  TNodZCA* store_ = nullptr;
};

// The "(2 Données)" in the expected title counts data fields only: five fields less the three step
// fields.
TEST_F(ZCAStoreTabs, TheSettingsTabShowsTheStoreToLevelThreeOnly) {
  const std::string page = Page(kZCATabSettings, 3);
  for (const char* shows : {"Paramètres du flux", "Structure du flux (2 Données)", "Classe du flux",
                            "Nombre de relevés maximum en mémoire", "Pas de sauvegarde des données du Flux",
                            "Effacer la structure", "Exporter la structure", "Importer une structure",
                            "Voir les relevés du flux", "Modèle de flux"})
    EXPECT_TRUE(Has(page, shows)) << shows;
  const std::string report = Page(kZCATabStructure, 3);
  for (const char* shows : {"Donnée: Energy", "Niveau", "Double", "Byte", "Valeur"})
    EXPECT_TRUE(Has(report, shows)) << shows;
  // Level 2 gets neither tab nor their bodies.
  const std::string low = Page(kZCATabSettings, 2);
  EXPECT_FALSE(Has(low, "Paramètres du flux"));
  EXPECT_FALSE(Has(low, "Exporter la structure"));
  EXPECT_FALSE(Has(Page(kZCATabStructure, 2), "Donnée: Energy"));
}

TEST_F(ZCAStoreTabs, TheStructureExportsAndImportsBack) {
  // A copy, so the later clearing and import cannot change what is compared.
  const TZCAFieldList before = store_->FieldList();
  // The body is kept as received, without AsRead, because the same bytes are uploaded again
  // further down.
  const webtest::TAnswer file = client_->Get(Url(kZCATabExport), 3);
  EXPECT_NE(file.Head.find("FLUX_Flux.Txt"), std::string::npos) << file.Head;
  EXPECT_NE(file.Body.find("#Energy"), std::string::npos) << file.Body;
  // The export button of the settings tab answers the same file.
  EXPECT_EQ(client_->Post(Url(kZCATabSettings), "BP_3=1", 3).Body, file.Body);
  // Clearing the structure returns to the class's list: the three step fields.
  Post(kZCATabSettings, "BP_2=1", 3);
  // Stops the test if the clearing did not work: the comparison after the upload would otherwise
  // hold without any import.
  ASSERT_EQ(store_->FieldList().size(), 3u);
  Upload(file.Body, 3);
  EXPECT_EQ(store_->FieldList(), before);
  // A data field's pin on the owner is named "_" plus the field name.
  EXPECT_NE(flux_->FindChildByName("_Energy"), nullptr) << "the pins follow the imported structure";
}

TEST_F(ZCAStoreTabs, BadImportsAreRefused) {
  const TZCAFieldList before = store_->FieldList();
  // A file that yields no data field is refused rather than taken as an empty structure. The
  // binary case gives its length, 5, because a NUL would end a plain literal after two bytes. The
  // last case is well formed but 70013 bytes long: 12 before the label, 70000 of label and the CR.
  const struct {
    const char* What;
    std::string File;
  } cases[] = {
      {"empty", ""},
      {"title line only", "NAME\tKIND\tLABEL\r"},
      {"binary", std::string("\x01\x02\x00\xff\xfe", 5)},
      {"only step fields", "#StepTime\tDateTime\t\r#StepKind\tByte\t\r"},
      {"unknown types", "#A\tNoSuchType\tx\r#B\tWhatever\ty\r"},
      {"too large", "#Big\tDouble\t" + std::string(70000, 'x') + "\r"},
  };
  // The cases share one store with no reset between them, so each also relies on the refusals
  // before it having left the list and the reading alone.
  for (const auto& c : cases) {
    const std::string page = Upload(c.File, 3);
    EXPECT_EQ(store_->FieldList(), before) << c.What;
    EXPECT_TRUE(Has(page, "Structure refusée")) << c.What;
    EXPECT_EQ(store_->Ring().Count(), 1) << c.What << ": the readings stay";
  }
}

TEST_F(ZCAStoreTabs, PostsBelowLevelThreeChangeNothing) {
  const TZCAFieldList before = store_->FieldList();
  const int capacity = store_->Capacity();
  TBuffer text;
  store_->ExportFieldList(text);
  // A well-formed structure, so only the level can be the reason it is not taken.
  const std::string other = "#Other\tDouble\tAutre\r";
  // Each pass tries every way in: clear, import, capacity, class and persistence. The checks after
  // them compare with the values read before the loop.
  for (int level : {0, 1, 2}) {
    Post(kZCATabSettings, "BP_2=1", level);
    Upload(other, level);
    Post(kZCATabSettings, PathOf(kZCACapacityProp) + "=50", level);
    Post(kZCATabClassModel, PathOf(kZCAClassProp) + "=10", level);
    Post(kZCATabSettings, PathOf(kZCANotPersistProp) + "=1", level);
    EXPECT_EQ(store_->FieldList(), before) << level;
    EXPECT_EQ(store_->Capacity(), capacity) << level;
    EXPECT_EQ(store_->RecordClass(), 0) << level;
    EXPECT_FALSE(store_->NotPersist()) << level;
    EXPECT_EQ(store_->Ring().Count(), 1) << level;
    // The level also guards reading: a GET of the export page must not give out the field list.
    EXPECT_EQ(client_->Get(Url(kZCATabExport), level).Body.find("#Energy"), std::string::npos)
        << level << ": no export below level 3";
  }
  // The same posts at level 3 do change the store.
  Post(kZCATabSettings, PathOf(kZCACapacityProp) + "=50", 3);
  // The control for the loop: the same field name and value work at level 3, so the refusals above
  // do not come from a badly formed post.
  EXPECT_EQ(store_->Capacity(), 50);
}

TEST_F(ZCAStoreTabs, TheClassModelPageAppliesTheChosenClass) {
  const std::string page = Page(kZCATabClassModel, 3);
  EXPECT_TRUE(Has(page, "un modèle de flux")) << page;
  EXPECT_EQ(page.find("value=\"5\""), std::string::npos) << "classes without a name are not offered";
  // Class 10 replaces the two fields of SetUp with its own, so the list must hold more than the
  // three step fields afterwards.
  const std::string posted = Post(kZCATabClassModel, PathOf(kZCAClassProp) + "=10", 3);
  EXPECT_EQ(store_->RecordClass(), 10);
  EXPECT_GT(store_->FieldList().size(), 3u);
  // The answer carries a script call on the parent document. Only the start of the call is
  // compared, so the address in it may vary.
  EXPECT_NE(posted.find("ZEL.H.setUrl(parent.document,"), std::string::npos);
  EXPECT_TRUE(Has(Page(kZCATabSettings, 3), "Classe du flux"));
}

TEST_F(ZCAStoreTabs, TheStateTabCountsTheReadings) {
  // Level 2 is enough here, unlike the settings and structure tabs, which need level 3.
  const std::string page = Page(kRessServiceState, 2);
  for (const char* shows : {"Etat:", "Relevés du flux", "Nombre de relevés en mémoire"})
    EXPECT_TRUE(Has(page, shows)) << shows;
}

// ---- the structure editor (page 16)

std::vector<std::string> Names(const TZCAFieldList& list) {
  std::vector<std::string> names;
  // Skips the step fields, so Names()[0] is field 4. A list without data fields gives an empty
  // result.
  for (size_t i = kZCAStepFieldCount; i < list.size(); ++i) names.push_back(list[i].Name);
  return names;
}

// Edits collect in the editor and reach the store only with BP_6; BP_5 drops them. FieldList()
// therefore shows the last saved state after each post.
TEST_F(ZCAStoreTabs, TheEditorRenamesRelabelsAndSavesOrCancels) {
  Page(kZCATabEditor, 3);
  // Field 4 selected; a label change saved keeps the readings.
  Post(kZCATabEditor, "", 3);
  client_->Get(Url(kZCATabEditor) + "?vsZCAFieldID=4", 3);
  Post(kZCATabEditor, "vsZCAFieldID=4&ZCALabel=Compteur&BP_6=1", 3);
  EXPECT_EQ(store_->FieldList()[3].Label, "Compteur");
  EXPECT_EQ(store_->Ring().Count(), 1);
  // The node-name rule drops the accent and turns the blank into "_"; a rename drops the readings.
  Post(kZCATabEditor, "vsZCAFieldID=4&ZCAName=d%E9bit%20total&BP_6=1", 3);
  // %E9 is the single byte for "é" in the ANSI page, so "débit total" loses that letter and
  // becomes "dbit_total".
  EXPECT_EQ(Names(store_->FieldList()), (std::vector<std::string>{"dbit_total", "Level"}));
  EXPECT_EQ(store_->Ring().Count(), 0);
  // A name another field uses is refused; a cancel drops what was changed.
  Post(kZCATabEditor, "vsZCAFieldID=4&ZCAName=level&BP_6=1", 3);
  // Names are compared without regard to case: "level" collides with "Level".
  EXPECT_EQ(Names(store_->FieldList()), (std::vector<std::string>{"dbit_total", "Level"}));
  Post(kZCATabEditor, "vsZCAFieldID=4&ZCAName=Other&ZCALabel=x", 3);
  // Drops the pending name and label; otherwise the saves further down would store them.
  Post(kZCATabEditor, "BP_5=1", 3);
  EXPECT_EQ(Names(store_->FieldList()), (std::vector<std::string>{"dbit_total", "Level"}));
  // A type outside the editor's choices is not taken.
  Post(kZCATabEditor, "vsZCAFieldID=4&ZCAType=7&BP_6=1", 3);
  EXPECT_EQ(store_->FieldList()[3].Type, kZCADouble);
  Post(kZCATabEditor, "vsZCAFieldID=4&ZCAType=5&BP_6=1", 3);
  EXPECT_EQ(store_->FieldList()[3].Type, 5);
}

// The order after each step: adding after 4 gives Energy, F001, Level; DW=4 moves Energy down,
// giving F001, Energy, Level; DUPLIQUER=6 copies Level, making four. ANNULER=4 then deletes F001
// and leaves three.
TEST_F(ZCAStoreTabs, TheEditorGridAddsMovesDuplicatesAndDeletes) {
  client_->Get(Url(kZCATabEditor) + "?vsZCAFieldID=4", 3);
  Post(kZCATabEditor, "vsZCAFieldID=4&BP_4=1", 3);  // add after field 4
  const std::string page = AsRead(client_->Get(Url(kZCATabEditor) + "?vsZCAFieldID=5", 3).Body);
  EXPECT_TRUE(Has(page, "Donnée en édition"));
  EXPECT_TRUE(Has(page, "Paramètres de la donnée: F001"));
  EXPECT_TRUE(Has(page, "Supprimer: F001"));
  EXPECT_TRUE(Has(page, "Editer cette donnée"));
  // A grid action followed as a link (a GET) changes nothing; posted, it does.
  client_->Get(Url(kZCATabEditor) + "?ANNULER=5", 3);
  client_->Post(Url(kZCATabEditor) + "?DW=4", "", 3);
  client_->Post(Url(kZCATabEditor) + "?DUPLIQUER=6", "", 3);
  // Grid actions also wait for a save, so the count is read only after BP_6.
  Post(kZCATabEditor, "BP_6=1", 3);
  EXPECT_EQ(Names(store_->FieldList()).size(), 4u) << ::testing::PrintToString(Names(store_->FieldList()));
  EXPECT_EQ(Names(store_->FieldList())[0], "F001");
  client_->Post(Url(kZCATabEditor) + "?ANNULER=4", "", 3);
  Post(kZCATabEditor, "BP_6=1", 3);
  EXPECT_EQ(Names(store_->FieldList()).size(), 3u);
}

TEST_F(ZCAStoreTabs, TheEditorTakesNothingBelowLevelThree) {
  const TZCAFieldList before = store_->FieldList();
  for (int level : {0, 1, 2}) {
    client_->Get(Url(kZCATabEditor) + "?vsZCAFieldID=4", level);
    // One post combines a rename, a label, an added field and a save, so a single accepted part
    // would show in the list or the readings.
    Post(kZCATabEditor, "vsZCAFieldID=4&ZCAName=Other&ZCALabel=x&BP_4=1&BP_6=1", level);
    client_->Post(Url(kZCATabEditor) + "?ANNULER=4", "BP_6=1", level);
    EXPECT_FALSE(Has(Page(kZCATabEditor, level), "Enregistrer")) << level;
  }
  EXPECT_EQ(store_->FieldList(), before);
  EXPECT_EQ(store_->Ring().Count(), 1);
}

TEST_F(ZCAStoreTabs, TheRecordsPageClearsOnceConfirmedAtLevelThree) {
  // The records page belongs to the store node itself, so its address is the store's path with no
  // page code.
  const std::string records = GetUrlPath(store_);
  const std::string page = AsRead(client_->Get(records, 3).Body);
  // The button asks first, then posts its action to the records page.
  EXPECT_TRUE(Has(page, "Effacer les relevés"));
  EXPECT_TRUE(
      Has(page, "if (confirm('Voulez-vous vraiment supprimer tous les relevés en mémoire ?')==true)"));
  EXPECT_TRUE(Has(page, "'BP_1'")) << page;
  EXPECT_FALSE(Has(AsRead(client_->Get(records, 2).Body), "Effacer les relevés"));
  for (int level : {0, 1, 2}) client_->Post(records, "BP_1=1", level);
  client_->Get(records + "?BP_1=1", 3);
  // One count covers both refusals: posts below level 3, and a GET at level 3 that carries the
  // action in its address.
  EXPECT_EQ(store_->Ring().Count(), 1);
  client_->Post(records, "BP_1=1", 3);
  EXPECT_EQ(store_->Ring().Count(), 0);
}

TEST_F(ZCAStoreTabs, TheEditorBindsSourcesAndEditsTheUnitsItsFlagsAllow) {
  TZCAFieldList list = store_->FieldList();
  list[4].Flags = 0;  // Level: no unit part may change
  // Must be applied before the editor is opened, so that the editor works from the cleared flags.
  store_->ApplyFieldList(list);
  const std::string unit_type = "C_00030001";  // the field unit table's unit-kind selector
  const std::string path = flux_->GetPath();
  struct Case {
    const char* What;
    int Field;
    std::string Body;
    std::string Source;
    uint8_t SourceKind;
    int UnitType;
  } const cases[] = {
      {"a path that names a node", 4, "ZCASource=" + path, path, kZCASourceNodePath, 0},
      {"a path that names none", 4, "ZCASource=nowhere", "", kZCASourceNone, 0},
      {"the unit kind, allowed", 4, unit_type + "=2", "", kZCASourceNone, 2},
      {"the unit kind, not allowed", 5, unit_type + "=2", "", kZCASourceNone, 0},
  };
  // The cases run in order on one store: "nowhere" clears the source bound by the case before it,
  // which is why the third case expects an empty source.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const std::string field = std::to_string(c.Field);
    client_->Get(Url(kZCATabEditor) + "?vsZCAFieldID=" + field, 3);
    Post(kZCATabEditor, "vsZCAFieldID=" + field + "&" + c.Body + "&BP_6=1", 3);
    // Taken after the save, because saving may replace the list the reference points into. Field 4
    // is index 3.
    const TZCAFieldDescriptor& f = store_->FieldList()[c.Field - 1];
    EXPECT_EQ(f.SourcePath, c.Source);
    EXPECT_EQ(f.SourceKind, c.SourceKind);
    EXPECT_EQ(UnpackUnitCode(static_cast<uint32_t>(f.UnitCode)).Type, c.UnitType);
  }
  const std::string page = AsRead(client_->Get(Url(kZCATabEditor) + "?vsZCAFieldID=4", 3).Body);
  EXPECT_TRUE(Has(page, "Source"));
  EXPECT_TRUE(Has(page, "name=\"" + unit_type + "\"")) << page;
  // No unit part has been made common in this test, so the common section is left out.
  EXPECT_FALSE(Has(page, "Paramètres communs"));
}

TEST_F(ZCAStoreTabs, TheCommonUnitGoesToEveryField) {
  store_->SetCommonUnitParts({false, false, true, false});  // the unit key
  const std::string common_key = "C_00080007";              // the common unit's key
  const std::string page = AsRead(client_->Get(Url(kZCATabEditor) + "?vsZCAFieldID=4", 3).Body);
  EXPECT_TRUE(Has(page, "Paramètres communs"));
  EXPECT_TRUE(Has(page, "name=\"C_00080004\""));   // the common unit's family selector
  EXPECT_FALSE(Has(page, "name=\"C_00030004\""));  // and not the field's own
  const int wh = 108;
  // The key is posted with field 4 selected, yet saving must put 108 on field 5 as well.
  Post(kZCATabEditor, "vsZCAFieldID=4&" + common_key + "=" + std::to_string(wh) + "&BP_6=1", 3);
  for (int n : {4, 5})
    EXPECT_EQ(UnpackUnitCode(static_cast<uint32_t>(store_->FieldList()[n - 1].UnitCode)).Key, wh) << n;
  // A field's own unit key is not offered while it is common.
  client_->Get(Url(kZCATabEditor) + "?vsZCAFieldID=4", 3);
  Post(kZCATabEditor, "vsZCAFieldID=4&C_00030007=1&BP_6=1", 3);
  // The posted 1 is ignored and the common 108 stays.
  EXPECT_EQ(UnpackUnitCode(static_cast<uint32_t>(store_->FieldList()[3].UnitCode)).Key, wh);
}

}  // namespace zca_store_tabs_test
