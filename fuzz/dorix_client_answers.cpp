// The DORIX client's answer readers on any bytes: a ZEL-NET site questions a station on a loopback circuit,
// and every request it sends is answered by the next line of the input, framed with a good check so that the
// step machines (identity and login, the build from the station's lists, state scans, journal, traces) read
// it. Nothing may crash, the session's request queue stays within its bound and the site's identity and
// reference stay short.
//
// Input: the first byte chooses the run (bit 0: the site builds itself from the station's lists, bit 1:
// DORIX+ instead of DORIX); the rest is the station's answers, one a line (LF ends a line; the fields are
// separated by TAB, as on the wire).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "net/core/connection.h"
#include "net/core/protocols.h"
#include "net/dorix/frames.h"
#include "net/dorix/session.h"
#include "nodes/values.h"
#include "services/dorix/client_items.h"
#include "services/dorix/dorix_site.h"
#include "testing/loopback.h"
#include "testing/resources.h"
#include "testing/values.h"
#include "tree/system/system_node.h"

namespace dorix_client_answers_fuzz {

// Rounds of 20 ms: 12 s of the station's life at most; a client that asks nothing for 5 s (its cycles are
// 1 s, its retries wait longer) is done.
constexpr int kRounds = 600;
constexpr int kIdleRounds = 250;

// The requests the client put on the wire since the last look (the wake sequences and checks left out).
size_t CountRequests(std::string& wire) {
  size_t n = 0;
  for (char c : wire)
    if (c == '\r') ++n;
  wire.clear();
  return n;
}

std::vector<std::string> AnswerLines(const uint8_t* data, size_t size) {
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line.push_back(static_cast<char>(data[i]));
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

void RunStation(uint8_t choice, const std::vector<std::string>& answers) {
  TResourceRig rig;
  auto* net = static_cast<loopback::TUpNet*>(rig.Add(loopback::ClassTUpNet, "LAN", &rig.Root()));
  net->SetValue(Bool(true));
  net->RunStage(kNodStageRun);
  auto* cnx = static_cast<TNodConnexionTCP*>(rig.Add(ClassTNodConnexionTCP, "DORIX", net));
  auto* site = static_cast<TNodRessIESiteZN*>(rig.AddResource("Station", nullptr, ClassTNodRessIESiteZN));
  SetChildText(*site, kIESiteConnexion, cnx->GetPath());
  site->SetPassword("Admin:Secret-1");
  SetChildBoolean(*site, TNodRessIESiteTele::kDateSyncro, false);
  SetChildBoolean(*site, kIESiteBuild, (choice & 1) != 0);
  rig.RunMs(100);
  cnx->ChildById(kCnxProtocol)->SetValue(Long((choice & 2) != 0 ? kProtocolDorixPlus : kProtocolDorix));
  cnx->ChildById(kCnxKind)->SetValue(Long(1));
  SetChildLong(*cnx, kCnxDorixEtatCycle, 1);
  SetChildLong(*cnx, kCnxDorixJrnlCycle, 1);
  SetChildLong(*cnx, kCnxDorixTraceCycle, 1);
  cnx->SetValue(Bool(true));
  cnx->SetStatus(kCnxOpening);
  size_t next = 0;
  int idle = 0;
  for (int round = 0; round < kRounds && idle < kIdleRounds && next < answers.size(); ++round) {
    rig.RunMs(20);
    auto* cv = static_cast<loopback::TCvLoop*>(net->FirstCv());
    if (cv == nullptr) break;
    const size_t requests = CountRequests(cv->Wire);
    idle = requests == 0 ? idle + 1 : 0;
    for (size_t asked = requests; asked > 0 && next < answers.size(); --asked) {
      dorix::TFrame frame;
      std::string framed;
      dorix::FrameLine(answers[next++], frame, framed);
      cv->Deliver(framed);
      if (net->FirstCv() != cv) break;
    }
    if (auto* session = dynamic_cast<TSocketDorix*>(cnx->AttachedSocket())) {
      if (session->QueueSize() > TSocketDorix::kQueueMax) std::abort();
      if (session->Identity().size() > kSiteIdentityMax) std::abort();
    }
  }
  if (site->Identity().size() > kSiteIdentityMax) std::abort();
}

}  // namespace dorix_client_answers_fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  dorix_client_answers_fuzz::RunStation(data[0], dorix_client_answers_fuzz::AnswerLines(data + 1, size - 1));
  return 0;
}
