// The key reader in a running tree on the manual clock: codes presented as the module reports them, judged
// against the key box for the door, the zone and the output, with confirmation codes, anti-passback,
// duplication and deletion keys, self-learning, the status templates, the witness and the module bytes.
#include "services/access/key_reader.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fieldbus/halvobus/catalogue.h"
#include "fieldbus/halvobus/folder.h"
#include "fieldbus/halvobus/site.h"
#include "kernel/texts.h"
#include "net/dorix/server.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "resources/resource_pages.h"
#include "services/access/key_folder.h"
#include "testing/resources.h"
#include "testing/web_client.h"
#include "tree/attributes/alarm_zones.h"
#include "tree/attributes/attribute_folders.h"
#include "tree/attributes/attributes.h"

namespace keyreader_test {

using Bytes = std::vector<uint8_t>;

class KeyReader : public ::testing::Test {
 protected:
  void SetUp() override {
    language_ = CurrentLanguage();
    SetLanguage(kLangEnglish);
    rig_ = std::make_unique<TResourceRig>();
    rig_->AddAttributeFolders();
    rig_->RunMs(20);
    ASSERT_NE(KeyBoxNode(), nullptr);
    reader_ =
        static_cast<TNodRessEBKeyReader*>(rig_->AddResource("Reader", nullptr, ClassTNodRessEBKeyReader));
    ASSERT_TRUE(reader_->IsOfClass(ClassTNodRessEBKeyReader));
    SetChildSmall(*reader_, kReaderKeyEncode, keyreader::kEncode16);
    rig_->RunSeconds(4);
  }
  void TearDown() override {
    client_.reset();
    rig_.reset();
    SetLanguage(language_);
  }
  TEKeyBox& Box() { return *KeyBoxNode()->Box(); }
  // An enabled key of code n (5 digits) in group g with the applications.
  TEKeyRec* Add(int n, int g = 1, uint8_t applic = kKeyApplicPassage) {
    TEKeyRec* key = Box().AddKey(Code(n), kKeyKindUndefined, true);
    if (key == nullptr) return nullptr;
    key->KeyStatus = kKeyEnabled;
    key->KeyApplic = applic;
    AttribSetSingle(g, key->Groups);
    return key;
  }
  static std::string Code(int n) {
    std::string s = std::to_string(n);
    return std::string(5 - s.size(), '0') + s;
  }
  void SetGroups(int32_t id, int g) {
    TAttribSet set;
    AttribSetSingle(g, set);
    static_cast<TNodPropAttribSet*>(reader_->ChildById(id))->SetSet(set);
  }
  // The module's status reply: a code was read, the keypad's 16-bit number.
  void Present(int n) {
    const Bytes frame = {keyreader::kStatusCodeRead, static_cast<uint8_t>(n & 0xFF),
                         static_cast<uint8_t>(n >> 8)};
    size_t position = 0;
    reader_->ReadStatus(frame, position);
    EXPECT_EQ(position, frame.size());
  }
  uint8_t PollByte() {
    std::string poll;
    reader_->AppendPoll(poll);
    return static_cast<uint8_t>(poll[0]);
  }
  std::string Status() { return reader_->GetStateText(); }
  static std::string Allowed(int n) { return "Key allowed \"" + Code(n) + "\" !"; }
  static std::string Refused(int n, bool apb = false) {
    return std::string("### Key refused") + (apb ? " (Anti-Passback)" : "") + " \"" + Code(n) + "\" ###";
  }
  // A new zone under the zone folder, numbered as the saved tree numbers its nodes.
  TNodAttribZone* Zone() {
    TNodAttribZone* z = ZoneFolder()->CreateZone();
    rig_->Root().NumberUnnumbered();
    return z;
  }
  void SetReaderZone(TNodAttribZone* z) { SetChildText(*reader_, kRessZone, z->GetPath()); }

  // A page's text with its non-breaking blanks as blanks (pages are in Windows-1252).
  static std::string Plain(std::string body) {
    for (size_t at = 0; (at = body.find("&nbsp;", at)) != std::string::npos;) body.replace(at, 6, " ");
    return body;
  }
  webtest::TAnswer Get(int32_t code, int level = 3) {
    if (!client_) client_ = std::make_unique<webtest::TWebClient>(&rig_->Root());
    return client_->Get(GetUrlPath(reader_) + "-" + std::to_string(code), level);
  }
  webtest::TAnswer Post(int32_t code, const std::string& query, const std::string& body, int level = 3) {
    if (!client_) client_ = std::make_unique<webtest::TWebClient>(&rig_->Root());
    return client_->Post(GetUrlPath(reader_) + "-" + std::to_string(code) + query, body, level);
  }

  std::unique_ptr<TResourceRig> rig_;
  std::unique_ptr<webtest::TWebClient> client_;
  TNodRessEBKeyReader* reader_ = nullptr;
  int language_ = 0;
};

TEST_F(KeyReader, ADoorGroupKeyPassesAndAKeyOfAnotherGroupIsRefused) {
  SetGroups(kReaderDoorGroup, 1);
  TEKeyRec* good = Add(12, 1);
  TEKeyRec* other = Add(13, 2);
  Present(12);
  EXPECT_EQ(Status(), Allowed(12));
  EXPECT_EQ(reader_->KeyState(), keyreader::kKeyStateAccepted);
  EXPECT_EQ(PollByte() & keyreader::kPollAccepted, keyreader::kPollAccepted);
  EXPECT_EQ(reader_->KeyCountAck(), 1);
  EXPECT_EQ(good->KeyUseCount, 1u);
  Present(13);
  EXPECT_EQ(Status(), Refused(13));
  EXPECT_EQ(PollByte() & keyreader::kPollAccepted, 0);
  EXPECT_EQ(other->KeyUseCount, 0u);
  EXPECT_EQ(reader_->KeyCountAck(), 1);
  EXPECT_EQ(reader_->KeyCountRun(), 2);
  // A code the module sends while one is still being judged is not taken.
  Present(99);
  EXPECT_EQ(reader_->KeyCountRun(), 3);
}

TEST_F(KeyReader, APageWriteOfValueIsJudgedAfresh) {
  SetGroups(kReaderDoorGroup, 1);
  Add(12, 1);
  Add(13, 2);
  SetChildText(*reader_, kReaderValue, Code(12));
  EXPECT_EQ(Status(), Allowed(12));
  // The accepted verdict before does not carry over to the next written code.
  SetChildText(*reader_, kReaderValue, Code(13));
  EXPECT_EQ(Status(), Refused(13));
  EXPECT_GE(reader_->GetChildWriteLevel(), 3);
}

TEST_F(KeyReader, TheConfirmationCodeFlowAndItsBackOff) {
  SetGroups(kReaderDoorGroup, 1);
  SetChildBoolean(*reader_, kReaderPINActif, true);
  TEKeyRec* key = Add(12, 1);
  key->KeyPIN.Set("1234");
  struct TStep {
    int Code;
    std::string Status;
  };
  Present(12);
  EXPECT_EQ(Status(), Code(12) + " Attente Code Pin");
  EXPECT_TRUE(reader_->PinAwaited());
  Present(1234);
  EXPECT_EQ(Status(), Allowed(12));
  EXPECT_EQ(key->KeyUseCount, 1u);
  // A wrong code refuses the key.
  Present(12);
  Present(4321);
  EXPECT_EQ(Status(), Refused(12));
  // The code is typed too late: it is judged as a key code of its own.
  Present(12);
  rig_->RunSeconds(16);
  Present(1234);
  EXPECT_EQ(Status(), Refused(1234));
  // Five wrong codes in a row (one above): the right code is refused for a while, then accepted again.
  for (int i = 0; i < kPinFailuresMax - 1; ++i) {
    Present(12);
    Present(1000 + i);
    EXPECT_EQ(Status(), Refused(12)) << i;
  }
  Present(12);
  EXPECT_EQ(Status(), Refused(12));
  EXPECT_FALSE(reader_->PinAwaited());
  rig_->RunSeconds(kPinBackOffSeconds + 1);
  Present(12);
  Present(1234);
  EXPECT_EQ(Status(), Allowed(12));
}

TEST_F(KeyReader, EntryAntiPassbackHoldsTheKeyInItsZoneForDoorTL) {
  TNodAttribZone* z = Zone();
  SetReaderZone(z);
  SetGroups(kReaderDoorGroup, 1);
  SetChildSmall(*reader_, kReaderDoorKind, kDoorEntry);
  SetChildLong(*reader_, kReaderDoorTL, 30);
  TEKeyRec* key = Add(12, 1);
  Present(12);
  EXPECT_EQ(Status(), Allowed(12));
  EXPECT_EQ(key->ZoneSerial, static_cast<uint32_t>(z->Serial()));
  Present(12);
  EXPECT_EQ(Status(), Refused(12, true));
  rig_->RunSeconds(31);
  Present(12);
  EXPECT_EQ(Status(), Allowed(12));
}

TEST_F(KeyReader, AnExitReaderLetsKeysOfItsZoneOutToTheZoneAbove) {
  TNodAttribZone* top = Zone();
  TNodAttribZone* z = Zone();
  SetReaderZone(top);
  SetGroups(kReaderDoorGroup, 1);
  SetChildSmall(*reader_, kReaderDoorKind, kDoorExit);
  TEKeyRec* free = Add(12, 1);
  TEKeyRec* elsewhere = Add(13, 1);
  KeyBoxNode()->SetKeyZone(elsewhere, static_cast<uint32_t>(z->Serial()), kPassagePBIn, 0);
  Present(12);  // ExitFree (the default): a key with no zone passes
  EXPECT_EQ(Status(), Allowed(12));
  EXPECT_EQ(free->ZoneSerial, 0u);  // the top zone has none above it
  Present(13);
  EXPECT_EQ(Status(), Refused(13, true));
}

// A passage confirmation without a door input: the key is let in, nothing confirms the passage, the wait
// ends after ConfTL without a validation and the next key is judged.
TEST_F(KeyReader, APassageConfirmationWithoutADoorInputEndsAtItsDelay) {
  TNodAttribZone* z = Zone();
  SetReaderZone(z);
  SetGroups(kReaderDoorGroup, 1);
  SetChildSmall(*reader_, kReaderDoorKind, kDoorEntry);
  SetChildBoolean(*reader_, kReaderDoorConf, true);
  SetChildLong(*reader_, kReaderConfTL, 5);
  ASSERT_TRUE(GetChildBoolean(*reader_, kReaderDoorConf));
  EXPECT_EQ(reader_->DoorConfig() & 0x0F, 0);  // an entry door with confirmation
  TEKeyRec* key = Add(12, 1);
  Present(12);
  EXPECT_EQ(Status(), Allowed(12));
  EXPECT_EQ(PollByte() & keyreader::kPollAccepted, keyreader::kPollAccepted);
  rig_->RunSeconds(7);
  EXPECT_EQ(reader_->KeyCountAck(), 0);
  EXPECT_EQ(key->KeyUseCount, 0u);
  EXPECT_EQ(key->ZoneSerial, 0u);
  Add(13, 2);
  Present(13);
  EXPECT_EQ(Status(), Refused(13));
}

TEST_F(KeyReader, DuplicationAndDeletionKeysActOnTheNextKeyWithinTenSeconds) {
  SetGroups(kReaderDoorGroup, 1);
  TEKeyRec* dup = Add(50, 3, kKeyApplicDuplication | kKeyApplicPassage);
  Present(50);
  EXPECT_EQ(Status(), Refused(50));
  Present(77);  // unknown badge
  EXPECT_EQ(Status(), Refused(77));
  TEKeyRec* copy = Box().GetKey(Box().FindKey(Code(77), true, kKeyKindUndefined));
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(AttribSetEqual(copy->Groups, dup->Groups));
  // Too late: nothing is copied.
  Present(50);
  rig_->RunSeconds(11);
  Present(78);
  EXPECT_EQ(Box().FindKey(Code(78), true, kKeyKindUndefined), 0);

  TEKeyRec* victim = Add(12, 1);
  Add(51, 3, kKeyApplicDeletion);
  Present(51);
  Present(12);
  EXPECT_EQ(victim->KeyStatus, kKeyObsolete);
  EXPECT_EQ(Status(), Refused(12));
}

TEST_F(KeyReader, SelfLearningEnrolsUnknownBadgesAsNewKeys) {
  reader_->StartSelfLearning(true);
  EXPECT_EQ(PollByte() & keyreader::kPollSelfLearning, keyreader::kPollSelfLearning);
  Present(321);
  EXPECT_EQ(Status(), Refused(321));
  TEKeyRec* key = Box().GetKey(Box().FindKey(Code(321), true, kKeyKindUndefined));
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->KeyStatus, kKeyNew);
  EXPECT_EQ(key->Label.Str(), "Self-learning card");
  reader_->StartSelfLearning(false);
  Present(322);
  EXPECT_EQ(Box().FindKey(Code(322), true, kKeyKindUndefined), 0);
}

TEST_F(KeyReader, TemplatesAndTheWitnessPulse) {
  SetGroups(kReaderDoorGroup, 1);
  TEKeyRec* key = Add(12, 1);
  key->Label.Set("Alice");
  SetChildText(*reader_, kReaderKeyStrAck, "^2 in (^6/^7)");
  SetChildText(*reader_, kReaderKeyStrNak, "no ^5");
  SetChildSmall(*reader_, kReaderKeyWMode, kKeyWBoth);
  Present(12);
  EXPECT_EQ(Status(), "Alice in (1/1)");
  EXPECT_TRUE(reader_->RawState());
  rig_->RunSeconds(2.5);
  EXPECT_FALSE(reader_->RawState());
  Present(99);
  EXPECT_EQ(Status(), "no " + Code(99));
  EXPECT_TRUE(reader_->RawState());
}

TEST_F(KeyReader, OutputAndZoneActions) {
  TNodAttribZone* z = Zone();
  SetReaderZone(z);
  SetGroups(kReaderCmdGroup, 1);
  SetGroups(kReaderZoneGroup, 2);
  Add(12, 1, kKeyApplicOutput);
  Add(13, 2, kKeyApplicZone);
  Present(12);
  EXPECT_EQ(Status(), Allowed(12));
  EXPECT_TRUE(reader_->Output());
  rig_->RunSeconds(2.5);
  EXPECT_FALSE(reader_->Output());
  const bool before = GetAsBoolean(*z);
  Present(13);
  EXPECT_EQ(Status(), Allowed(13));
  EXPECT_NE(GetAsBoolean(*z), before);
  EXPECT_EQ(reader_->DoorConfig(), 1);  // zone management without door management
}

TEST_F(KeyReader, TheUnionOfItsGroups) {
  SetGroups(kReaderCmdGroup, 1);
  SetGroups(kReaderDoorGroup, 4);
  const TAttribSet u = reader_->GetGroupUnion();
  EXPECT_TRUE(AttribSetHas(u, 1));
  EXPECT_TRUE(AttribSetHas(u, 4));
  EXPECT_FALSE(AttribSetHas(u, 2));
  // The DORIX group list of the key readers: every reader's union.
  auto* second =
      static_cast<TNodRessEBKeyReader*>(rig_->AddResource("Reader2", nullptr, ClassTNodRessEBKeyReader));
  rig_->RunSeconds(4);
  TAttribSet set;
  AttribSetSingle(7, set);
  static_cast<TNodPropAttribSet*>(second->ChildById(kReaderZoneGroup))->SetSet(set);
  TAttribSet all;
  ASSERT_TRUE(DorixKeyBoxHooks.KeyReaderGroups);
  DorixKeyBoxHooks.KeyReaderGroups(all);
  for (int g : {1, 4, 7}) EXPECT_TRUE(AttribSetHas(all, static_cast<int16_t>(g))) << g;
  EXPECT_FALSE(AttribSetHas(all, 2));
}

TEST_F(KeyReader, FallbackSlotsFollowTheModule) {
  reader_->SetSiteConnected(true);
  rig_->RunMs(300);
  ASSERT_TRUE(reader_->TakeSiteRequests().Read);
  std::string request;
  reader_->AppendReadRequest(request);
  ASSERT_EQ(request.size(), 1u);
  const Bytes event = {static_cast<uint8_t>(request[0]), 1, 2, 3, 4, 5, 6};
  reader_->TakeKeyEvent(event);
  EXPECT_EQ(reader_->Fallback().Slots[0].Code, "\x06\x05\x04\x03\x02\x01");
  // Fallback self-learning takes the raw code into the table and judges nothing.
  reader_->Fallback().ReadingOn = false;
  reader_->StartFallbackLearning(true);
  SetGroups(kReaderDoorGroup, 1);
  Add(12, 1);
  Present(12);
  EXPECT_EQ(reader_->KeyCountAck(), 0);
  bool stored = false;
  for (const keyreader::TFallbackSlot& s : reader_->Fallback().Slots)
    stored = stored || (s.Status == keyreader::kSlotToWrite && s.Code == std::string("\x00\x0C", 2));
  EXPECT_TRUE(stored);
}

TEST_F(KeyReader, PagesShowTheStatusTheTabsAndTheFallbackKeysButNeverAPin) {
  rig_->Root().SetReadLevel(0);
  SetGroups(kReaderDoorGroup, 1);
  SetChildBoolean(*reader_, kReaderPINActif, true);
  TEKeyRec* key = Add(12, 1);
  key->KeyPIN.Set("65432");
  Present(12);
  Present(65432);
  ASSERT_EQ(Status(), Allowed(12));
  const std::string state = Plain(Get(kRessServiceState).Body);
  EXPECT_NE(state.find("Status:"), std::string::npos);
  EXPECT_NE(state.find("Key allowed &quot;00012&quot; !"), std::string::npos) << state.substr(3000);
  for (const char* tab : {"Parameters", "New keys", "Cl\xE9s de repli"})
    EXPECT_NE(state.find(tab), std::string::npos) << tab;
  const int32_t codes[] = {kRessServiceState, kReaderTabParameters, kReaderTabStatusFormat, kReaderTabEnabled,
                           kReaderTabFallback};
  for (int32_t code : codes) EXPECT_EQ(Get(code).Body.find("65432"), std::string::npos) << code;
  // Below the installer level there are no reader tabs.
  EXPECT_EQ(Plain(Get(kRessServiceState, 2).Body).find("Cl\xE9s de repli"), std::string::npos);

  // The fallback slot read from the module is listed; a delete by POST marks it for the module.
  reader_->SetSiteConnected(true);
  rig_->RunMs(300);
  ASSERT_TRUE(reader_->TakeSiteRequests().Read);
  reader_->TakeKeyEvent(Bytes{0, 0x39, 0x30, 0, 0, 0, 0});  // the keypad code 12345
  reader_->Fallback().ReadingOn = false;
  rig_->RunMs(300);
  const std::string fallback = Plain(Get(kReaderTabFallback).Body);
  EXPECT_NE(fallback.find("[12345]"), std::string::npos);
  EXPECT_NE(fallback.find("Cl\xE9 pr\xE9sente dans le lecteur"), std::string::npos);
  Get(kReaderDeleteFallback);  // a GET does not delete
  EXPECT_EQ(reader_->Fallback().Slots[0].Status, keyreader::kSlotPresent);
  Post(kReaderDeleteFallback, "?ID=0", "", 2);  // nor a user below the installer
  EXPECT_EQ(reader_->Fallback().Slots[0].Status, keyreader::kSlotPresent);
  Post(kReaderDeleteFallback, "?ID=0", "");
  EXPECT_EQ(reader_->Fallback().Slots[0].Status, keyreader::kSlotToDelete);
}

// The reader as the point of its module's site: made by class id, fed from the module's replies, asking for
// the fallback slots in command 10 and taking the acknowledgements.
TEST_F(KeyReader, TheModuleSiteDrivesItsKeyReader) {
  using namespace halvobus;
  auto* folder = static_cast<TNodRessHalvoBusFolder*>(rig_->Add(ClassTNodRessHalvoBusFolder, "BUS"));
  TNodRessHalvoBusSite* site = folder->AddOrUpdateSite(DescriptorFromKind(kHlbKindKeyReader, 0x01020304));
  ASSERT_NE(site, nullptr);
  rig_->RunSeconds(4);
  auto* reader = dynamic_cast<TNodRessEBKeyReader*>(site->FindChildByName("KeyReader"));
  ASSERT_NE(reader, nullptr);
  SetChildSmall(*reader, kReaderKeyEncode, keyreader::kEncode16);
  TAttribSet groups;
  AttribSetSingle(1, groups);
  static_cast<TNodPropAttribSet*>(reader->ChildById(kReaderDoorGroup))->SetSet(groups);
  Add(12, 1);
  const auto reply = [](uint8_t command, std::vector<uint8_t> payload) {
    std::vector<uint8_t> r = {
        static_cast<uint8_t>(kReply | command), static_cast<uint8_t>(4 + payload.size()), 1, 2, 3, 4};
    r.insert(r.end(), payload.begin(), payload.end());
    return r;
  };
  // A poll reply: DI1 and DO1 (2 bytes each), then the reader, the last point: status byte (a code read,
  // Wiegand), the code.
  const auto poll_reply = reply(kCmdPoll, {0, 0, 0, 0, 0x11, 12, 0});
  size_t position = 6;
  site->ParseReply(poll_reply, poll_reply.size(), position);
  EXPECT_EQ(position, poll_reply.size());
  EXPECT_EQ(reader->ReaderFormat(), keyreader::kFormatWiegand);
  EXPECT_EQ(reader->GetStateText(), Allowed(12));
  TBusBytes poll;
  site->StartRequest(poll, kCmdPoll);
  site->BuildPoll(poll);
  ASSERT_GE(poll.Size, 8);
  EXPECT_EQ(poll.Bytes[poll.Size - 2] & keyreader::kPollAccepted, keyreader::kPollAccepted);

  // The fallback job asks for slot 0 in command 10; the module's event fills it.
  reader->SetSiteConnected(true);
  TBusBytes request;
  for (int i = 0; i < 100 && (request.Empty() || (request.Bytes[0] & 0x1F) != kCmdKeyReader); ++i) {
    rig_->RunMs(30);
    site->TakeRequest(request);
    site->MarkExchange(0);
  }
  ASSERT_EQ(request.Bytes[0] & 0x1F, kCmdKeyReader);
  EXPECT_EQ(std::vector<uint8_t>(request.View().begin() + 6, request.View().end()),
            (std::vector<uint8_t>{1, 0}));
  const auto event = reply(kCmdKeyReader, {0, 1, 2, 3, 4, 5, 6});
  position = 6;
  site->ParseReply(event, event.size(), position);
  EXPECT_EQ(reader->Fallback().Slots[0].Code, "\x06\x05\x04\x03\x02\x01");
  EXPECT_EQ(reader->Fallback().Slots[0].Status, keyreader::kSlotPresent);

  // A delete goes out in command 11 with the empty code; the module's acknowledgement empties the slot.
  reader->Fallback().ReadingOn = false;
  reader->Fallback().DeleteSlot(0);
  request.Clear();
  for (int i = 0; i < 100 && (request.Empty() || (request.Bytes[0] & 0x1F) != kCmdConfigure); ++i) {
    rig_->RunMs(30);
    site->TakeRequest(request);
    site->MarkExchange(0);
  }
  ASSERT_EQ(request.Bytes[0] & 0x1F, kCmdConfigure);
  EXPECT_EQ(std::vector<uint8_t>(request.View().begin() + 6, request.View().end()),
            (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 0}));
  const uint8_t ack[] = {kReply | kCmdStatus, 5, 1, 2, 3, 4, keyreader::kAckDone};
  site->TakeStatus(ack);
  EXPECT_EQ(reader->Fallback().Slots[0].Status, keyreader::kSlotEmpty);
}

}  // namespace keyreader_test
