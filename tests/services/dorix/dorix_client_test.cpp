// The DORIX client against a station of our own written into the test: a ZEL-NET site on a loopback circuit
// with the manual clock; the test reads each request the client sends and answers it like a station would
// (or as a broken or hostile one would). Identification, login and the clock check, the build of a new site
// from the station's lists, state scans and writes, the journal, traces, and the error limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "net/core/connection.h"
#include "net/core/protocols.h"
#include "net/dorix/frames.h"
#include "net/dorix/session.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "resources/pins.h"
#include "services/dorix/client_items.h"
#include "services/dorix/dorix_points.h"
#include "services/dorix/dorix_site.h"
#include "services/dorix/dorix_year_plan.h"
#include "services/histories/trace_blocks.h"
#include "services/schedules/year_schedule.h"
#include "testing/loopback.h"
#include "testing/resources.h"
#include "testing/values.h"

namespace dorix_client_test {

using TStation = std::function<std::string(const std::string& request)>;

std::string Framed(const std::string& fields) {
  dorix::TFrame frame;
  std::string out;
  dorix::FrameLine(fields, frame, out);
  return out;
}

// The requests on the wire: each line without its check, the wake sequences left out.
std::vector<std::string> Requests(std::string wire) {
  for (char& c : wire) c = static_cast<char>(c & 0x7F);
  std::vector<std::string> out;
  size_t at = 0;
  while (at < wire.size()) {
    size_t cr = wire.find('\r', at);
    if (cr == std::string::npos) cr = wire.size();
    const std::string part = wire.substr(at, cr - at);
    at = cr + 1;
    if (part.find('\x1B') != std::string::npos || part.size() < 2 || part[part.size() - 2] != '\t') continue;
    out.push_back(part.substr(0, part.size() - 2));
  }
  return out;
}

std::string Tabs(std::string text) {
  for (char& c : text)
    if (c == '|') c = '\t';
  return text;
}

class DorixClient : public ::testing::Test {
 protected:
  void SetUp() override {
    TraceEnabled = true;
    net_ = static_cast<loopback::TUpNet*>(rig_.Add(loopback::ClassTUpNet, "LAN", &rig_.Root()));
    net_->SetValue(Bool(true));
    net_->RunStage(kNodStageRun);
    cnx_ = static_cast<TNodConnexionTCP*>(rig_.Add(ClassTNodConnexionTCP, "DORIX", net_));
    site_ = static_cast<TNodRessIESiteZN*>(rig_.AddResource("Station", nullptr, ClassTNodRessIESiteZN));
    SetChildText(*site_, kIESiteConnexion, cnx_->GetPath());
    site_->SetPassword("Admin:Secret-1");
    SetChildBoolean(*site_, TNodRessIESiteTele::kDateSyncro, false);
    SetChildBoolean(*site_, kIESiteBuild, false);
    rig_.RunSeconds(4);
  }
  void Open(uint8_t protocol = kProtocolDorix) {
    cnx_->ChildById(kCnxProtocol)->SetValue(Long(protocol));
    cnx_->ChildById(kCnxKind)->SetValue(Long(1));
    SetChildLong(*cnx_, kCnxDorixEtatCycle, 30);
    SetChildLong(*cnx_, kCnxDorixJrnlCycle, 60);
    SetChildLong(*cnx_, kCnxDorixTraceCycle, trace_cycle_);
    cnx_->SetValue(Bool(true));
    cnx_->SetStatus(kCnxOpening);
    ASSERT_NE(Session(), nullptr) << int(cnx_->Status()) << " " << int(cnx_->Error());
  }
  TSocketDorix* Session() { return dynamic_cast<TSocketDorix*>(cnx_->AttachedSocket()); }
  loopback::TCvLoop* Cv() { return static_cast<loopback::TCvLoop*>(net_->FirstCv()); }

  // Runs for the time given, answering each request with what the station says (nothing for an empty
  // answer); every request is logged.
  void Serve(const TStation& station, int64_t ms) {
    for (int64_t t = 0; t < ms; t += 20) {
      rig_.RunMs(20);
      if (Cv() == nullptr) return;
      const std::vector<std::string> requests = Requests(Cv()->Wire);
      Cv()->Wire.clear();
      for (const std::string& request : requests) {
        log_.push_back(request);
        const std::string answer = station(request);
        if (!answer.empty()) Cv()->Deliver(Framed(Tabs(answer)));
        // A line after the answer: nothing is outstanding any more.
        if (!unasked_.empty() && Cv() != nullptr) Cv()->Deliver(Framed(Tabs(unasked_)));
      }
    }
  }
  bool Asked(const std::string& start) const {
    for (const std::string& r : log_)
      if (r.rfind(start, 0) == 0) return true;
    return false;
  }
  int CountAsked(const std::string& start) const {
    int n = 0;
    for (const std::string& r : log_)
      if (r.rfind(start, 0) == 0) ++n;
    return n;
  }
  std::string Log() const {
    std::string out;
    for (const std::string& r : log_) out += ReplaceChar(r, '\t', '|') + "\n";
    return out;
  }

  TResourceRig rig_;
  loopback::TUpNet* net_ = nullptr;
  TNodConnexionTCP* cnx_ = nullptr;
  TNodRessIESiteZN* site_ = nullptr;
  std::vector<std::string> log_;
  std::string unasked_;
  int32_t trace_cycle_ = 60;
};

// A station of Kind 6 ("20") with two resources, no traces and one journal event.
std::string StationOfKind6(const std::string& r, int32_t now_local) {
  const std::string today = FormatSecs(now_local, 3);
  if (r == "IDENT?") return "IDENT=|STATION-B|1.2.81|20";
  if (r.rfind("ACCES\t", 0) == 0)
    return r == "ACCES\tAdmin:Secret-1" ? "STATUT|000|Ok" : "STATUT|132|Err.Acces";
  if (r == "RESS?\t0\t10") return "RESS=|000|Pompe|A|0|Pump|Vanne|A|0||Alarme|A|0|Fault";
  if (r.rfind("RESS?", 0) == 0) return "STATUT|001|End";
  if (r.rfind("TRACE?", 0) == 0) return "STATUT|133|Err.Parameter";
  if (r == "ETAT?\t0\t3") return "ETAT=|000|A|RUN: 12.5|.|x|-|STOPPED";
  if (r.rfind("ETAT!", 0) == 0 || r.rfind("ACTIF!", 0) == 0) return "STATUT|000|Ok";
  if (r.rfind("ETAT?\t", 0) == 0) return "ETAT=|" + r.substr(6) + "|A|ON";
  if (r.rfind("ACTIF?\t", 0) == 0) return "ACTIF=|" + r.substr(7) + "|A|ON";
  if (r.rfind("J?\t#", 0) == 0) return "STATUT|001|End";
  if (r.rfind("J?", 0) == 0)
    return "J=|#17|" + FormatSecs(now_local - 30, 8) + "|x|x|2|Fault|A|DEFAULT|1234567A|x";
  if (r.rfind("EVEN?", 0) == 0 || r.rfind("FJRNL?", 0) == 0) return "STATUT|001|End";
  (void)today;
  return "STATUT|133|Err.Parameter";
}

TEST_F(DorixClient, ANewSiteBuildsItsVariablesThenScansWritesAndReadsTheJournal) {
  SetChildBoolean(*site_, kIESiteBuild, true);
  Open();
  const int32_t now = NowLocal();
  Serve([now](const std::string& r) { return StationOfKind6(r, now); }, 8000);
  // The identity, reference and Kind of the station.
  EXPECT_EQ(site_->Identity(), "STATION-B");
  EXPECT_EQ(site_->Reference(), "1.2.81");
  EXPECT_EQ(site_->SiteKind(), 6);
  ASSERT_TRUE(Session() != nullptr && Session()->LoggedIn()) << Log();
  // The list in blocks of 10; the slot without label makes no variable; the traces up to the refusal.
  EXPECT_TRUE(Asked("RESS?\t0\t10"));
  EXPECT_TRUE(Asked("RESS?\t10\t10"));
  EXPECT_TRUE(Asked("TRACE?\t1")) << Log();
  EXPECT_FALSE(site_->Building()) << Log();
  TNodRessImportExport_* pump = FindDorixVariable(site_, 0);
  TNodRessImportExport_* fault = FindDorixVariable(site_, 2);
  ASSERT_NE(pump, nullptr) << Log();
  ASSERT_NE(fault, nullptr);
  EXPECT_EQ(FindDorixVariable(site_, 1), nullptr);
  EXPECT_EQ(pump->Title(), "Pump");
  EXPECT_EQ(&pump->Class(), &ClassTNodRessIEZelNet);
  // The state scan covers codes 0..2 in one request and fills the variables.
  EXPECT_TRUE(Asked("ETAT?\t0\t3")) << Log();
  auto* zn_pump = static_cast<TNodRessIEZelNet*>(pump);
  auto* zn_fault = static_cast<TNodRessIEZelNet*>(fault);
  EXPECT_EQ(zn_pump->ZNCode(), 'A');
  EXPECT_EQ(zn_pump->ZNStatus(), "RUN: 12.5");
  EXPECT_EQ(zn_pump->Output(), "12.5");
  EXPECT_EQ(zn_fault->ZNCode(), '-');
  EXPECT_EQ(zn_fault->Output(), "STOPPED");
  // The journal: read from the start of this system, the event recorded for the variable of code 2.
  ASSERT_TRUE(Asked("J?\t")) << Log();
  bool found = false;
  for (const TJrnlEvent& e : rig_.Events())
    if (e.SourceNode == fault && e.Kind == kJrnlApparition && e.State.View() == "DEFAULT") found = true;
  EXPECT_TRUE(found) << Log();
  EXPECT_EQ(site_->LastEventDate(), now - 30);
  // The next read continues from the last id with a count of 5.
  EXPECT_TRUE(Asked("J?\t#17\t\t5")) << Log();

  // A value on InLink of a writable variable goes to the station.
  SetChildLong(*pump, kIEKind, kIEBoth);
  SetAsText(*pump->ChildById(kIEInLink), "ON");
  Serve([now](const std::string& r) { return StationOfKind6(r, now); }, 2000);
  EXPECT_TRUE(Asked("ETAT!\t0\tON")) << Log();
  EXPECT_FALSE(pump->HasPendingExport());
  // With CmdActif the write becomes ACTIF!.
  static_cast<TNodPropIEAddressZN*>(pump->ChildById(kIEAddress))->SetCmdActif(true);
  SetAsText(*pump->ChildById(kIEInLink), "A");
  Serve([now](const std::string& r) { return StationOfKind6(r, now); }, 2000);
  EXPECT_TRUE(Asked("ACTIF!\t0\tA")) << Log();
  // The scans repeat every EtatCycle (30 s).
  const int scans = CountAsked("ETAT?\t0\t3");
  Serve([now](const std::string& r) { return StationOfKind6(r, now); }, 31000);
  EXPECT_GT(CountAsked("ETAT?\t0\t3"), scans) << Log() << (Session() != nullptr) << int(cnx_->Error());
  EXPECT_LE(CountAsked("ETAT?\t0\t3"), scans + 2);
}

TEST_F(DorixClient, ScansGoInBlocksOfMaxReadRess) {
  SetChildLong(*site_, TNodRessIESiteZN::kMaxReadRess, 20);
  for (int code = 0; code <= 45; ++code) {
    auto* v = static_cast<TNodRessImportExport_*>(
        rig_.AddResource("V" + IntToStr(code), site_, ClassTNodRessIEZelNet));
    static_cast<TNodPropIEAddressZN*>(v->ChildById(kIEAddress))->SetAddress(code);
    SetChildLong(*v, kIEKind, kIEImportOnly);
  }
  Open();
  const int32_t now = NowLocal();
  Serve(
      [now](const std::string& r) {
        if (r.rfind("ETAT?\t", 0) == 0 && r.find('\t', 6) != std::string::npos) {
          const int first = StrToInt(GetField(r, 2, '\t'));
          const int count = StrToInt(GetField(r, 3, '\t'));
          std::string a = "ETAT=|" + IntToStr(first);
          for (int i = 0; i < count; ++i) a += "|A|S" + IntToStr(first + i);
          return a;
        }
        return StationOfKind6(r, now);
      },
      5000);
  EXPECT_EQ(CountAsked("ETAT?\t0\t20"), 1) << Log();
  EXPECT_EQ(CountAsked("ETAT?\t20\t20"), 1);
  EXPECT_EQ(CountAsked("ETAT?\t40\t6"), 1);
  auto* v45 = static_cast<TNodRessIEZelNet*>(FindDorixVariable(site_, 45));
  ASSERT_NE(v45, nullptr);
  EXPECT_EQ(v45->ZNStatus(), "S45");
}

TEST_F(DorixClient, TheClockIsSetWhenItIsSixtySecondsOrMoreOff) {
  SetChildBoolean(*site_, TNodRessIESiteTele::kDateSyncro, true);
  for (const int32_t offset : {59, 60}) {
    log_.clear();
    Open();
    const int32_t now = NowLocal();
    Serve(
        [now, offset](const std::string& r) {
          if (r == "IDENT?") return std::string("IDENT=|STATION-C|3.9|2c");
          const int32_t peer = NowLocal() + offset;
          if (r.rfind("D?", 0) == 0) return "D=|" + FormatSecs(peer, 4) + "|" + FormatSecs(peer, 6);
          if (r.rfind("D!", 0) == 0) return std::string("STATUT|000|Ok");
          return StationOfKind6(r, now);
        },
        3000);
    EXPECT_EQ(site_->SiteKind(), 9) << "the hardware code is read in any case";
    EXPECT_TRUE(Asked("D?")) << Log();
    EXPECT_EQ(Asked("D!\t"), offset >= 60) << offset << "\n" << Log();
    cnx_->SetValue(Bool(false));
    rig_.RunMs(100);
  }
}

TEST_F(DorixClient, FourTimeOutsCloseWith15AndThreeRefusedLoginsWith12) {
  Open();
  Serve([](const std::string&) { return std::string(); }, 90000);
  EXPECT_EQ(Session(), nullptr);
  EXPECT_EQ(cnx_->Error(), kResultEndTenta) << Log();

  log_.clear();
  Open();
  Serve(
      [](const std::string& r) {
        if (r == "IDENT?") return std::string("IDENT=|STATION-B|1.0|20");
        return std::string("STATUT|132|Err.Acces");
      },
      10000);
  EXPECT_EQ(Session(), nullptr);
  EXPECT_EQ(cnx_->Error(), kResultRefused) << Log();
  EXPECT_GE(CountAsked("ACCES\t"), 2);
}

// A connection that no site names: the site is the one whose identity the station answers, and its
// password is the login; for an identity no site holds there are no credentials, so nothing but the
// identity is asked and the session ends once its inactivity time (the shortest cycle, 30 s, + 15 s) passed,
// free for the next one.
TEST_F(DorixClient, WithoutALinkedSiteTheStationsIdentityChoosesTheSiteWhoseLoginIsSent) {
  struct TCase {
    const char* Identity;
    bool LogsIn;
  };
  for (const TCase& c : {TCase{"STATION-X", false}, TCase{"STATION-B", true}}) {
    SCOPED_TRACE(c.Identity);
    log_.clear();
    SetChildText(*site_, kIESiteConnexion, "");
    site_->StoreIdentity("STATION-B");
    Open();
    const TStation station = [&](const std::string& r) {
      return r == "IDENT?" ? "IDENT=|" + std::string(c.Identity) + "|1.2.81|20"
                           : StationOfKind6(r, NowLocal());
    };
    Serve(station, 5000);
    ASSERT_NE(Session(), nullptr) << Log();
    EXPECT_EQ(Session()->Site(), c.LogsIn ? site_ : nullptr);
    EXPECT_EQ(Session()->LoggedIn(), c.LogsIn) << Log();
    EXPECT_EQ(Asked("ACCES\tAdmin:Secret-1"), c.LogsIn) << Log();
    if (c.LogsIn) continue;
    EXPECT_EQ(log_, std::vector<std::string>{"IDENT?"});
    Serve(station, 45000);
    EXPECT_EQ(Session(), nullptr);
    EXPECT_EQ(cnx_->Error(), kResultEnd);
    EXPECT_EQ(log_, std::vector<std::string>{"IDENT?"});
  }
}

TEST_F(DorixClient, NumberedAnswersMustCarryTheRequestNumberAndUnaskedLinesAreIgnored) {
  auto* v = static_cast<TNodRessIEZelNet*>(rig_.AddResource("V0", site_, ClassTNodRessIEZelNet));
  static_cast<TNodPropIEAddressZN*>(v->ChildById(kIEAddress))->SetAddress(0);
  SetChildLong(*v, kIEKind, kIEImportOnly);
  Open();
  // A Kind 9 station whose reference reads 4.0 numbers its frames.
  bool wrong_number_sent = false;
  const TStation station = [&](const std::string& r) {
    if (r == "IDENT?") return std::string("IDENT=|STATION-D|4.0|2C");
    if (r.size() < 7 || r[0] != '#') return std::string();
    const std::string number = r.substr(0, 6);
    if (r.find("ACCES") != std::string::npos) {
      if (!wrong_number_sent) {
        wrong_number_sent = true;
        return std::string("#00077|STATUT|000|Ok");
      }
      return number + "|STATUT|000|Ok";
    }
    if (r.find("ETAT?") != std::string::npos) return number + "|ETAT=|000|A|SCANNED";
    return number + "|STATUT|001|End";
  };
  Serve(station, 3000);
  ASSERT_NE(Session(), nullptr);
  EXPECT_TRUE(Asked("#00001\tACCES\t")) << Log();
  EXPECT_FALSE(Session()->LoggedIn()) << "an answer with another number is dropped";
  // After the time-out the login is asked again and the right number is taken.
  Serve(station, 20000);
  ASSERT_NE(Session(), nullptr);
  EXPECT_TRUE(Session()->LoggedIn()) << Log();
  EXPECT_EQ(v->ZNStatus(), "SCANNED");
  // A line nobody asked for changes nothing.
  unasked_ = "ETAT=|000|A|HACKED";
  Serve(station, 2000);
  EXPECT_EQ(v->ZNStatus(), "SCANNED");
}

TEST_F(DorixClient, TraceAnswersFillTheImportedBlockAndBadOnesAreIgnored) {
  SetChildLong(*site_, TNodRessIESiteTele::kKind, 9);
  auto* block = static_cast<TNodFnctTraceIE*>(
      site_->FnctFolder()->FindOrCreateChild(&ClassTNodFnctTraceIEAnalog, "F1", true));
  ASSERT_NE(block, nullptr);
  SetChildText(*block, kTraceAddress, "001");
  trace_cycle_ = 10;
  Open();
  const int32_t t0 = EncodeDateTime(2025, 3, 5, 10, 0, 0);
  const std::string when = "05|03|2025|10|00|00";
  int answers = 0;
  Serve(
      [&](const std::string& r) {
        if (r == "IDENT?") return std::string("IDENT=|STATION-E|3.9|2C");
        if (r.rfind("T?\t001", 0) == 0) {
          switch (answers++) {
            case 0:
              return std::string("T=|001|x|x|60|05|03|2025|10");  // fewer than 11 fields
            case 1:
              return "T=|70000|x|x|60|" + when + "|1|2|3";  // a trace number over 65535
            case 2:
              return std::string("T=|001|x|x|60|05|03|2025|99|00|00|1|2|3");  // no time
            case 3:
              return "T=|001|x|x|60|" + when + "|30|20|10";
            default:
              return std::string("STATUT|001|End");
          }
        }
        return StationOfKind6(r, NowLocal());
      },
      50000);
  ASSERT_GE(answers, 4) << Log();
  ASSERT_NE(block->Trace(), nullptr);
  EXPECT_EQ(block->SampleCount(), 3u) << Log();
  EXPECT_EQ(block->LastSampleTime(), t0);
  EXPECT_EQ(block->OldestSampleTime(), t0 - 120);
}

// A Kind 4 station ("16") whose journal is browsed with "JRNL?": "<" the oldest event, "+" the next one;
// the events are JRNL= lines of 18 fields naming their origin station in field 7.
std::string BrowsedEvent(const char* direction, int id, const char* station, int code, const char* source,
                         const char* state) {
  const std::string n = PadLeft(IntToStr(id), 4, '0');
  return std::string("JRNL=|") + direction + "|" + n + "|04/03/25|05:06:07|?|" + station + "|x|Evenement|" +
         n + "|04/03/25|05:06:" + TwoDigits(id) + "|" + PadLeft(IntToStr(code), 3, '0') + "|1|" + state +
         "|ON " + source + "|" + source + "|?";
}

TEST_F(DorixClient, AKind4StationsJournalIsBrowsedAndItsVariablesLearnt) {
  SetChildBoolean(*site_, kIESiteBuild, true);
  Open();
  int next_answers = 0;
  int first_answers = 0;
  Serve(
      [&](const std::string& r) {
        if (r == "IDENT?") return std::string("IDENT=|STATION-K|1.0|16");
        if (r.rfind("RESS?", 0) == 0 || r.rfind("TRACE?", 0) == 0) return std::string("STATUT|001|End");
        // The first answer to "<" names another direction: it is not taken, "<" is asked again.
        if (r == "JRNL?\t<")
          return first_answers++ == 0 ? BrowsedEvent("+", 6, "STATION-K", 3, "Pump", "A")
                                      : BrowsedEvent("<", 7, "STATION-K", 3, "Pump", "A");
        if (r == "JRNL?\t+") {
          switch (next_answers++) {
            case 0:
              return BrowsedEvent("+", 8, "STATION-K", 4, "Valve", "D");
            case 1:
              return std::string();  // no answer: the same event is asked for again
            default:
              return std::string("STATUT|001|End");
          }
        }
        if (r == "JRNL?\t=") return BrowsedEvent("=", 8, "STATION-K", 4, "Valve", "D");
        return StationOfKind6(r, NowLocal());
      },
      60000);
  EXPECT_EQ(site_->SiteKind(), 4);
  EXPECT_GE(CountAsked("JRNL?\t<"), 2) << Log();
  EXPECT_TRUE(Asked("JRNL?\t=")) << Log();
  // The variables the events name, learnt while the site builds: imported, without ACTIF commands.
  for (const auto& [code, label] : {std::pair{3, "Pump"}, std::pair{4, "Valve"}}) {
    SCOPED_TRACE(code);
    TNodRessImportExport_* v = FindDorixVariable(site_, code);
    ASSERT_NE(v, nullptr) << Log();
    EXPECT_EQ(&v->Class(), &ClassTNodRessIEZelNet);
    EXPECT_EQ(v->Title(), label);
    EXPECT_EQ(GetChildLong(*v, kIEKind), kIEImportOnly);
    EXPECT_EQ(v->IEOptions(), kIENoOperationalMode);
    EXPECT_FALSE(static_cast<TNodPropIEAddressZN*>(v->ChildById(kIEAddress))->CmdActif());
  }
  // The events taken (7, then 8 twice: "+" and "=") are recorded for their variables; the one not taken
  // (6) is not.
  int pump_events = 0, valve_events = 0;
  for (const TJrnlEvent& e : rig_.Events()) {
    if (e.SourceNode == FindDorixVariable(site_, 3)) ++pump_events;
    if (e.SourceNode == FindDorixVariable(site_, 4)) ++valve_events;
  }
  EXPECT_EQ(pump_events, 1) << Log();
  EXPECT_GE(valve_events, 1) << Log();
  EXPECT_EQ(site_->LastEventDate(), EncodeDateTime(2025, 3, 4, 5, 6, 8));
}

TEST_F(DorixClient, AStationThatRefusesTheBrowseIsAskedAgainEveryFiveSeconds) {
  Open();
  Serve(
      [](const std::string& r) {
        if (r == "IDENT?") return std::string("IDENT=|STATION-R|1.0|16");
        if (r.rfind("JRNL?", 0) == 0) return std::string("STATUT|133|Err.Parameter");
        return StationOfKind6(r, NowLocal());
      },
      12000);
  EXPECT_GE(CountAsked("JRNL?\t<"), 2) << Log();
  EXPECT_LE(CountAsked("JRNL?\t<"), 4) << Log();
}

TEST(DorixClientParts, TheETuscasEventsGoToTheStationsTheyName) {
  TResourceRig rig;
  auto* tusca = static_cast<TNodRessIESiteZN*>(rig.AddResource("Tusca", nullptr, ClassTNodRessIEETusca));
  auto* known = static_cast<TNodRessIESiteZN*>(rig.AddResource("Known", nullptr, ClassTNodRessIESiteZN));
  known->StoreIdentity("ST-KNOWN");
  rig.RunSeconds(4);
  SetChildLong(*tusca, TNodRessIESiteTele::kKind, 4);
  struct TCase {
    const char* Station;
    bool Building;
    const char* GoesTo;  // the identity of the site that records the event
  };
  const TCase cases[] = {
      {"ST-KNOWN", false, "ST-KNOWN"},
      // An unknown station while the E-Tusca builds: a site of its own, Kind 7, correlated.
      {"ST-NEW", true, "ST-NEW"},
      // An unknown station otherwise, and a blank identity: the E-Tusca itself.
      {"ST-OTHER", false, ""},
      {"   ", true, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Station);
    SetChildBoolean(*tusca, kIESiteBuild, c.Building);
    const size_t before = rig.Events().size();
    TSocketDorix session(TConnectionRecord{});
    TItemJrnl item(session, 4);
    session.BindSite(tusca);
    int32_t step = 7;
    bool retry = false;
    const std::string line = Tabs(BrowsedEvent("+", 9, c.Station, 5, "Door", "A"));
    item.TakeAnswer("JRNL=", step, retry, dorix::kAnswerData, line);
    session.BindSite(nullptr);
    EXPECT_TRUE(retry);
    ASSERT_EQ(rig.Events().size(), before + 1);
    const TNod* source = rig.Events().back().SourceNode;
    TNodRessIESiteZN* site = *c.GoesTo == 0 ? tusca : FindDorixSite(c.GoesTo);
    ASSERT_NE(site, nullptr);
    EXPECT_TRUE(source == site || IsInside(source, site)) << source->GetPath();
    if (std::string(c.GoesTo) == "ST-NEW") {
      EXPECT_EQ(site->SiteKind(), 7);
      EXPECT_TRUE(site->Correlation());
      EXPECT_EQ(site->DiffZN(), 0);
    }
  }
  EXPECT_EQ(FindDorixSite("ST-OTHER"), nullptr);
}

TEST(DorixClientParts, DescriptionsIdentitiesAndLimits) {
  TResourceRig rig;
  auto* site = static_cast<TNodRessIESiteZN*>(rig.AddResource("S", nullptr, ClassTNodRessIESiteZN));
  // Identity: trimmed and cut to 15.
  site->StoreIdentity("  ABCDEFGHIJKLMNOPQRS  ");
  EXPECT_EQ(site->Identity(), "ABCDEFGHIJKLMNO");
  // Limits of the properties.
  SetChildLong(*site, TNodRessIESiteZN::kMaxReadRess, 0);
  EXPECT_EQ(site->MaxReadRess(), 1);
  SetChildLong(*site, TNodRessIESiteZN::kMaxReadRess, 5000);
  EXPECT_EQ(site->MaxReadRess(), 1000);
  SetChildLong(*site, TNodRessIESiteZN::kKeyboardType, 7);
  EXPECT_EQ(site->KeyboardType(), 2);
  SetChildText(*site, TNodRessIESiteZN::kLastEventDate, "20240305102500");
  EXPECT_EQ(site->LastEventDate(), EncodeDateTime(2024, 3, 5, 10, 25, 0));
  EXPECT_EQ(GetChildText(*site, TNodRessIESiteZN::kLastEventDate), "20240305102500");
  // A raw command's number is no variable's.
  auto* cmd = static_cast<TNodRessImportExport_*>(rig.AddResource("C", site, ClassTNodRessCmdDorix));
  static_cast<TNodPropIEAddressZN*>(cmd->ChildById(kIEAddress))->SetAddress(7);
  EXPECT_EQ(FindDorixVariable(site, 7), nullptr);
  SetChildText(*cmd, TNodRessCmdDorix::kSeparator, "");
  EXPECT_EQ(static_cast<TNodRessCmdDorix*>(cmd)->Separator(), '|');
  // A described point: an "R=" line with odd hexadecimal keeps that configuration empty.
  auto* znr = static_cast<TNodRessZNR*>(rig.AddResource("R", site, ClassTNodRessZNR));
  EXPECT_TRUE(znr->ParseRLine(Tabs("R=|012|9|4|ABC|4142|00|Level"), znr->ImportNo()));
  EXPECT_EQ(znr->RemoteKind(), 9);
  EXPECT_EQ(znr->RemoteConfig(0), "");
  EXPECT_EQ(znr->RemoteConfig(1), "AB");
  EXPECT_EQ(znr->RemoteLabel(), "Level");
  EXPECT_FALSE(znr->ParseRLine(Tabs("X=|012|9"), znr->ImportNo()));
  // Output from the status text.
  struct TCase {
    const char* Status;
    char Code;
    const char* Output;
  };
  for (const TCase& c : {TCase{"A: 12.5", 'A', "12.5"}, TCase{"RUNNING", 'A', "1"},
                         TCase{"RUNNING", '.', "0"}, TCase{"LONGER RUNNING", 'M', "RUNNING"}})
    EXPECT_EQ(DorixOutputOfStatus(c.Status, c.Code), c.Output) << c.Status << " " << c.Code;
  // Hardware codes in any case.
  EXPECT_EQ(DorixKindOfHardware("2c"), 9);
  EXPECT_EQ(DorixKindOfHardware("2A"), 7);
  EXPECT_EQ(DorixKindOfHardware("99"), 0);
  EXPECT_EQ(DorixKindOfHardware("|"), 0);
}

TEST(DorixClientParts, TheTerminalSiteIsOneAndOpensNothingElsewhere) {
  TResourceRig rig;
  // Not the terminal hardware: a new ZEL-NET site every time, never the "BRIK" site.
  TNodRessIESiteZN* a = AutoCreateDorixSite("  PEER-1 ", "p4ssword-that-is-too-long", 7, true);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(&a->Class(), &ClassTNodRessIESiteZN);
  EXPECT_EQ(a->Identity(), "PEER-1");
  EXPECT_EQ(a->Title(), "PEER-1");
  EXPECT_EQ(a->Password(), "p4ssword-that-i");
  EXPECT_EQ(a->SiteKind(), 7);
  EXPECT_TRUE(a->Building());
  TNodRessIESiteZN* b = AutoCreateDorixSite("PEER-2", "x", 6, false);
  EXPECT_NE(a, b);
  // A "BRIK" site loaded on other hardware has no children that open ports.
  auto* brik = rig.AddResource("BRIK", nullptr, ClassTNodRessIEBRIKDumo);
  ASSERT_NE(brik, nullptr);
  EXPECT_EQ(brik->FindChildByName("COM1"), nullptr);
  EXPECT_EQ(brik->FindChildByName("COM2"), nullptr);
}

// ======== the year schedule of a station (PA? and PA!)

// The rig's clock stands in May 2025; 1 January 2025 is a Wednesday: the year's entries start on Monday 30
// December, two entries before 1 January.
constexpr int kPlanYear = 25;

class DorixYearPlan : public DorixClient {
 protected:
  void SetUp() override {
    DorixClient::SetUp();
    plan_ = static_cast<TNodRessZNPA*>(rig_.AddResource("Year", site_, ClassTNodRessZNPA));
    static_cast<TNodPropIEAddressZN*>(plan_->ChildById(kIEAddress))->SetAddress(12);
    schedule_ = plan_->Schedule();
    ASSERT_NE(schedule_, nullptr);
    ASSERT_EQ(2000 + SecsToDateRecord(schedule_->LocalNow()).Year, 2000 + kPlanYear);
    SetAsText(*schedule_->DayType(1), "Holiday=4");
    rig_.RunSeconds(1);
  }
  // A station that answers "PA?" with the line given and acknowledges every "PA!" month up to the one given
  // (then refuses it).
  std::string Station(const std::string& r) {
    if (r.rfind("PA?\t12\t#0", 0) == 0) return year_answer_;
    if (r.rfind("PA!\t12\t#", 0) == 0) {
      const int month = StrToInt(GetField(r, 3, '\t').substr(1));
      if (month != refused_month_) return std::string("STATUT|000|Ok");
      refused_month_ = 0;
      return std::string("STATUT|133|Err.Parameter");
    }
    return StationOfKind6(r, NowLocal());
  }
  // Serves until the condition holds (at most the time given).
  void ServeUntil(const std::function<bool()>& done, int64_t ms) {
    for (int64_t t = 0; t < ms && !done(); t += 100)
      Serve([this](const std::string& r) { return Station(r); }, 100);
  }
  std::vector<std::string> Writes() const {
    std::vector<std::string> out;
    for (const std::string& r : log_)
      if (r.rfind("PA!", 0) == 0) out.push_back(ReplaceChar(r, '\t', '|'));
    return out;
  }
  TNodRessZNPA* plan_ = nullptr;
  TNodPlanningYear* schedule_ = nullptr;
  std::string year_answer_;
  int refused_month_ = 0;
};

TEST_F(DorixYearPlan, TheYearIsReadOnceThenEachChangeIsWrittenMonthByMonth) {
  Open();
  // The station's year: two entries before 1 January, then 1 January Holiday (code 4), 2 January a day
  // without code, 3 January code 7 and 4 January code 0 (no day type has them yet); the days after the
  // answer have no code.
  year_answer_ = "PA=|1|0|000|000|005|000|008|001";
  // A change before the year was ever read asks for it first.
  schedule_->MarkEdited(0);
  Serve([this](const std::string& r) { return Station(r); }, 3000);
  ASSERT_TRUE(Asked("PA?\t12\t#0")) << Log();
  EXPECT_TRUE(Writes().empty()) << Log();
  EXPECT_TRUE(plan_->ImportedOnce());
  EXPECT_EQ(schedule_->DayTypeAt(kPlanYear, 1), 1);
  EXPECT_EQ(schedule_->DayTypeAt(kPlanYear, 2), 0);
  EXPECT_EQ(schedule_->DayTypeAt(kPlanYear, 3), 2);
  EXPECT_EQ(schedule_->DayTypeAt(kPlanYear, 4), 3);
  EXPECT_EQ(schedule_->DayTypeAt(kPlanYear, 200), 0);
  ASSERT_EQ(schedule_->DayTypeCount(), 4);
  EXPECT_EQ(schedule_->DayType(2)->Value(), "Ressource=7");
  EXPECT_EQ(schedule_->DayType(3)->Value(), "Ressource=0");
  EXPECT_FALSE(plan_->HasPendingExport()) << "a year read is not sent back";

  // A change on the year grid: the twelve months go out, each after the last was acknowledged.
  schedule_->SetDayTypeAt(kPlanYear, 32, 1);  // 1 February
  schedule_->MarkEdited(0);
  const int reads = CountAsked("PA?\t12\t#0");
  Serve([this](const std::string& r) { return Station(r); }, 5000);
  const std::vector<std::string> writes = Writes();
  ASSERT_EQ(writes.size(), 12u) << Log();
  EXPECT_EQ(writes[0].substr(0, 50), "PA!|12|#1|0|000|000|005|000|008|001|000|000|000|00") << writes[0];
  EXPECT_EQ(std::count(writes[0].begin(), writes[0].end(), '|'), 3 + 2 + 31);
  EXPECT_EQ(writes[1].substr(0, 22), "PA!|12|#2|33|005|000|0") << writes[1];
  EXPECT_EQ(std::count(writes[1].begin(), writes[1].end(), '|'), 3 + 28);
  EXPECT_EQ(writes[11].substr(0, 14), "PA!|12|#12|336") << writes[11];
  EXPECT_FALSE(plan_->HasPendingExport());
  // Once the year is written, it is read back.
  EXPECT_EQ(CountAsked("PA?\t12\t#0"), reads + 1) << Log();
}

TEST_F(DorixYearPlan, AMonthTheStationRefusesSendsTheYearAgainLater) {
  Open();
  year_answer_ = "PA=|1|0";
  schedule_->MarkEdited(0);
  ServeUntil([this] { return plan_->ImportedOnce(); }, 10000);
  ASSERT_TRUE(plan_->ImportedOnce()) << Log();
  refused_month_ = 4;
  schedule_->MarkEdited(0);
  Serve([this](const std::string& r) { return Station(r); }, 4000);
  // Months 1 to 3 acknowledged, the fourth refused once: the year goes out again from month 1.
  const std::vector<std::string> writes = Writes();
  ASSERT_EQ(writes.size(), 4u + 12u) << Log();
  EXPECT_EQ(writes[3].substr(0, 10), "PA!|12|#4|");
  EXPECT_EQ(writes[4].substr(0, 10), "PA!|12|#1|");
  EXPECT_EQ(writes.back().substr(0, 11), "PA!|12|#12|");
  EXPECT_FALSE(plan_->HasPendingExport());
  EXPECT_GE(plan_->ExportErrors(), 1u);
}

TEST_F(DorixYearPlan, BadYearAnswersStoreNothing) {
  schedule_->SetDayTypeAt(kPlanYear, 1, 1);
  schedule_->SetDayTypeAt(kPlanYear, 3, 1);
  struct TCase {
    const char* Answer;
    bool Taken;
  };
  const TCase cases[] = {
      {"PA=|0|0|001|001|001", false},      // field 2 outside 1..16
      {"PA=|17|0|001|001|001", false},     //
      {"PA=|1", false},                    // no first index
      {"PA=|1|x|001", false},              // a first index that is no number
      {"PA=|1|0|001|001|abc|001", false},  // a code that is no number
      {"PA=|1|0|001|001|-01", false},      // a negative code
      {"PA=|1|0|001|001|1000", false},     // a code over 999
      {"PA=|1|999|001|001", true},         // an index past the year: taken, no day touched
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Answer);
    const uint16_t served = plan_->ImportServedNo();
    plan_->NewImportRequest();
    EXPECT_EQ(plan_->ImportYear(Tabs(c.Answer), plan_->ImportNo()), c.Taken);
    EXPECT_NE(plan_->ImportServedNo(), served) << "the request counts as served";
    EXPECT_EQ(schedule_->DayTypeAt(kPlanYear, 1), 1);
    EXPECT_EQ(schedule_->DayTypeAt(kPlanYear, 2), 0);
    EXPECT_EQ(schedule_->DayTypeAt(kPlanYear, 3), 1);
    EXPECT_EQ(schedule_->DayTypeCount(), 2);
  }
  // A refused answer through the client: served, shown as a failed import, nothing changed.
  Open();
  year_answer_ = "PA=|1|0|000|000|001|zz";
  plan_->NewImportRequest();
  ServeUntil([this] { return Asked("PA?\t12\t#0"); }, 10000);
  Serve([this](const std::string& r) { return Station(r); }, 200);
  ASSERT_TRUE(Asked("PA?\t12\t#0")) << Log();
  uint16_t number = 0;
  EXPECT_FALSE(plan_->GetPendingImport(number));
  EXPECT_EQ(plan_->ImportFaultCode(), 8);
  EXPECT_EQ(schedule_->DayTypeAt(kPlanYear, 1), 1);
  // A short answer (the station's year ends there): the days after it have no code.
  // The answer starts at 2 January (index 3): 1 January is left as it is.
  EXPECT_TRUE(plan_->ImportYear(Tabs("PA=|1|3|005"), plan_->ImportNo()));
  EXPECT_EQ(schedule_->DayTypeAt(kPlanYear, 1), 1);
  EXPECT_EQ(schedule_->DayTypeAt(kPlanYear, 2), 1);
  EXPECT_EQ(schedule_->DayTypeAt(kPlanYear, 3), 0);
  EXPECT_EQ(schedule_->DayTypeAt(kPlanYear, 365), 0);
}

TEST_F(DorixYearPlan, DayTypesWithoutCodeTakeTheStationsCodesAndAFullScheduleUsesType15) {
  // Fifteen day types: TD0 without code, TD1..TD14 with codes 1..14 but TD5, which has none.
  for (int n = 2; n < kDayTypesMax; ++n) ASSERT_TRUE(schedule_->AddOrRemoveDayType("T", true));
  for (int n = 1; n < kDayTypesMax; ++n)
    SetAsText(*schedule_->DayType(n), n == 5 ? std::string("Free") : "T=" + IntToStr(n));
  // Code 50 (49): TD5 takes it; code 60 (59): no day type left, so day type 15; code 0: TD0.
  EXPECT_TRUE(plan_->ImportYear(Tabs("PA=|1|2|050|060|000|004"), plan_->ImportNo()));
  EXPECT_EQ(schedule_->DayType(5)->Value(), "Ressource=49");
  EXPECT_EQ(schedule_->DayTypeAt(kPlanYear, 1), 5);
  EXPECT_EQ(schedule_->DayTypeAt(kPlanYear, 2), 15);
  EXPECT_EQ(schedule_->DayTypeAt(kPlanYear, 3), 0);
  EXPECT_EQ(schedule_->DayTypeAt(kPlanYear, 4), 3);
  // A state scan over the variable's number neither changes the year nor serves a pending read.
  plan_->NewImportRequest();
  EXPECT_FALSE(plan_->ImportString("A", plan_->ImportNo()));
  uint16_t number = 0;
  EXPECT_TRUE(plan_->GetPendingImport(number));
  EXPECT_EQ(TNodRessZNPA::DayTypeDorixCode("Holiday=4"), 5);
  EXPECT_EQ(TNodRessZNPA::DayTypeDorixCode("Holiday"), 0);
}

}  // namespace dorix_client_test
