// The publication text, the change ring, the publication and the subscription on the manual clock: the
// messages a publication builds (header, control lines, builds, the 1300-byte limit, PushLast, PushHold,
// the watchdog, refusals and acknowledgements, the pull lines), and what a subscriber makes of them (ZOP
// sites, variables of the right class and kind, credentials, imported events, the end of a build).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kernel/buffer.h"
#include "kernel/clock.h"
#include "kernel/texts.h"
#include "kernel/zod.h"
#include "net/dorix/frames.h"
#include "net/dorix/server.h"
#include "net/zop/pull.h"
#include "nodes/aliases.h"
#include "nodes/values.h"
#include "resources/points/ie_points.h"
#include "resources/points/import_export.h"
#include "services/zop/change_ring.h"
#include "services/zop/publication.h"
#include "services/zop/push_text.h"
#include "services/zop/subscription.h"
#include "services/zop/zop_site.h"
#include "services/zop/zop_texts.h"
#include "testing/resources.h"
#include "tree/process/process_root.h"

namespace zop_publication_test {

std::vector<std::string> Lines(const std::string& message) {
  std::vector<std::string> lines;
  for (size_t at = 0, cr; (cr = message.find('\r', at)) != std::string::npos; at = cr + 1)
    lines.push_back(message.substr(at, cr - at));
  return lines;
}

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  size_t at = 0;
  for (size_t tab; (tab = line.find('\t', at)) != std::string::npos; at = tab + 1)
    fields.push_back(line.substr(at, tab - at));
  fields.push_back(line.substr(at));
  return fields;
}

std::string Text(const std::unique_ptr<TBuffer>& buffer) {
  return buffer == nullptr ? std::string()
                           : std::string(reinterpret_cast<const char*>(buffer->Data()), buffer->Size());
}

// ======== the text

TEST(PushText, CodesAreWrittenAndReadBack) {
  struct TCase {
    char Kind;
    uint8_t Type;
    bool W, R, F, Numbered;
    int32_t Number;
    const char* Text;
  } const cases[] = {
      {'V', 7, false, true, false, false, 0, "V7.R."},
      {'V', 7, false, true, false, true, 12, "V7.R.|12"},
      {'T', 1, true, true, true, false, 0, "T1WRF"},
      {'E', 7, false, true, false, false, 0, "E7.R."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatPushCode(c.Kind, c.Type, c.W, c.R, c.F, c.Numbered, c.Number), c.Text);
    TPushCode code;
    ASSERT_TRUE(ParsePushCode(c.Text, code)) << c.Text;
    EXPECT_EQ(code.Kind, c.Kind);
    EXPECT_EQ(code.Type, c.Type);
    EXPECT_EQ(code.W, c.W);
    EXPECT_EQ(code.R, c.R);
    EXPECT_EQ(code.F, c.F);
    EXPECT_EQ(code.HasNumber, c.Numbered);
    EXPECT_EQ(code.Number, c.Number);
  }
  TPushCode code;
  EXPECT_FALSE(ParsePushCode("V7R", code));
}

TEST(PushText, EmptyFieldsKeepEarlierValuesByTheRules) {
  const std::string message =
      " PEER \tuser:pw\t2Cxx\t3600\tFalse\t\r"
      "\r"                                     // empty lines are skipped
      "20240101120000\tA.B\tLabel\tV2WR.\t\r"  // the first empty value: remembered pair (V, A.B)
      "\t\t\t\t7\r"                            // everything else kept
      "\t\t\t\t\r"                             // same kind and path: the value repeats
      "\tA.C\t\t\t\r"                          // another path: the value becomes empty
      "20240101120001\tA.D\tL\tV0WR.\t1\r"     // type 0: skipped
      "20240101120002\tA.E\tL\tV7.R.\t" +
      std::string(300, 'x') + "\r";
  TPushReader reader(message);
  std::string identity, credentials, code;
  ASSERT_TRUE(reader.ReadHeader(identity, credentials, code));
  EXPECT_EQ(identity, "PEER");
  EXPECT_EQ(credentials, "user:pw");
  EXPECT_EQ(code, "2C");
  struct TExpected {
    const char* Path;
    const char* Value;
  } const expected[] = {{"A.B", ""}, {"A.B", "7"}, {"A.B", "7"}, {"A.C", ""}};
  TPushLine line;
  for (const auto& e : expected) {
    ASSERT_TRUE(reader.Next(line));
    EXPECT_EQ(line.Date, "20240101120000");
    EXPECT_EQ(line.Label, "Label");
    EXPECT_EQ(line.CodeText, "V2WR.");
    EXPECT_EQ(line.Path, e.Path);
    EXPECT_EQ(line.Value, e.Value) << e.Path;
  }
  ASSERT_TRUE(reader.Next(line));
  EXPECT_EQ(line.Path, "A.E");
  // A line is read up to 255 characters.
  EXPECT_EQ(line.Value.size(), kPushLineMax - std::string("20240101120002\tA.E\tL\tV7.R.\t").size());
  EXPECT_FALSE(reader.Next(line));
  TPushReader empty("");
  EXPECT_FALSE(empty.ReadHeader(identity, credentials, code));
}

TEST(ChangeRing, AFullRingLosesItsOldestRecords) {
  TExportIOJrnl ring(5);
  bool lost = false;
  for (int i = 0; i < 4; ++i) ring.Append(lost).Used = 1;
  EXPECT_FALSE(lost);
  EXPECT_EQ(ring.Waiting(), 4u);
  ring.Append(lost);
  EXPECT_TRUE(lost);
  EXPECT_EQ(ring.Waiting(), 4u);
  EXPECT_EQ(ring.Read, 1u);
  TNod* node = reinterpret_cast<TNod*>(&ring);
  ring.At(2).Node = node;
  ring.DropNode(node);
  EXPECT_EQ(ring.At(2).Used, 0);
  EXPECT_EQ(ring.At(2).Node, nullptr);
}

// ======== the publication

class Publication : public ::testing::Test {
 protected:
  void SetUp() override {
    TNodRessZOPExport::RingSize = 2000;
    connection_ = rig_.Add(ClassTNodVarBoolean, "Cnx");
    for (int i = 0; i < 3; ++i) {
      TNod* item = rig_.Add(i == 0   ? ClassTNodVarBoolean
                            : i == 1 ? ClassTNodVarLong
                                     : ClassTNodVarString,
                            "Item" + std::to_string(i));
      item->SetFlags(static_cast<uint8_t>(item->Flags() | 0x30));
      items_.push_back(item);
    }
    // The build's budget per cycle is the number of registered resources.
    for (int i = 0; i < 6; ++i) rig_.AddResource("R" + std::to_string(i));
    publication_ = static_cast<TNodRessZOPExport*>(rig_.AddResource("Pub", nullptr, ClassTNodRessZOPExport));
    SetChildText(*publication_, TNodRessZOPExport::kPushCnx, connection_->GetPath());
    SetChildText(*publication_, TNodRessZOPExport::kPushIdentity, "SITE-A");
    for (TNod* item : items_) publication_->AddItem(item);
    rig_.RunSeconds(4);
  }
  // The next message and its acknowledgement with the status.
  std::string Push(uint8_t status = 0) {
    const std::string text = Text(publication_->BuildNextMessage());
    if (!text.empty()) publication_->AcknowledgeMessage(status);
    rig_.RunSeconds(0.2);
    return text;
  }

  TResourceRig rig_;
  TNod* connection_ = nullptr;
  std::vector<TNod*> items_;
  TNodRessZOPExport* publication_ = nullptr;
};

TEST_F(Publication, TheFirstMessageIsStartAndTheBuild) {
  ASSERT_NE(publication_->Ring(), nullptr);
  ASSERT_NE(PublicationFolder(), nullptr);
  EXPECT_EQ(PublicationFolder()->PublicationOf(connection_), publication_);
  EXPECT_EQ(publication_->Items().size(), 3u);
  const std::vector<std::string> lines = Lines(Push());
  ASSERT_GE(lines.size(), 7u);
  const std::vector<std::string> header = Fields(lines[0]);
  ASSERT_GE(header.size(), 5u);
  EXPECT_EQ(header[0], "SITE-A");
  EXPECT_EQ(header[2], "2C");
  EXPECT_EQ(lines[0].back(), '\t');
  auto control = [&](size_t i) { return Fields(lines[i]); };
  EXPECT_EQ(control(1)[1], "SITE");
  EXPECT_EQ(control(1)[2], "SITE-A");
  EXPECT_EQ(control(1)[3], "V7.R.");
  EXPECT_EQ(control(1)[4], "START");
  EXPECT_EQ(control(2)[4], "BuildBegin");
  EXPECT_EQ(control(3)[1], items_[0]->GetPath());
  EXPECT_EQ(control(3)[3], "V1WR.");
  EXPECT_EQ(control(3)[4], "False");
  EXPECT_EQ(control(4)[3], "V4WR.");
  EXPECT_EQ(control(5)[3], "V7WR.");
  EXPECT_EQ(control(6)[3], "V7.R.|3");
  EXPECT_EQ(control(6)[4], "BuildEnd");
  EXPECT_EQ(publication_->PushCount(), 1);
  EXPECT_EQ(publication_->BuildState('B'), kBuildDone);
  // A change goes out with the next message; nothing waits afterwards.
  SetAsLong(*items_[1], 42);
  const std::vector<std::string> next = Lines(Push());
  ASSERT_EQ(next.size(), 2u);
  EXPECT_EQ(Fields(next[1])[4], "42");
  EXPECT_EQ(Push(), "");
  EXPECT_EQ(publication_->Ring()->Waiting(), 0u);
}

TEST_F(Publication, MessagesStayBelow1300BytesAndPushLastKeepsTheLastValue) {
  Push();
  for (int i = 0; i < 100; ++i) SetAsLong(*items_[1], 1000 + i);
  size_t sent = 0;
  for (std::string text; !(text = Push()).empty();) {
    EXPECT_LT(text.size(), 1300u);
    sent += Lines(text).size() - 1;
  }
  EXPECT_EQ(sent, 100u);
  SetChildBoolean(*publication_, TNodRessZOPExport::kPushLast, true);
  for (int i = 0; i < 5; ++i) SetAsLong(*items_[1], 2000 + i);
  const std::vector<std::string> lines = Lines(Push());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(Fields(lines[1])[4], "2004");
}

// A record line goes into the message while the message, the line and 2 stay below 1300 bytes, so a message
// ends at 1298 bytes at most; a line that would make it 1299 waits for the next message. The changes of the
// text item give lines of chosen lengths so that all of them would make a message of the size of the case.
TEST_F(Publication, ALineGoesWhileTheMessageStaysBelow1300BytesAndWaitsOtherwise) {
  Push();
  SetAsText(*items_[2], "-");
  const std::vector<std::string> probe = Lines(Push());
  ASSERT_EQ(probe.size(), 2u);
  const size_t header = probe[0].size() + 1;  // with its CR
  const size_t fixed = probe[1].size();       // a line and its CR, less the one-character value
  struct TCase {
    size_t Whole;  // the size of one message holding all the lines
    bool AllInOne;
  } const cases[] = {{1298, true}, {1299, false}, {1300, false}, {1350, false}};
  char letter = 'a';
  for (const auto& c : cases) {
    // Lines of nearly equal length, each value at most 120 characters (a record keeps 127).
    const size_t room = c.Whole - header;
    const size_t count = (room + fixed + 119) / (fixed + 120);
    for (size_t i = 0; i < count; ++i) {
      const size_t bytes = room / count + (i < room % count ? 1 : 0);
      ASSERT_GT(bytes, fixed);
      SetAsText(*items_[2], std::string(bytes - fixed, letter++));
    }
    const std::string first = Push();
    const std::string rest = Push();
    if (c.AllInOne) {
      EXPECT_EQ(first.size(), c.Whole);
      EXPECT_EQ(Lines(first).size(), count + 1);
      EXPECT_EQ(rest, "") << c.Whole;
    } else {
      EXPECT_LT(first.size(), 1300u) << c.Whole;
      EXPECT_EQ(Lines(first).size(), count) << c.Whole;  // the last line waited...
      EXPECT_EQ(Lines(rest).size(), 2u) << c.Whole;      // ...for the next message
    }
    EXPECT_EQ(Push(), "");
  }
}

TEST_F(Publication, RefusalsStopThePublicationAndOtherStatusesRepeat) {
  const std::string first = Text(publication_->BuildNextMessage());
  publication_->AcknowledgeMessage(2);  // sent again
  EXPECT_EQ(Text(publication_->BuildNextMessage()), first);
  publication_->AcknowledgeMessage(3);
  publication_->AcknowledgeMessage(0);  // a 0 between resets the count
  EXPECT_EQ(publication_->FailCount(), 0);
  SetAsLong(*items_[1], 7);
  for (int i = 0; i < 3; ++i) {
    ASSERT_FALSE(Text(publication_->BuildNextMessage()).empty()) << i;
    publication_->AcknowledgeMessage(3);
  }
  rig_.RunSeconds(0.2);
  EXPECT_TRUE(publication_->Fault());
  EXPECT_EQ(publication_->BuildNextMessage(), nullptr);
}

TEST_F(Publication, HoldWatchdogAndRemovedItems) {
  Push();
  // PushHold takes effect once the ring is found empty, and changes wait while it is on.
  SetAsBoolean(*publication_->ChildById(TNodRessZOPExport::kPushHold), true);
  EXPECT_EQ(Push(), "");
  SetAsLong(*items_[1], 5);
  EXPECT_EQ(Push(), "");
  SetAsBoolean(*publication_->ChildById(TNodRessZOPExport::kPushHold), false);
  EXPECT_EQ(Lines(Push()).size(), 2u);
  // Nothing to push for 30 s: a WATCHDOG marker.
  EXPECT_EQ(Push(), "");
  rig_.RunSeconds(31);
  EXPECT_EQ(Push(), "");  // the marker is written when the ring is found empty...
  const std::vector<std::string> lines = Lines(Push());
  ASSERT_EQ(lines.size(), 2u);  // ...and sent with the next message
  EXPECT_EQ(Fields(lines[1])[4], "WATCHDOG");
  // Records of a removed item are dropped.
  SetAsLong(*items_[1], 6);
  SetAsText(*items_[2], "x");
  publication_->RemoveItem(items_[1]);
  const std::vector<std::string> after = Lines(Push());
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(Fields(after[1])[1], items_[2]->GetPath());
}

TEST_F(Publication, PullLinesContinueAfterTheLastOneTaken) {
  std::string answer;
  publication_->ReadChanges(0, 0, answer, 2);
  ASSERT_EQ(answer.rfind("GET=\t#1\tSITE.SITE-A\tSTART", 0), 0u) << answer;
  publication_->ReadChanges(0, 0, answer, 1);
  EXPECT_EQ(answer.rfind("GET=\t#3\t", 0), 0u) << answer;
  // The number of the last line sent, less one, is its ring index: nothing new.
  publication_->ReadChanges(2, 0, answer, 1);
  EXPECT_EQ(answer, kZopPullNothingNew);
  publication_->ReadChanges(3, 0, answer, 1);
  EXPECT_EQ(answer.rfind("GET=\t#4\t", 0), 0u) << answer;
}

// The DORIX GET? through the pull interface: the publication whose connection the request came on.
TNod* PulledConnection = nullptr;
TNodRessZOPExport* PulledPublication = nullptr;
TZopPullSource* PullSourceForTest(const TNod* connection) {
  return connection == PulledConnection ? PulledPublication : nullptr;
}

TEST_F(Publication, DorixGetReadsThePublicationOfItsConnection) {
  PulledConnection = connection_;
  PulledPublication = publication_;
  const auto saved = ZopPullSourceOf;
  ZopPullSourceOf.Install(&PullSourceForTest);
  const auto get = [this](bool full, std::string_view from, int32_t count, std::string& answer) {
    return DorixPublicationHooks.ReadChanges(connection_, full, from, count, answer);
  };
  std::string answer;
  ASSERT_EQ(publication_->BuildState('B'), 3);
  // The first GET? of a session asks for a full build; a count of 0 still gives one line.
  ASSERT_EQ(get(true, "", 0, answer), 0);
  EXPECT_EQ(answer.rfind("GET=\t#1\tSITE.SITE-A\tSTART", 0), 0u) << answer;
  EXPECT_EQ(answer.find("\t#2"), std::string::npos) << answer;
  EXPECT_EQ(publication_->BuildState('B'), 1);
  const struct {
    std::string_view From;
    uint8_t Status;
    const char* Starts;
  } reads[] = {
      {"#1", 0, "GET=\t#2\t"},              // after the line that carried #1
      {"#1", dorix::kAnswerToken, ""},      // #1 is the index of the last line sent (#2): nothing new
      {"20261215120000", 0, "GET=\t#3\t"},  // a date does not position the reading
      {"", 0, "GET=\t#4\t"},
  };
  for (const auto& r : reads) {
    EXPECT_EQ(get(false, r.From, 1, answer), r.Status) << r.From;
    EXPECT_EQ(answer.rfind(r.Starts, 0), 0u) << r.From << ": " << answer;
  }
  // Everything read: nothing to send (3); another connection carries no publication (8).
  ASSERT_EQ(get(false, "", 100000, answer), 0);
  EXPECT_EQ(get(false, "", 10, answer), dorix::kAnswerFin);
  EXPECT_EQ(answer, "");
  TNod* other = rig_.Add(ClassTNodVarBoolean, "Other");
  EXPECT_EQ(DorixPublicationHooks.ReadChanges(other, false, "", 1, answer), dorix::kAnswerAcces);
  ZopPullSourceOf = saved;
}

// ======== the subscription

class Subscription : public Publication {
 protected:
  // The message as the peer writes it to "ZOPImport": the status answered.
  uint8_t Deliver(const std::string& message) {
    TBuffer buffer(static_cast<uint32_t>(message.size()) + 1, 64);
    buffer.Append(message.data(), static_cast<uint32_t>(message.size()));
    TZODValue record;
    ValueFromBlob(record, &buffer);
    return SubscriptionFolder()->HandlePublication(nullptr, nullptr, record);
  }
  TNodRessIESiteZOP* Site(const std::string& identity) {
    return dynamic_cast<TNodRessIESiteZOP*>(SubscriptionFolder()->FindSiteByIdentity(identity));
  }
};

TEST_F(Subscription, APublicationBuildsTheSiteAndItsVariables) {
  ASSERT_NE(SubscriptionFolder(), nullptr);
  ASSERT_EQ(Deliver(Push()), 0);
  TNodRessIESiteZOP* site = Site("site-a");
  ASSERT_NE(site, nullptr);
  EXPECT_EQ(site->GetLabel(), "SITE-A");
  auto* digital = SubscriptionFolder()->FindVariableByAddress(site, items_[0]->GetPath());
  auto* integer = SubscriptionFolder()->FindVariableByAddress(site, items_[1]->GetPath());
  auto* text = SubscriptionFolder()->FindVariableByAddress(site, items_[2]->GetPath());
  ASSERT_NE(digital, nullptr);
  ASSERT_NE(integer, nullptr);
  ASSERT_NE(text, nullptr);
  EXPECT_TRUE(digital->IsOfClass(ClassTNodRessIEDigital));
  EXPECT_TRUE(integer->IsOfClass(ClassTNodRessIEInteger));
  EXPECT_TRUE(text->IsOfClass(ClassTNodRessIEString));
  EXPECT_EQ(integer->Kind(), kIEBoth);
  SetAsLong(*items_[1], 99);
  ASSERT_EQ(Deliver(Push()), 0);
  EXPECT_EQ(integer->GetImportedValueText(), "99");
  // W only: Export; R only: Import. A build whose count matches drops what it did not announce.
  const std::string head = "SITE-A\t\t2C\t0\tFalse\t\r";
  ASSERT_EQ(Deliver(head + "20240101000000\tSITE\tSITE-A\tV7.R.\tBuildBegin\r"
                           "20240101000000\tP.W\tW\tV5W..\t1,5\r"
                           "20240101000000\tP.R\tR\tV5.R.\t2,5\r"
                           "20240101000000\tSITE\tSITE-A\tV7.R.|2\tBuildEnd\r"),
            0);
  rig_.RunSeconds(0.5);
  auto* w = SubscriptionFolder()->FindVariableByAddress(site, "P.W");
  auto* r = SubscriptionFolder()->FindVariableByAddress(site, "p.r");
  ASSERT_NE(w, nullptr);
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(w->IsOfClass(ClassTNodRessIEReal));
  EXPECT_EQ(w->Kind(), kIEExportOnly);
  EXPECT_EQ(r->Kind(), kIEImportOnly);
  EXPECT_EQ(SubscriptionFolder()->FindVariableByAddress(site, items_[0]->GetPath()), nullptr);
}

TEST_F(Subscription, CredentialsAreAdoptedOnceAndCheckedAfterwards) {
  const std::string body = "20240101000000\tSITE\tB\tV7.R.\tWATCHDOG\r";
  ASSERT_EQ(Deliver("B\tPeerUser:Secret1\t2C\t0\tFalse\t\r" + body), 0);
  TNodRessIESiteZOP* site = Site("B");
  ASSERT_NE(site, nullptr);
  EXPECT_TRUE(site->CredentialsAdopted());
  EXPECT_EQ(site->Login(), "PeerUser");
  EXPECT_NE(site->WriteStatusExtra().find(GetText(kTextCredentialsAdopted)), std::string::npos);
  struct TCase {
    const char* Credentials;
    uint8_t Status;
  } const cases[] = {
      {"peeruser:Secret1", 0}, {"PeerUser:secret1", 3}, {"PeerUser:", 3}, {"", 3}, {"Other:Secret1", 3}};
  for (const auto& c : cases)
    EXPECT_EQ(Deliver(std::string("B\t") + c.Credentials + "\t2C\t0\tFalse\t\r" + body), c.Status)
        << c.Credentials;
  // No blob, no header: 0 and nothing applied.
  TZODValue text;
  ValueFromStr(text, "B\t\t2C\r");
  EXPECT_EQ(SubscriptionFolder()->HandlePublication(nullptr, nullptr, text), 0);
  EXPECT_EQ(Deliver(""), 0);
}

TEST_F(Subscription, JournalLinesMakeImportedEvents) {
  const std::string head = "EV\t\t2C\t0\tFalse\t\r";
  ASSERT_EQ(Deliver(head), 0);
  TNodRessIESiteZOP* site = Site("EV");
  ASSERT_NE(site, nullptr);
  SetChildBoolean(*site, TNodRessIESiteZOP::kZOPEvtEnable, true);
  auto line = [](const char* date, const char* letter) {
    return std::string("20240101000000\t:orvo.RESS.R1\tPump\tE7.R.\t") + date + "|Running|" + letter + "|1\r";
  };
  ASSERT_EQ(Deliver(head + line("20240101000000", "A")), 0);
  TNod* events = site->FindChildByName("Events");
  ASSERT_NE(events, nullptr);
  auto events_of = [&] {
    std::vector<TNodRessIEZOPEvent*> out;
    for (TNod* c = events->FirstChild(); c != nullptr; c = c->NextSibling())
      if (auto* e = dynamic_cast<TNodRessIEZOPEvent*>(c)) out.push_back(e);
    return out;
  };
  ASSERT_EQ(events_of().size(), 1u);
  TNodRessIEZOPEvent* event = events_of()[0];
  EXPECT_EQ(event->GetLabel(), "Pump");
  EXPECT_EQ(event->EventKind(), 'A');
  EXPECT_EQ(event->EventStatus(), "Running");
  EXPECT_TRUE(event->RawState());
  ASSERT_EQ(Deliver(head + line("20240101000100", "D")), 0);
  EXPECT_EQ(events_of().size(), 1u);  // one event per source
  EXPECT_EQ(event->EventKind(), 'D');
  EXPECT_FALSE(event->RawState());
  ASSERT_EQ(Deliver(head + line("20240101000200", "A")), 0);
  ASSERT_EQ(Deliver(head + line("20240101000300", "A")), 0);
  EXPECT_EQ(event->EventDate(), ParseDateTime("20240101000300", 8));
  // Setting EventKind to an empty text leaves it.
  SetChildText(*event, TNodRessIEZOPEvent::kEventKind, "");
  EXPECT_EQ(event->EventKind(), 'A');
}

TEST_F(Subscription, AutoCreatedSitesAreCapped) {
  for (int i = 0; i < TNodZOPImport::kAutoSitesMax + 3; ++i)
    Deliver("P" + std::to_string(i) + "\t\t2C\t0\tFalse\t\r");
  EXPECT_NE(Site("P0"), nullptr);
  EXPECT_EQ(Site("P" + std::to_string(TNodZOPImport::kAutoSitesMax + 2)), nullptr);
  EXPECT_EQ(Deliver("P" + std::to_string(TNodZOPImport::kAutoSitesMax + 2) + "\t\t2C\t0\tFalse\t\r"), 3);
}

}  // namespace zop_publication_test
