// The configuration node: the settings applied once at the first cycle, the page's SYSTEM and USER tables,
// its edits (taken only with "Enable", only from a user of level 4 posting), its three commands and its
// refusals (a file posted to it, a FILE_ZQ7 value that is no plain file name).
#include "shell/pc/config_page.h"

#include <gtest/gtest.h>

#include <string>

#include "host/settings_file.h"
#include "kernel/buffer.h"
#include "kernel/escaping.h"
#include "kernel/hard.h"
#include "kit/emit.h"
#include "nodes/class_factory.h"
#include "nodes/paths.h"
#include "nodes/properties.h"
#include "nodes/root.h"
#include "nodes/values.h"
#include "nodes/variables.h"
#include "testing/process_state.h"
#include "testing/web_client.h"

namespace {

// Settings kept in a memory image with the settings file's own rules; saves and renames counted.
class TSettingsHard : public THard {
 public:
  void ConfigClear() override { image_.Resize(0, true); }
  // Nothing is written anywhere: the save only counts itself, and since the count is raised before
  // the comparison the answer is true from the first call on.
  bool ConfigSave() override { return ++Saves > 0; }
  std::string ConfigReadStr(const std::string& section, const std::string& key,
                            const std::string& def) override {
    // A read puts the key walk back to its start, as a write and a delete do. Code that walks a
    // section with ConfigNextKey must therefore gather the entries before it reads or changes any
    // of them, or it would meet the first entry again.
    position_ = 0;
    return SettingsRead(image_, section, key, def);
  }
  void ConfigWriteStr(const std::string& section, const std::string& key, const std::string& value) override {
    position_ = 0;
    SettingsWrite(image_, section, key, value);
  }
  void ConfigRewind() override { position_ = 0; }
  bool ConfigNextKey(const std::string& section, std::string& entry, int max_length) override {
    return SettingsNextKey(image_, position_, section, entry, max_length);
  }
  // Answers true for an absent key too, so the result does not tell whether anything was removed.
  bool ConfigDeleteKey(const std::string& section, const std::string& key) override {
    position_ = 0;
    SettingsDelete(image_, section, key);
    return true;
  }
  // No file is touched. The pair is recorded as "old>new" before the answer is given, so an empty
  // Renamed proves that no rename was even asked for.
  bool RenameFile(const std::string& old_name, const std::string& new_name) override {
    Renamed = old_name + ">" + new_name;
    return AllowRename;
  }
  // A raw line, "=" and all, as a hand-edited file holds it.
  void AddLine(const std::string& line) { image_.AppendStr(line + "\r"); }
  std::string Image() const { return std::string(image_.View()); }

  int Saves = 0;
  bool AllowRename = true;
  std::string Renamed;

 private:
  TBuffer image_;
  // Where the next ConfigNextKey resumes in image_; it carries the walk from one call to the next.
  uint32_t position_ = 0;
};

// Each test gets a fresh node tree over in-memory settings. Requests go through client_ to the
// page of config_, and the effect is read back either from the stored settings (User, Settings) or
// from the live nodes setpoint_ and name_. The two differ until settings are applied or generated,
// so a test must look at the right side.
class ConfigPage : public ::testing::Test {
 protected:
  // A hardware node sets the monitor switch, a system node the local-time rule: they come back after the
  // test.
  TKeptProcessState kept_;
  void SetUp() override {
    // The settings store must exist before the tree, whose configuration node works on it, and it
    // must be this class, because Settings() casts to it unchecked.
    THard::Create<TSettingsHard>();
    root_ = CreateNodRoot();
    TNod* plant = TNod::Create(ClassTNodFolder, "Plant", root_);
    setpoint_ = TNod::Create(ClassTNodVarLong, "Setpoint", plant);
    name_ = TNod::Create(ClassTNodVarString, "Name", plant);
    root_->DeclareNamedChild(2, NodClassById(80), 0xB7, "System");
    config_ = dynamic_cast<TNodConfig*>(FindByPath(root_, ":System.Config"));
    // When this fails, SetUp ends here but TearDown still runs; client_ is then still null, which
    // its reset accepts.
    ASSERT_NE(config_, nullptr);
    // Only the start stage runs here. The run stage, which applies the settings, is left to the
    // tests so that they can fill the store first.
    root_->RunStage(kNodStageStart);
    client_ = std::make_unique<webtest::TWebClient>(root_);
  }
  void TearDown() override {
    // Torn down in reverse order of creation: the client holds the root, and the nodes may use the
    // settings store until they are gone.
    client_.reset();
    root_->Destroy();
    Hard()->Destroy();
  }
  TSettingsHard& Settings() { return *static_cast<TSettingsHard*>(Hard()); }
  // The query is appended as it is, so callers bring their own "?".
  std::string Url(const std::string& query = "") const { return GetUrlPath(config_) + query; }
  std::string Get(int level = 4) { return client_->Get(Url(), level).Body; }
  std::string Post(const std::string& body, int level = 4, const std::string& query = "") {
    return client_->Post(Url(query), body, level).Body;
  }
  // One form field, to be joined to others with "&". The value is escaped so that a quote, colon
  // or slash in it arrives intact. Both tables count rows from 0 and are told apart by the column:
  // row 0 with kConfigColValue is a SYSTEM setting, row 0 with kConfigColUserValue the first USER
  // pair.
  static std::string Field(int row, int column, const std::string& value) {
    return MakeControlName(row, column) + "=" + Escape(value, kEscapeUrlQuery);
  }
  std::string User(const std::string& key) { return Settings().ConfigReadStr("USER", key, "<none>"); }

  TNodRoot* root_ = nullptr;
  TNod* setpoint_ = nullptr;
  TNod* name_ = nullptr;
  TNodConfig* config_ = nullptr;
  std::unique_ptr<webtest::TWebClient> client_;
};

TEST(ConfigEntries, SplitAtTheFirstEqualsAndStopAtTheSecond) {
  EXPECT_EQ(SplitConfigEntry(":A.B=12"), std::make_pair(std::string(":A.B"), std::string("12")));
  EXPECT_EQ(SplitConfigEntry(":A.B=x=y"), std::make_pair(std::string(":A.B"), std::string("x")));
  EXPECT_EQ(SplitConfigEntry(":A.B"), std::make_pair(std::string(":A.B"), std::string()));
  for (const char* bad : {"", "../Structure.ZQ7", "dir/Plant.ZQ7", "dir\\Plant.ZQ7", "..", "c:Plant.ZQ7"})
    EXPECT_FALSE(IsPlainSettingsFileName(bad)) << bad;
  EXPECT_TRUE(IsPlainSettingsFileName("Plant.ZQ7"));
}

TEST_F(ConfigPage, TheFirstCycleAppliesTheUserPairsOnce) {
  // Added as a raw line to get the second "=" into the store. The next line names no node; it must
  // be passed over without stopping the pairs after it.
  Settings().AddLine("USER.:Plant.Setpoint=21=ignored");
  Settings().AddLine("USER.:Plant.Missing=5");
  Settings().AddLine("USER.:Plant.Name=north");
  Settings().AddLine("SYSTEM.LABEL=North plant");
  config_->RunStage(kNodStageRun);
  // The space in the stored label comes out as an underscore in the node.
  EXPECT_EQ(GetAsText(*FindByPath(root_, ":System.Label")), "North_plant");
  EXPECT_TRUE(config_->Applied());
  EXPECT_EQ(GetAsLong(*setpoint_), 21);  // applied up to the second "="
  EXPECT_EQ(GetAsText(*name_), "north");
  // A value unlike the stored 21: if the second cycle applied the settings again, 3 would be
  // overwritten.
  SetAsLong(*setpoint_, 3);
  config_->RunStage(kNodStageRun);
  EXPECT_EQ(GetAsLong(*setpoint_), 3);
}

TEST_F(ConfigPage, EditsCountOnlyWithEnableFromALevelFourPost) {
  // SYSTEM row 0 is IDENTITY. The quotes in its value are dropped on the way in, so Site "A" is
  // stored as Site A. The same string serves the refused requests and the accepted one, so only
  // the button, level or method differs.
  const std::string edits = Field(0, kConfigColEnabled, "1") + "&" + Field(0, kConfigColValue, "Site \"A\"") +
                            "&" + Field(0, kConfigColPath, ":Plant.Setpoint") + "&" +
                            Field(0, kConfigColUserValue, "17");
  Post(edits);  // no "Enable" button: nothing
  EXPECT_EQ(Settings().ConfigReadStr("SYSTEM", "IDENTITY", "<none>"), "<none>");
  EXPECT_EQ(User(":Plant.Setpoint"), "<none>");
  Post(edits + "&BP_12=1", 3);  // a level-3 user: nothing
  EXPECT_EQ(User(":Plant.Setpoint"), "<none>");
  client_->Get(Url("?" + edits + "&BP_12=1"), 4);  // a GET: nothing
  EXPECT_EQ(User(":Plant.Setpoint"), "<none>");

  // Taken just before the accepted post, so that the comparison below measures this post alone.
  const int saves = Settings().Saves;
  Post(edits + "&BP_12=1");
  EXPECT_EQ(Settings().ConfigReadStr("SYSTEM", "IDENTITY", "<none>"), "Site A");
  EXPECT_EQ(User(":Plant.Setpoint"), "17");
  EXPECT_GT(Settings().Saves, saves);

  // A path without ":" is ignored with its value; an unchecked box deletes the key.
  Post(Field(1, kConfigColPath, "Plant.Name") + "&" + Field(1, kConfigColUserValue, "x") + "&" +
       Field(0, kConfigColEnabled, "0") + "&BP_12=1");
  EXPECT_EQ(User("Plant.Name"), "<none>");
  EXPECT_EQ(Settings().ConfigReadStr("SYSTEM", "IDENTITY", "<none>"), "<none>");
}

TEST_F(ConfigPage, TheApplicationFileMustBeAPlainFileName) {
  for (const char* bad : {"../etc/passwd", "sub/Plant.ZQ7", ".."}) {
    std::string page =
        Post(Field(3, kConfigColEnabled, "1") + "&" + Field(3, kConfigColValue, bad) + "&BP_12=1");
    // SYSTEM row 3 is FILE_ZQ7; a refused name leaves the key absent, not empty.
    EXPECT_EQ(Settings().ConfigReadStr("SYSTEM", "FILE_ZQ7", "<none>"), "<none>") << bad;
  }
  // A stored one is not renamed at apply; a plain name of another extension is.
  Settings().AddLine("SYSTEM.FILE_ZQ7=../Plant.txt");
  // The bad name was put straight into the store, past the page's check, so applying has to check
  // it again.
  config_->ApplySettings();
  EXPECT_EQ(Settings().Renamed, "");
  Settings().ConfigWriteStr("SYSTEM", "FILE_ZQ7", "Plant.txt");
  config_->ApplySettings();
  EXPECT_EQ(Settings().Renamed, "Plant.txt>Plant.ZQ7");
  // The setting follows the rename, so it names the file under its new extension.
  EXPECT_EQ(Settings().ConfigReadStr("SYSTEM", "FILE_ZQ7", ""), "Plant.ZQ7");
  // An empty one becomes the default.
  Settings().ConfigWriteStr("SYSTEM", "FILE_ZQ7", "");
  config_->ApplySettings();
  EXPECT_EQ(Settings().ConfigReadStr("SYSTEM", "FILE_ZQ7", ""), "Structure.ZQ7");
}

TEST_F(ConfigPage, CommandsApplyDeleteOnlyTheUserSectionAndGenerate) {
  Settings().ConfigWriteStr("SYSTEM", "LABEL", "Plant_1");
  Settings().ConfigWriteStr("USER", ":Plant.Setpoint", "40");
  Settings().ConfigWriteStr("USER", ":Plant.Name", "south");
  client_->Get(Url("?ValConf=26"), 4);  // a GET acts not
  // 0 is the value of a variable nobody has set yet, so the stored 40 has not reached it.
  EXPECT_EQ(GetAsLong(*setpoint_), 0);
  Post("", 3, "?ValConf=26");  // nor a level-3 user
  EXPECT_EQ(GetAsLong(*setpoint_), 0);
  Post("", 4, "?ValConf=26");
  EXPECT_EQ(GetAsLong(*setpoint_), 40);

  // The live value now differs from the stored 40, which shows the direction of command 28: from
  // the nodes into the USER section, the reverse of 26.
  SetAsLong(*setpoint_, 41);
  Post("", 4, "?ValConf=28");
  EXPECT_EQ(User(":Plant.Setpoint"), "41");
  EXPECT_EQ(User(":Plant.Name"), "south");

  Post("", 4, "?ValConf=27");
  EXPECT_EQ(User(":Plant.Setpoint"), "<none>");
  EXPECT_EQ(User(":Plant.Name"), "<none>");
  EXPECT_EQ(Settings().ConfigReadStr("SYSTEM", "LABEL", ""), "Plant_1");  // the SYSTEM section stays
}

TEST_F(ConfigPage, KillDeletesOneUserKeyOnAPost) {
  Settings().ConfigWriteStr("USER", ":Plant.Setpoint", "40");
  client_->Get(Url("?KILL=" + Escape(":Plant.Setpoint", kEscapeUrlQuery)), 4);
  EXPECT_EQ(User(":Plant.Setpoint"), "40");
  Post("", 4, "?KILL=" + Escape(":Plant.Setpoint", kEscapeUrlQuery));
  EXPECT_EQ(User(":Plant.Setpoint"), "<none>");
}

// Pages and rows count from 0, five USER entries to a page: Setpoint0 to Setpoint4 fill page 0 and
// Name is row 5 on page 1. Row numbers run on across pages, so the empty row for a new entry is 6.
TEST_F(ConfigPage, TheTablesShowKeysMissingPathsAndPageByFive) {
  Settings().ConfigWriteStr("SYSTEM", "HTTP_PORT", "8088");
  Settings().ConfigWriteStr("SYSTEM", "IP_ADD", "hs");  // shown as absent
  for (int i = 0; i < 5; ++i) Settings().ConfigWriteStr("USER", ":Plant.Setpoint" + std::to_string(i), "1");
  Settings().ConfigWriteStr("USER", ":Plant.Name", "x");
  std::string page = Get();
  EXPECT_NE(page.find("HTTP_PORT"), std::string::npos);
  EXPECT_NE(page.find("value=\"8088\""), std::string::npos) << page;
  EXPECT_EQ(page.find("value=\"hs\""), std::string::npos);
  EXPECT_NE(page.find(":Plant.Setpoint4"), std::string::npos);
  EXPECT_EQ(page.find(":Plant.Name"), std::string::npos);      // the sixth is on the second page
  // The tree has Setpoint but no Setpoint0 to Setpoint4, so these rows carry the mark.
  EXPECT_NE(page.find(LibFileUrl(22008)), std::string::npos);  // a path naming no node
  std::string second = client_->Get(Url("?PAGE=1"), 4).Body;
  EXPECT_NE(second.find(":Plant.Name"), std::string::npos) << second;
  EXPECT_NE(second.find(MakeControlName(6, kConfigColPath)), std::string::npos);  // the new row, number 7
}

TEST_F(ConfigPage, AThousandEntriesOfferNoNewRow) {
  for (int i = 0; i < kConfigMaxUserEntries; ++i) Settings().AddLine("USER.:K" + std::to_string(i) + "=1");
  // With five rows a page, page 199 holds rows 995 to 999, the end of a full table. A new row
  // would be number 1000 and must be missing; once K999 is deleted, row 999 is free and is offered
  // again.
  std::string last = client_->Get(Url("?PAGE=199"), 4).Body;
  EXPECT_NE(last.find(":K999"), std::string::npos);
  EXPECT_EQ(last.find(MakeControlName(kConfigMaxUserEntries, kConfigColPath)), std::string::npos);
  Settings().ConfigDeleteKey("USER", ":K999");
  last = client_->Get(Url("?PAGE=199"), 4).Body;
  EXPECT_NE(last.find(MakeControlName(kConfigMaxUserEntries - 1, kConfigColPath)), std::string::npos);
}

TEST_F(ConfigPage, AFilePostedToThePageIsRefused) {
  const std::string body =
      "--b\r\nContent-Disposition: form-data; name=\"UpLoad\"; filename=\"Plant.ZQ7\"\r\n"
      "Content-Type: application/octet-stream\r\n\r\ncontent\r\n--b\r\nContent-Disposition: form-data; "
      "name=\"BP_6\"\r\n\r\nRecord\r\n--b--\r\n";
  // Sent as raw text to control the multipart header. Content-Length is taken from the body, and
  // the boundary "b" must match the "--b" lines in it.
  webtest::TAnswer answer =
      client_->Exchange("POST " + Url() +
                        " HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=b\r\n"
                        "Content-Length: " +
                        std::to_string(body.size()) + "\r\n" + webtest::TWebClient::Auth(4) + "\r\n" + body);
  EXPECT_NE(answer.Body.find("refus"), std::string::npos) << answer.Body;
  // The uploaded bytes must not have ended up in the settings either.
  EXPECT_EQ(Settings().Image().find("content"), std::string::npos);
  // The upload page itself is the form only.
  std::string form = client_->Get(GetUrlPath(config_) + "-17", 4).Body;
  EXPECT_NE(form.find("multipart/form-data"), std::string::npos);
}

}  // namespace
