// The key box node in a running tree: its settings, the stored key file across a restart, the pending
// imports, decimal display, the zones its keys leave, the DORIX badge commands and the users' key lists,
// and its pages served over HTTP with the rights and the locked box.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kernel/buffer.h"
#include "kernel/texts.h"
#include "kernel/zod.h"
#include "kit/page_kit.h"
#include "net/dorix/server.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "services/access/key_folder.h"
#include "services/access/key_hooks.h"
#include "services/access/key_pages.h"
#include "services/users/user_hooks.h"
#include "testing/resources.h"
#include "testing/web_client.h"
#include "tree/attributes/alarm_zones.h"
#include "tree/attributes/attribute_folders.h"
#include "tree/process/process_root.h"

namespace keyfolder_test {

// Each test gets its own tree with a key box node in it. The helpers all work through node_, a
// plain pointer into that tree, so a test that reloads or drops the tree must fetch node_ again
// before it calls Box(), Key() or a page helper.
class KeyFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    language_ = CurrentLanguage();
    // Set before the tree is built because page tests compare French texts byte for byte, such as
    // the label "Cl\xe9 2".
    SetLanguage(kLangFrench);
    rig_ = std::make_unique<TResourceRig>();
    rig_->AddAttributeFolders();
    rig_->Root().SetReadLevel(0);
    // Lets the tree run before the node is looked up; a missing node ends the setup here instead
    // of crashing the helpers later.
    rig_->RunMs(20);
    node_ = KeyBoxNode();
    ASSERT_NE(node_, nullptr);
    ASSERT_EQ(static_cast<TNod*>(node_), rig_->Process().ChildById(kProcessEKey));
  }
  // The client was built on the rig's root, so it goes first, and the language comes back once the
  // tree is gone. Resetting an already empty rig_ does nothing, which lets a test drop the tree
  // itself.
  void TearDown() override {
    client_.reset();
    rig_.reset();
    SetLanguage(language_);
  }
  TEKeyBox& Box() { return *node_->Box(); }
  // An unknown code comes back as null, so tests use this both to fetch a key and to show that it
  // is absent.
  TEKeyRec* Key(const std::string& code) { return Box().GetKey(Box().FindKey(code, false, 0)); }
  // The status is written straight into the record after AddKey, so no page or command rule on
  // status changes applies. Null is passed on when the box refuses the key.
  TEKeyRec* Add(const std::string& code, uint8_t status = kKeyEnabled, uint8_t kind = kKeyKindWiegand) {
    TEKeyRec* key = Box().AddKey(code, kind, true);
    if (key != nullptr) key->KeyStatus = status;
    return key;
  }
  // Goes in as text, the way a typed setting does, so the node's range limits apply. The id must
  // be that of an existing child, as the result is dereferenced unchecked.
  void SetProperty(int32_t id, const std::string& text) { SetAsText(*node_->ChildById(id), text); }
  // Made on first use, so tests without pages need no client. It keeps the root it was given, so
  // it must not be used after the tree is replaced.
  webtest::TWebClient& Client() {
    if (!client_) client_ = std::make_unique<webtest::TWebClient>(&rig_->Root());
    return *client_;
  }
  // Page code and query are appended to the node's path: code 9 with "?ID=2" ends in "-9?ID=2".
  // The query must bring its own question mark.
  std::string Url(int32_t code, const std::string& query = "") {
    return GetUrlPath(node_) + "-" + std::to_string(code) + query;
  }
  webtest::TAnswer Get(int32_t code, const std::string& query = "", int level = 3) {
    return Client().Get(Url(code, query), level);
  }
  webtest::TAnswer Post(int32_t code, const std::string& query, const std::string& body, int level = 3) {
    return Client().Post(Url(code, query), body, level);
  }
  // The value is not form-encoded here. Callers write it encoded, so "Front+door" arrives as
  // "Front door".
  static std::string Field(int32_t field, const std::string& value) {
    return MakeControlName(kKeyFieldGroup, field) + "=" + value;
  }

  std::unique_ptr<TResourceRig> rig_;
  std::unique_ptr<webtest::TWebClient> client_;
  TNodEKeyFolder* node_ = nullptr;
  int language_ = 0;
};

}  // namespace keyfolder_test

using keyfolder_test::KeyFolder;

TEST_F(KeyFolder, TheOneNodeIsGlobalWhileItLivesAndItsHooksGoWithIt) {
  EXPECT_TRUE(DorixKeyBoxHooks.ServeBadge.Holds(&ServeBadgeCommand));
  EXPECT_TRUE(ZoneKeyBoxHooks.LeaveZone);
  EXPECT_EQ(node_->GetChildName(kEKeyExport), "KeyExport");
  EXPECT_EQ(Box().Capacity(), TEKeyBox::kCapacity);
  // Destroying the tree must unhook the node: a hook left set would lead callers to a box that no
  // longer exists.
  rig_.reset();
  EXPECT_EQ(KeyBoxNode(), nullptr);
  EXPECT_FALSE(DorixKeyBoxHooks.ServeBadge);
  EXPECT_FALSE(KeyBoxImportHook);
  EXPECT_FALSE(ZoneKeyBoxHooks.LeaveZone);
  std::string answer;
  // The function is called directly since its hook is now empty; without a box it must still
  // answer with an access refusal.
  EXPECT_EQ(ServeBadgeCommand("BDG?", "BDG?\t#0\t1", answer), dorix::kAnswerAcces);
}

TEST_F(KeyFolder, SettingsAreBroughtIntoTheirRangesAndKeySizeRemarksDuplicates) {
  // Out-of-range input is moved to the nearest limit rather than refused: 7 becomes 4, -3 becomes
  // 0 and 20 becomes 12, while 5 is in range and stays.
  struct {
    int32_t Id;
    const char* Typed;
    int Stored;
  } cases[] = {
      {kEKeySize, "7", 4}, {kEKeySize, "-3", 0}, {kEKeyConvSiteLen, "20", 12}, {kEKeyConvCodeFChar, "5", 5}};
  for (const auto& c : cases) {
    SetProperty(c.Id, c.Typed);
    EXPECT_EQ(GetChildSmall(*node_, c.Id), c.Stored) << c.Id << " " << c.Typed;
  }
  // The table above left the key size at 0, so it is put back to 4 first. The two codes share
  // their last four characters, AB34, and differ in the eight before.
  SetProperty(kEKeySize, "4");
  TEKeyRec* a = Add("11112222AB34");
  TEKeyRec* b = Add("33334444AB34");
  Box().CheckDuplicates();
  EXPECT_EQ(a->Duplicate + b->Duplicate, 0);
  // No call to CheckDuplicates follows: changing the setting must by itself mark both keys again.
  SetProperty(kEKeySize, "0");
  EXPECT_EQ(a->Duplicate, 1);
  EXPECT_EQ(b->Duplicate, 1);
  EXPECT_TRUE(Box().DuplicatesPresent());
}

TEST_F(KeyFolder, CodesAreShownAndTypedInDecimal) {
  EXPECT_EQ(node_->CodeToDisplay("0A0001F4", true), "0A0001F4") << "hexadecimal by default";
  // Positions count from 1. In 0A0001F4 the site is two characters from the first, 0A = 10, and
  // the code is four from the fifth, 01F4 = 500, which gives "10-500".
  SetProperty(kEKeyCodeAsDec, "1");
  SetProperty(kEKeyConvSiteFChar, "1");
  SetProperty(kEKeyConvSiteLen, "2");
  SetProperty(kEKeyConvCodeFChar, "5");
  SetProperty(kEKeyConvCodeLen, "4");
  // What cannot be converted is shown as it is: G is no hexadecimal digit, and the last code has
  // 17 digits, one more than 64 bits hold.
  struct {
    const char* Code;
    bool Marker;
    const char* Shown;
  } shown[] = {{"0A0001F4", false, "10-500"},
               {"0A0001F4", true, "(D)10-500"},
               {"0A0001G4", false, "0A0001G4"},
               {"0123456789ABCDEF0", false, "0123456789ABCDEF0"}};
  for (const auto& c : shown) EXPECT_EQ(node_->CodeToDisplay(c.Code, c.Marker), c.Shown) << c.Code;
  // Typing builds the code from the two parts alone: 10 gives 0A and 500 gives 01F4, so 0A01F4
  // lacks the two middle characters that the decimal form does not show. The marker is accepted in
  // either case, and text that is not decimal, like 12AB, is taken as the code itself.
  struct {
    const char* Typed;
    const char* Code;
  } typed[] = {{"10-500", "0A01F4"}, {"(d)10-500", "0A01F4"}, {"1234", "D2"}, {"12AB", "12AB"}};
  for (const auto& c : typed) EXPECT_EQ(node_->CodeFromDisplay(c.Typed), c.Code) << c.Typed;
}

TEST_F(KeyFolder, ARestartKeepsTheKeysButNotTheObsoleteOnes) {
  // Each PIN equals the key's number, so the export can be searched for "10" and the reloaded K10
  // checked against it.
  for (int i = 1; i <= 10; ++i) Add("K" + std::to_string(i))->KeyPIN.Set(std::to_string(i));
  Add("OLD", kKeyObsolete);
  // Eleven keys less K3 and the obsolete one leave nine. The deletion also opens a gap in the
  // numbers, so a highest number of 9 after the reload proves the renumbering.
  Box().DeleteKey(Box().FindKey("K3", false, 0));
  SetProperty(kEKeySize, "2");
  // The confirmation codes go into the application file only.
  TZODValue value;
  ASSERT_TRUE(node_->GetChildValue(kEKeyExport, value));
  ASSERT_NE(ValueAsBuffer(value), nullptr);
  EXPECT_NE(ValueAsBuffer(value)->View().find("[K10]\t"), std::string_view::npos);
  EXPECT_NE(ValueAsBuffer(value)->View().find("\tdkcaz\t\t\r\n"), std::string_view::npos);
  // The same row is searched with its PIN filled in; the export read while the tree is not saving
  // must leave that field empty.
  EXPECT_EQ(ValueAsBuffer(value)->View().find("\tdkcaz\t10\t"), std::string_view::npos);
  TZOD stream;
  rig_->Root().Saving = true;  // as SaveConfiguration marks the tree
  // The result is held back so that the flag is cleared before the assertion, which would leave
  // the test at once on a failed save.
  const bool saved = rig_->Save(stream);
  rig_->Root().Saving = false;
  ASSERT_TRUE(saved);
  ASSERT_TRUE(rig_->Reload(stream));
  rig_->RunMs(20);
  // The reload replaced the tree, so the old pointer is dead and Box() and Key() need the new
  // node.
  node_ = KeyBoxNode();
  ASSERT_NE(node_, nullptr);
  EXPECT_EQ(Box().Count(), 9u);
  EXPECT_EQ(Box().Highest(), 9u) << "the keys are renumbered in the order they were stored";
  EXPECT_EQ(Key("OLD"), nullptr);
  ASSERT_NE(Key("K10"), nullptr);
  EXPECT_EQ(Key("K10")->KeyPIN.View(), "10") << "the stored form keeps the confirmation codes";
  EXPECT_EQ(node_->KeySize(), 2);
}

TEST_F(KeyFolder, TheStoredKeyFileIsWrittenInWhateverStateTheSaveFindsTheNode) {
  Add("K1");
  node_->RunStage(kNodStageStop);
  // Guards the test itself: if the node were still running, the export below would prove nothing
  // about a stopped one.
  ASSERT_NE(node_->State(), kNodStateRunning);
  TZODValue value;
  ASSERT_TRUE(node_->GetChildValue(kEKeyExport, value));
  ASSERT_NE(ValueAsBuffer(value), nullptr);
  EXPECT_NE(ValueAsBuffer(value)->View().find("[K1]\t"), std::string_view::npos);
}

TEST_F(KeyFolder, PendingKeyListsAreImportedAHundredLinesACycleOneAfterTheOther) {
  // The prefix keeps the codes of the two lists apart, so the key count grows by one for each
  // finished line. The last line has no line end on purpose.
  auto list = [](char prefix, int lines) {
    auto b = std::make_unique<TBuffer>();
    for (int i = 0; i < lines; ++i)
      b->AppendStr("[" + std::string(1, prefix) + std::to_string(i) + "]\tL\t\r\n");
    b->AppendStr("[UNFINISHED]\tL");
    return b;
  };
  auto first = list('A', 150);
  auto second = list('B', 50);
  ASSERT_TRUE(node_->QueueImport(nullptr, first.get(), false, false));
  ASSERT_TRUE(node_->QueueImport(nullptr, second.get(), false, false));
  // The contents are taken out but the buffer object stays with its caller, who still frees it.
  EXPECT_EQ(first->Size(), 0u) << "the caller keeps an empty buffer";
  EXPECT_FALSE(node_->QueueImport(nullptr, nullptr, false, false));
  std::vector<uint32_t> counts;
  for (int i = 0; i < 4; ++i) {
    rig_->RunMs(10);
    counts.push_back(Box().Count());
  }
  // The first cycle reads 100 lines of the first list and the second its other 50, without
  // starting on the next list. The third reads the 50 lines of the second list, and the fourth
  // finds nothing to do.
  EXPECT_EQ(counts, (std::vector<uint32_t>{100, 150, 200, 200}));
  EXPECT_EQ(node_->PendingImportCount(), 0u);
  EXPECT_EQ(Key("UNFINISHED"), nullptr) << "a received text's unfinished last line is dropped";
}

TEST_F(KeyFolder, KeysLeaveAZoneThatGoesOrCancelsItsKeys) {
  rig_->Root().NextSerial = 1000;  // as after a load: new nodes are numbered
  TNodFolderAttribZone* folder = ZoneFolder();
  ASSERT_NE(folder, nullptr);
  TNodAttribZone* hall = folder->CreateZone();
  TNodAttribZone* door = folder->CreateZone();
  TEKeyRec* a = Add("A1");
  TEKeyRec* b = Add("B2");
  node_->SetKeyZone(a, static_cast<uint32_t>(hall->Serial()), kPassagePBIn, 0);
  node_->SetKeyZone(b, static_cast<uint32_t>(door->Serial()), kPassagePBIn, 0);
  // Given a non-zero value so that the reset to 0 below can be seen.
  a->LastUseTime = b->LastUseTime = 5;
  EXPECT_EQ(Box().CountInZone(), 2u);
  // Switching this on empties the zone at once, and just this one: the key in the other zone stays
  // where it is.
  SetAsBoolean(*hall->ChildById(kZoneCancelKey), true);
  EXPECT_EQ(a->ZoneSerial, 0u);
  EXPECT_EQ(a->PassageKind, kPassagePBCancel);
  EXPECT_EQ(a->LastUseTime, 0);
  EXPECT_EQ(b->ZoneSerial, static_cast<uint32_t>(door->Serial()));
  // Destroying a zone must take its keys out too, or they would keep the serial of a node that is
  // gone.
  door->Destroy();
  EXPECT_EQ(b->ZoneSerial, 0u);
  EXPECT_EQ(Box().CountInZone(), 0u);
  // Both peer bits that are asked for come back set.
  EXPECT_EQ(node_->PendingPeers(0x3), 0x3) << "a zone event is pending for every peer";
}

TEST_F(KeyFolder, TheZonePageOffersToCancelKeysWhileTheKeyBoxIsInUse) {
  TNodAttribZone* hall = ZoneFolder()->CreateZone();
  const std::string url = GetUrlPath(hall);
  EXPECT_EQ(Client().Get(url, 3).Body.find("CancelKey"), std::string::npos);
  // The node's own value tells whether the key box is in use. The same address is fetched before
  // and after, so this switch alone accounts for the difference.
  SetAsBoolean(*node_, true);
  EXPECT_NE(Client().Get(url, 3).Body.find("CancelKey"), std::string::npos);
}

TEST_F(KeyFolder, ZoneEventsGoToPeersAndComeBackFromThem) {
  rig_->Root().NextSerial = 1000;
  TNodAttribZone* hall = ZoneFolder()->CreateZone();
  TEKeyRec* a = Add("A1");
  node_->SetKeyZone(a, static_cast<uint32_t>(hall->Serial()), kPassagePBIn, 0);
  TBuffer text, acks;
  ASSERT_TRUE(node_->ExportPendingZoneEvents(nullptr, &text, 1, &acks));
  EXPECT_EQ(text.View().substr(0, 8), "A1\tPBIn\t");
  EXPECT_NE(text.View().find("\t" + hall->GetName() + "\t\t\r"), std::string_view::npos);
  EXPECT_EQ(acks.Size(), 8u);
  // Clears the mark for all sixteen peer bits, so the next export has nothing to write and returns
  // false.
  node_->ClearPendingPeers(0xFFFF);
  TBuffer none;
  EXPECT_FALSE(node_->ExportPendingZoneEvents(nullptr, &none, 1, nullptr));
  // A newer event from a peer moves the key; an older one changes nothing.
  auto events = std::make_unique<TBuffer>();
  // Both events name A1. The first, dated 2030, has an empty zone name and takes the key out; the
  // second, dated 2001, names the hall and would put the key back if its age were not compared.
  events->AppendStr("A1\tPBOut\t20300101000000\t\t\t\t\rA1\tStd\t20010101000000\t\t" + hall->GetName() +
                    "\t\t\r");
  // The last argument marks the text as zone events; the key lists above are queued with false.
  ASSERT_TRUE(node_->QueueImport(nullptr, events.get(), false, true));
  rig_->RunMs(20);
  EXPECT_EQ(a->ZoneSerial, 0u);
  EXPECT_EQ(a->PassageKind, kPassagePBOut);
}

TEST_F(KeyFolder, DorixBadgeCommandsReadAndWriteKeysWithoutTheirCodes) {
  std::string a;
  EXPECT_EQ(
      DorixKeyBoxHooks.ServeBadge("BDG+!", "BDG+!\tab 12\tHall\x01\t1-3;7;\tWiegand\tdkCaz\t\t\t3\t2", a),
      dorix::kAnswerOk);
  TEKeyRec* key = Key("AB12");
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->Label.View(), "Hall");
  EXPECT_EQ(key->KeyUseLimit, 3u);
  EXPECT_EQ(key->KeyStatus, kKeyEnabled);
  key->KeyPIN.Set("5555");
  a.clear();
  EXPECT_EQ(DorixKeyBoxHooks.ServeBadge("BDG+?", "BDG+?\tAB12\t1", a), 0);
  // The whole answer is compared, so the PIN 5555 set just before cannot appear in it anywhere.
  EXPECT_EQ(a, "BDG+=\tAB12\tHall\t1-3;7;\tWiegand\tdkCaz\t0\t0\t3\tEnabled\t");
  a.clear();
  EXPECT_EQ(DorixKeyBoxHooks.ServeBadge("BDG?", "BDG?\t#0\t2", a), 0);
  // The short form gives the groups as a bit mask: groups 1, 2, 3 and 7 are 2 + 4 + 8 + 128 = 142,
  // or 8E in hexadecimal.
  EXPECT_EQ(a, "BDG=\tAB12\tHall\t0000008E\tWiegand\t");
  // Status 2 on a key at its use limit keeps the old status.
  key->KeyUseCount = 3;
  key->KeyStatus = kKeyDisabled;
  DorixKeyBoxHooks.ServeBadge("BDG+!", "BDG+!\tAB12\t\t\t\t\t\t\t\t2", a);
  EXPECT_EQ(key->KeyStatus, kKeyDisabled);
  a.clear();
  EXPECT_EQ(DorixKeyBoxHooks.ServeBadge("BDG?", "BDG?\tNOPE", a), dorix::kAnswerAcces);
  // A label made of the single byte 7F is the request to delete the key.
  EXPECT_EQ(DorixKeyBoxHooks.ServeBadge("BDG!", "BDG!\tAB12\t\x7f", a), dorix::kAnswerOk);
  EXPECT_EQ(Key("AB12"), nullptr);
  Add("X1");
  // The word stands where a key code would and empties the whole box; X1 was added so that there
  // is something to remove.
  EXPECT_EQ(DorixKeyBoxHooks.ServeBadge("BDG!", "BDG!\t#CLEAR_ALL#", a), dorix::kAnswerOk);
  EXPECT_EQ(Box().Count(), 0u);
}

TEST_F(KeyFolder, UsersHandTheirStoredKeyListsToTheBox) {
  TBuffer empty;
  // An empty list counts as handed over, so a user without stored keys is no failure.
  EXPECT_TRUE(KeyBoxImportHook(empty));
  TBuffer list;
  // Two header bytes, 1 and 0, then one record of zeros: this list is refused as a whole and
  // leaves no key behind.
  const uint8_t version1[] = {1, 0};
  list.Append(version1, 2);
  list.AppendFill(0, kKeyRecordBytes);
  EXPECT_FALSE(KeyBoxImportHook(list));
  EXPECT_EQ(Box().Count(), 0u);
}

// ---- the pages

TEST_F(KeyFolder, TheFramesetTitleCountsTheKeysAndAjouterMakesTheSameNewKeyUntilItsCodeIsTyped) {
  Add("K1");
  std::string frames = Get(0).Body;
  EXPECT_NE(frames.find("name=\"FrEKeyMain\""), std::string::npos);
  EXPECT_NE(frames.find("name=\"FrEKeySlide\""), std::string::npos);
  EXPECT_NE(Get(1).Body.find("(1/50000)"), std::string::npos);
  Post(1, "", "BP_13=1");
  // A new key carries the code "?" until a real one is typed, and is found under it.
  TEKeyRec* fresh = Key("?");
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->KeyStatus, kKeyNew);
  EXPECT_EQ(fresh->Label.Str(), "Cl\xe9 2");
  // Changed by hand so that the second press shows it sets the waiting key up afresh, label
  // included, instead of adding a third one.
  fresh->Label.Set("Renamed");
  Post(1, "", "BP_13=1");
  EXPECT_EQ(Box().Count(), 2u) << "the key whose code is still \"?\" comes again";
  EXPECT_EQ(fresh->Label.Str(), "Cl\xe9 2");
  // The plus sign is a space in form encoding, so "ab c-1" is sent, which loses the space, is
  // raised to capitals and keeps its dash.
  Post(9, "?ID=2", Field(kKeyFieldCode, "ab+c-1") + "&BP_12=1");
  EXPECT_EQ(fresh->Code.View(), "ABC-1");
  Post(9, "?ID=2", Field(kKeyFieldCode, "+%09+"));
  EXPECT_EQ(fresh->Code.View(), "ABC-1") << "a code that sanitises to nothing is refused";
  std::string page = Get(9, "?ID=2").Body;
  EXPECT_NE(page.find("(2/50000)"), std::string::npos);
  EXPECT_NE(page.find("value=\"ABC-1\""), std::string::npos);
}

TEST_F(KeyFolder, TheKeyPageEditsTheKeyAndNeverShowsItsConfirmationCode) {
  TEKeyRec* key = Add("C0DE");
  key->KeyPIN.Set("8642");
  key->KeyUseCount = 5;
  const std::string id = "?ID=" + std::to_string(key->Number);
  std::string page = Get(9, id).Body;
  EXPECT_EQ(page.find("8642"), std::string::npos);
  EXPECT_NE(page.find("type=\"password\""), std::string::npos);
  // The quoted frame name is in the page just when its script reloads the side tree, which makes
  // it the sign to search for.
  const std::string reloads_side = "'FrEKeySlide'";
  EXPECT_EQ(page.find(reloads_side), std::string::npos);
  // The page does not show the PIN, so a form sent with that field untouched posts it empty. That
  // must not erase the PIN, which is why clearing has a field of its own.
  page = Post(9, id, Field(kKeyFieldPIN, "") + "&" + Field(kKeyFieldLabel, "Front+door")).Body;
  EXPECT_EQ(key->KeyPIN.View(), "8642") << "an empty post keeps the code";
  EXPECT_EQ(key->Label.View(), "Front door");
  EXPECT_NE(page.find(reloads_side), std::string::npos) << "a new label reloads the side tree";
  Post(9, id, Field(kKeyFieldPIN, "1111"));
  EXPECT_EQ(key->KeyPIN.View(), "1111");
  EXPECT_EQ(Get(9, id).Body.find("1111"), std::string::npos);
  Post(9, id, Field(kKeyFieldClearPIN, "1"));
  EXPECT_TRUE(key->KeyPIN.Empty());
  // "Initialisation" resets the use count and keeps the status.
  Post(9, id, Field(kKeyFieldStatus, "-1"));
  EXPECT_EQ(key->KeyUseCount, 0u);
  EXPECT_EQ(key->KeyStatus, kKeyEnabled);
  // Enabling a key at its use limit is refused; a deletion key holds no other flag.
  key->KeyUseLimit = 2;
  key->KeyUseCount = 2;
  key->KeyStatus = kKeyDisabled;
  // One post carries both cases: the status is refused because the count 2 has reached the limit
  // 2, yet the other fields of the same form are still applied.
  Post(9, id,
       Field(kKeyFieldStatus, "2") + "&" + Field(kKeyFieldApplicFirst + 2, "1") + "&" +
           Field(kKeyFieldApplicFirst + 1, "1"));
  EXPECT_EQ(key->KeyStatus, kKeyDisabled);
  EXPECT_EQ(key->KeyApplic, kKeyApplicDeletion);
  // An end of validity before the start takes the start.
  page =
      Post(9, id,
           Field(kKeyFieldBirth, "02/01/2026+10:00:00") + "&" + Field(kKeyFieldDead, "01/01/2026+10:00:00"))
          .Body;
  EXPECT_EQ(page.find(reloads_side), std::string::npos) << "new dates do not";
  // Without this, two dates that were both left at 0 would pass the comparison that follows.
  EXPECT_NE(key->GMTBirthTime, 0);
  EXPECT_EQ(key->GMTDeadTime, key->GMTBirthTime);
  // Groups by their links: a group outside 0..999 changes nothing.
  Get(13, id + "&GROUPID=7");
  Get(13, id + "&GROUPID=70000");
  EXPECT_EQ(AttribSetToString(key->Groups, kAttribMax, ';'), "7;");
  Get(14, id + "&GROUPID=7");
  EXPECT_TRUE(AttribSetIsEmpty(key->Groups));
}

TEST_F(KeyFolder, ALevelOneSessionNeitherActsNorDownloads) {
  // Added disabled so that a post that enabled it would show.
  TEKeyRec* key = Add("K1", kKeyDisabled);
  const std::string id = "?ID=" + std::to_string(key->Number);
  // One post for each way of changing keys; the checks after the loop expect the count, label,
  // status and groups as they were.
  struct {
    int32_t Code;
    std::string Query, Body;
  } posts[] = {{1, "", "BP_13=1"}, {9, id, Field(kKeyFieldLabel, "Mallory")},
               {7, "", "BP_3=1"},  {11, id, ""},
               {12, id, ""},       {13, id + "&GROUPID=3", ""}};
  for (const auto& c : posts) Post(c.Code, c.Query, c.Body, 1);
  // A setting's form field is named by the path of its node.
  const std::string size_path = node_->ChildById(kEKeySize)->GetPath();
  Post(7, "", size_path + "=0", 1);
  EXPECT_EQ(node_->KeySize(), 4) << "the settings need level 2";
  // The same form with enough rights does change the value, so the refusal above came from the
  // level and not from a malformed post.
  Post(7, "", size_path + "=1", 4);
  EXPECT_EQ(node_->KeySize(), 1) << "at the node's write level";
  EXPECT_EQ(Box().Count(), 1u);
  EXPECT_EQ(key->Label.View(), "");
  EXPECT_EQ(key->KeyStatus, kKeyDisabled);
  EXPECT_TRUE(AttribSetIsEmpty(key->Groups));
  for (const char* body : {"BP_25=1", "BP_26=1", "BP_27=1", "BP_28=1"}) {
    webtest::TAnswer a = Post(7, "", body, 1);
    EXPECT_EQ(a.Body.find("[K1]"), std::string::npos) << body;
  }
  EXPECT_EQ(Get(7, "", 1).Body.find("Import/Export"), std::string::npos) << "an empty administration page";
}

TEST_F(KeyFolder, DownloadsLeaveTheConfirmationCodesOutAndDeletesNeedAPost) {
  TEKeyRec* key = Add("K1");
  key->KeyPIN.Set("2468");
  webtest::TAnswer txt = Post(7, "", "BP_25=1", 2);
  // The label and groups are empty, which leaves their tabs side by side before the date.
  EXPECT_NE(txt.Body.find("[K1]\t\t\t20000101000000"), std::string::npos);
  EXPECT_EQ(txt.Body.find("2468"), std::string::npos);
  EXPECT_NE(txt.Field("Content-Disposition").find(".txt"), std::string::npos);
  webtest::TAnswer csv = Post(7, "", "BP_26=1", 2);
  EXPECT_NE(csv.Body.find("[K1];;;"), std::string::npos);
  const std::string id = "?ID=" + std::to_string(key->Number);
  Get(12, id);
  EXPECT_NE(Key("K1"), nullptr) << "a link followed by a GET deletes nothing";
  // Same address and key as the GET above; the method alone makes the difference.
  Post(12, id, "");
  EXPECT_EQ(Key("K1"), nullptr);
}

TEST_F(KeyFolder, ALockedBoxRefusesWhatItsPagesHide) {
  TEKeyRec* key = Add("K1");
  // The posts below run at the helper's default level 3, so what is refused is refused because of
  // this lock and not for lack of rights.
  SetChildBoolean(rig_->Process(), kProcessLockKeyBox, true);
  const std::string id = "?ID=" + std::to_string(key->Number);
  std::string page = Get(9, id).Body;
  EXPECT_NE(page.find("(Centralisation&nbsp;activ"), std::string::npos);
  EXPECT_EQ(page.find("name=\"" + MakeControlName(kKeyFieldGroup, kKeyFieldLabel) + "\""), std::string::npos);
  EXPECT_NE(page.find("type=\"password\""), std::string::npos) << "the confirmation code stays editable";
  // The page no longer offers these fields, but a client can still send them, so the handler has
  // to check the lock itself.
  Post(9, id, Field(kKeyFieldLabel, "Changed") + "&" + Field(kKeyFieldCode, "NEW"));
  Post(1, "", "BP_13=1");
  Post(12, id, "");
  Post(7, "", "BP_3=1");
  EXPECT_EQ(key->Label.View(), "");
  EXPECT_EQ(key->Code.View(), "K1");
  EXPECT_EQ(Box().Count(), 1u);
  Post(9, id, Field(kKeyFieldPIN, "77"));
  EXPECT_EQ(key->KeyPIN.View(), "77");
}

TEST_F(KeyFolder, TheSidePageListsTheKeysUpToFiveHundred) {
  // Exactly 500 keys, K0 to K499, is the last count that still gives the tree. One more replaces
  // the whole tree with a notice, so even K499 disappears from the page.
  for (int i = 0; i < 500; ++i) Add("K" + std::to_string(i));
  std::string side = Get(kKeyPageSide).Body;
  EXPECT_EQ(side.find("badges"), std::string::npos) << "the tree";
  EXPECT_NE(side.find("K499"), std::string::npos);
  Add("K500");
  side = Get(kKeyPageSide).Body;
  EXPECT_NE(side.find("<br>500"), std::string::npos) << "the notice";
  EXPECT_NE(side.find("badges"), std::string::npos);
  EXPECT_EQ(side.find("K499"), std::string::npos);
}

TEST_F(KeyFolder, BadIdsShowTheEnabledListAndUploadsReadCsvByTheirName) {
  Add("K1");
  // An id that matches no key falls back to a list rather than to an error page.
  std::string page = Get(9, "?ID=-1").Body;
  EXPECT_NE(page.find("[K1]"), std::string::npos) << "the Enabled list";
  const std::string boundary = "XyZ";
  // The capitals in "keys.CSV" check that the ending is recognised in either case. Semicolons
  // separate the columns in this format, so the groups inside their column use a bar: "1-3|7|" is
  // read as groups 1 to 3 and 7.
  const std::string body =
      "--" + boundary +
      "\r\nContent-Disposition: form-data; name=\"UpLoad\"; filename=\"keys.CSV\"\r\n"
      "Content-Type: text/plain\r\n\r\n[NEWKEY];Up;1-3|7|;;;;;Enabled;Wiegand;;;\r\n\r\n--" +
      boundary + "--\r\n";
  // Written out by hand because the fixture's Post passes no headers, and an upload must name its
  // boundary. The length is taken from the finished body.
  std::string request = "POST " + Url(kKeyPageAdministration) + " HTTP/1.1\r\nHost: x\r\n" +
                        webtest::TWebClient::Auth(2) +
                        "Content-Type: multipart/form-data; boundary=" + boundary +
                        "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  Client().Exchange(request);
  TEKeyRec* key = Key("NEWKEY");
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(AttribSetToString(key->Groups, kAttribMax, ';'), "1-3;7;");
}
