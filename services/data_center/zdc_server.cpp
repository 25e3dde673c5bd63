/*
 * Answers the posted requests of remote units: the front end turns one request body into one
 * answer body, while the server keeps the sessions and hands each element to the unit's record.
 * ProcessBody drives it in a fixed order: ProcessRequest for the birth element, ProcessItem for
 * what follows, CloseRequest at the end. The server remembers a single current record between
 * these calls, so one request must be finished before the next begins. Both nodes share an on/off
 * base whose cycle installs or uninstalls them to follow their own value and drops expired
 * sessions.
 */
#include "services/data_center/zdc_server.h"

#include <sodium.h>

#include <algorithm>

#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/timers.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "nodes/values.h"
#include "resources/commands/exchange.h"
#include "resources/registry.h"
#include "resources/zep_records.h"
#include "services/data_center/remote_units.h"

ORVO_NOD_CLASS_DEFINE(TNodZDC_Abstract, TNodVarBoolean,
                      NodInfoSystemOnly(kKindBoolean, 0, kNodDefaultIcon, 0), nullptr);
ORVO_NOD_CLASS_DEFINE(TNodZDC_ServerAbstract, TNodZDC_Abstract,
                      NodInfoSystemOnly(kKindBoolean, 0, kNodDefaultIcon, 0), nullptr);
ORVO_NOD_CLASS_DEFINE(TNodZDC_ServerWithRAM, TNodZDC_ServerAbstract,
                      NodInfoSystemOnly(kKindBoolean, 0, kNodDefaultIcon, 0), nullptr);
ORVO_NOD_CLASS_DEFINE(TNodZDC_Server, TNodZDC_ServerWithRAM,
                      NodInfoSystemOnly(kKindBoolean, 0, kNodDefaultIcon, 0));
ORVO_NOD_CLASS_DEFINE(TNodZDC_DriverAbstract, TNodZDC_Abstract,
                      NodInfoSystemOnly(kKindBoolean, 0, kNodDefaultIcon, 0), nullptr);
ORVO_NOD_CLASS_DEFINE(TNodZDC_ZEPFrontal, TNodZDC_DriverAbstract,
                      NodInfoSystemOnly(kKindBoolean, 0, kNodDefaultIcon, 0));

namespace {

// Not an owner. It is cleared when the node stops or is freed, not when it is switched off, so
// callers must also ask Ready().
TNodZDC_ServerWithRAM* TheGlobalZdcServer = nullptr;

constexpr uint16_t kZdcCycleMs = 100;
constexpr uint32_t kTextZdcMenu = 992700;  // "ZEL-DataCenter"

// Statuses after which the unit's items are still worked on. ProcessRequest uses this to keep the
// current record and ProcessBody to read on, so both follow the same rule.
bool GoesOn(int status) {
  return status == kZdcStatusOk || status == kZdcStatusNeedSchema || status == kZdcStatusNeedData;
}

}  // namespace

TNodZDC_ServerWithRAM* GlobalZdcServer() {
  return TheGlobalZdcServer;
}

// ---- on/off base

void TNodZDC_Abstract::HandleStage(uint8_t stage) {
  TNodVarBoolean::HandleStage(stage);
  switch (stage) {
    case kNodStageCreate:
      DeclareProperty(kZdcReady, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
      break;
    case kNodStageStart:
      SetCyclic(true);
      break;
    case kNodStageRun:
      RunSwitch();
      MsTimerArm(CycleTimer, kZdcCycleMs);
      break;
    case kNodStageStop:
      // Only Ready falls here; the own value stays on, so a later run sees the difference and
      // installs again.
      if (Uninstall(true)) UpdateByteField(*this, kZdcReady, false, ready_);
      break;
    default:
      break;
  }
}

// Brings ready_ in line with value_. A cycle that finds them different only switches, and work
// starts with the next one. When Install or Uninstall returns false, ready_ keeps its old value
// and the following cycle tries again.
void TNodZDC_Abstract::RunSwitch() {
  if (value_ != ready_) {
    if (value_ ? Install() : Uninstall(false)) UpdateByteField(*this, kZdcReady, value_, ready_);
    return;
  }
  if (!ready_) return;
  Step();
  const int32_t second = GetUptime();
  // Cycles come far more often than once a second, so the remembered second limits Cleanup to one
  // call per uptime second. The start value -1 lets the first working cycle clean up at once.
  if (second != last_cleanup_second_) {
    last_cleanup_second_ = second;
    Cleanup();
  }
}

std::string TNodZDC_Abstract::GetChildName(int32_t id) const {
  return id == kZdcReady ? std::string("Ready") : TNodVarBoolean::GetChildName(id);
}

bool TNodZDC_Abstract::GetChildValue(int32_t id, TZODValue& value) {
  if (id != kZdcReady) return TNodVarBoolean::GetChildValue(id, value);
  ValueFromBool(value, ready_);
  return true;
}

// Writing Ready reports success but changes nothing, because RunSwitch compares ready_ with value_
// to decide whether to install.
bool TNodZDC_Abstract::SetChildValue(int32_t id, const TZODValue& value) {
  // Ready follows the switch; nobody sets it.
  if (id == kZdcReady) return true;
  return TNodVarBoolean::SetChildValue(id, value);
}

// ---- sessions

void TNodZDC_ServerAbstract::HandleStage(uint8_t stage) {
  TNodZDC_Abstract::HandleStage(stage);
  if (stage == kNodStageFree) {
    // The two tables go together: by_unit_ holds bare pointers to sessions that sessions_ owns.
    sessions_.clear();
    by_unit_.clear();
  }
}

TZACSession* TNodZDC_ServerAbstract::OpenSession(std::string_view sid, const TZepCommand& birth,
                                                 int32_t account, int32_t zid) {
  (void)birth;
  const std::string key = CutText(sid, kZepIdMax);
  // An SID that is empty, or already in use once cut to kZepIdMax, opens nothing.
  if (key.empty() || sessions_.count(key) != 0) return nullptr;
  // A unit that opens more sessions than it can use loses its oldest; the table as a whole stays bounded.
  if (by_unit_.count(zid) >= kZdcSessionsPerUnit) {
    auto [first, last] = by_unit_.equal_range(zid);
    // Order is set once at opening, so the session opened first goes, even if it was used most
    // recently. With four sessions of orders 3, 5, 8 and 9, a fifth opening drops 3.
    auto oldest = std::min_element(
        first, last, [](const auto& a, const auto& b) { return a.second->Order < b.second->Order; });
    DestroySession(oldest->second);
  }
  // Tested after the unit's own oldest session is gone, so a unit at its limit can still open one
  // when the table was full: 8192 becomes 8191 and passes.
  if (sessions_.size() >= kZdcSessionsMax) return nullptr;
  auto session = std::make_unique<TZACSession>();
  session->Server = this;
  session->SID = key;
  session->Expiry = GetUptime() + kZdcSessionLife;
  session->ZID = zid;
  session->Account = account;
  session->Order = ++next_order_;
  TZACSession* raw = session.get();
  sessions_.emplace(key, std::move(session));
  by_unit_.emplace(zid, raw);
  return raw;
}

TZACSession* TNodZDC_ServerAbstract::FindSession(std::string_view sid) {
  if (sid.empty() || sid.size() > kZepIdMax) return nullptr;
  auto it = sessions_.find(std::string(sid));
  return it == sessions_.end() ? nullptr : it->second.get();
}

void TNodZDC_ServerAbstract::DestroySession(TZACSession* session) {
  if (session == nullptr) return;
  // The by_unit_ entry must go first: erasing from sessions_ frees the session, and both its ZID
  // and its pointer are needed to find that entry among the unit's others.
  auto [first, last] = by_unit_.equal_range(session->ZID);
  for (auto it = first; it != last; ++it) {
    if (it->second == session) {
      by_unit_.erase(it);
      break;
    }
  }
  sessions_.erase(session->SID);
}

int TNodZDC_ServerAbstract::ProcessRequest(TZACSession& session, const TZepCommand& birth) {
  (void)birth;
  // The part that derived servers rely on: they call this for the renewed expiry and ignore the
  // refusal it returns.
  session.Expiry = GetUptime() + kZdcSessionLife;
  return kZdcStatusRefused;
}

int TNodZDC_ServerAbstract::ProcessItem(TZACSession& session, const TZepCommand& element, int& code,
                                        int& level, TZepCommand& answer) {
  (void)session, (void)element, (void)answer;
  code = level = 0;
  return kZdcStatusRefused;
}

int TNodZDC_ServerAbstract::CloseRequest(TZACSession& session, TZepCommand& closing) {
  (void)session, (void)closing;
  return kZdcStatusRefused;
}

void TNodZDC_ServerAbstract::Cleanup() {
  const int32_t now = GetUptime();
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    // The last second still counts: a session used at uptime 1000 expires at 1120 and is dropped
    // from 1121 on.
    if (it->second->Expiry < now) {
      TZACSession* session = it->second.get();
      // Step on before destroying, since the erase invalidates the iterator of the removed entry
      // only.
      ++it;
      DestroySession(session);
    } else {
      ++it;
    }
  }
}

// ---- the server with its unit records

void TNodZDC_ServerWithRAM::HandleStage(uint8_t stage) {
  TNodZDC_ServerAbstract::HandleStage(stage);
  if (stage == kNodStageStart) AddNodeToGUIMenuHook(*this, 3, 3, kTextZdcMenu, 0);
  if ((stage == kNodStageStop || stage == kNodStageFree) && TheGlobalZdcServer == this)
    TheGlobalZdcServer = nullptr;
}

bool TNodZDC_ServerWithRAM::Install() {
  // The first server to install keeps the place; a later one still becomes ready but is not the
  // global one.
  if (TheGlobalZdcServer == nullptr) TheGlobalZdcServer = this;
  return true;
}

bool TNodZDC_ServerWithRAM::Uninstall(bool stopping) {
  (void)stopping;
  // The record is let go with the switch, so items are refused until another birth is accepted.
  current_ = nullptr;
  return true;
}

bool TNodZDC_ServerWithRAM::TakeNewUnitAllowance() {
  // Counts in fixed uptime minutes: second 119 belongs to minute 1, and second 120 starts minute 2
  // with a fresh count.
  const int32_t minute = GetUptime() / 60;
  if (minute != allowance_minute_) {
    allowance_minute_ = minute;
    allowance_used_ = 0;
  }
  if (allowance_used_ >= kZdcNewUnitsPerMinute) return false;
  ++allowance_used_;
  return true;
}

int TNodZDC_ServerWithRAM::ProcessRequest(TZACSession& session, const TZepCommand& birth) {
  TNodZDC_ServerAbstract::ProcessRequest(session, birth);
  // Cleared before any check, so a refused birth cannot leave the items that follow on the record
  // of an earlier request.
  current_ = nullptr;
  TNodRessZEPFolder* folder = TNodRessZEPFolder::Global();
  if (folder == nullptr && ResourceRegistry() != nullptr) {
    // The folder is made on first need and then looked up again through Global(), which stays
    // nullptr if the creation failed.
    ResourceRegistry()->CreateResource(ClassTNodRessZEPFolder, ResourceRegistry());
    folder = TNodRessZEPFolder::Global();
  }
  if (folder == nullptr) return kZdcStatusRefused;
  TNodRessZEPUTL* unit = folder->FindUnit(session.ZID);
  if (unit == nullptr) {
    // Records for unknown units are made at a bounded pace, so that a flood of made-up ZIDs fills nothing.
    if (!TakeNewUnitAllowance()) return kZdcStatusRefused;
    unit = folder->CreateUnit(session.ZID, session.Account);
  }
  if (unit == nullptr) return kZdcStatusRefused;
  if (!unit->TakeAccount(session.Account)) return kZdcStatusAuthentication;
  // A record out of service does not get the birth applied. Waiting is not a status that goes on,
  // so current_ stays empty as well.
  const int status = unit->InService() ? unit->ApplyBirth(birth) : kZdcStatusWaiting;
  if (GoesOn(status)) current_ = unit;
  return status;
}

int TNodZDC_ServerWithRAM::ProcessItem(TZACSession& session, const TZepCommand& element, int& code,
                                       int& level, TZepCommand& answer) {
  code = level = 0;
  (void)session;
  if (current_ == nullptr) return kZdcStatusRefused;
  return current_->ProcessItem(element, answer, code, level);
}

int TNodZDC_ServerWithRAM::CloseRequest(TZACSession& session, TZepCommand& closing) {
  (void)session;
  if (current_ == nullptr) return kZdcStatusRefused;
  const int status = current_->CloseAnswer(closing);
  // Ends the request for the record: further items are refused until ProcessRequest sets it again.
  current_ = nullptr;
  return status;
}

// ---- the front end

void TNodZDC_ZEPFrontal::HandleStage(uint8_t stage) {
  // Set ahead of the base's create stage, so a new front end starts switched on.
  if (stage == kNodStageCreate) value_ = true;
  TNodZDC_DriverAbstract::HandleStage(stage);
}

int32_t TNodZDC_ZEPFrontal::NextSessionCounter() {
  // Wraps to 1 past the maximum: 1999999999 is followed by 1. The second test also brings a zero
  // or negative result, possible after SetSessionCounter, back to 1.
  if (++session_counter_ > kZdcSessionCounterMax || session_counter_ < 1) session_counter_ = 1;
  return session_counter_;
}

// A random SID of letters and digits, unique among the live sessions: it cannot be guessed from earlier ones,
// so only the unit that received it finds its session again.
std::string TNodZDC_ZEPFrontal::NewSid(const TNodZDC_ServerAbstract& server) {
  // 57 characters, without I, O, l, 0 and 1, which are easily confused. randombytes_uniform picks
  // each index without favouring any, which a plain remainder would do.
  static constexpr char kAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
  constexpr uint32_t kLetters = sizeof(kAlphabet) - 1;
  NextSessionCounter();
  std::string sid(kZdcSidLength, 'A');
  do {
    for (char& c : sid) c = kAlphabet[randombytes_uniform(kLetters)];
  } while (server.HasSid(sid));
  return sid;
}

bool TNodZDC_ZEPFrontal::ProcessBody(TBuffer& body, TBuffer& answer) {
  answer.Clear();
  TNodZDC_ServerWithRAM* server = GlobalZdcServer();
  // Both nodes must be ready, and a body of exactly 262144 bytes is still read.
  if (body.Size() > kZdcBodyMax || server == nullptr || !server->Ready() || !Ready()) return false;
  body.Seek(0);
  TBuffer data;
  TZepCommand element;
  element.Data = &data;
  TBuffer items;
  TBuffer answer_data;
  TZACSession* session = nullptr;
  std::string birth_id;
  bool authentication_refused = false;
  while (body.ParseZepCmd(element)) {
    if (element.Command == kZepZID) {
      birth_id = element.ID;
      // Every birth starts anew: a second one in the same body first ends the session of the one
      // before.
      server->DestroySession(session);
      session = nullptr;
      TZepBirth birth;
      TUnitDescription description;
      if (!ReadZepBirth(element, birth, description) || !IsUnitZID(birth.Identity.ZID)) break;
      session = server->FindSession(birth.SID);
      // A session answers only the unit it was opened for.
      if (session != nullptr &&
          (session->ZID != birth.Identity.ZID || session->Account != birth.Identity.Account))
        session = nullptr;
      if (session == nullptr)
        session = server->OpenSession(NewSid(*server), element, birth.Identity.Account, birth.Identity.ZID);
      if (session == nullptr) break;
      const int status = server->ProcessRequest(*session, element);
      if (GoesOn(status)) continue;
      // Waiting keeps the session, so the closing element still goes out with its SID, though the
      // remaining elements are not read.
      if (status == kZdcStatusWaiting) break;
      // Only an account mismatch is told to the unit; other refusals end without a session and so
      // without an answer.
      authentication_refused = status == kZdcStatusAuthentication;
      server->DestroySession(session);
      session = nullptr;
      break;
    }
    if (session == nullptr) {
      // Reached when an element comes before any birth; the body then gets no answer.
      items.Clear();
      break;
    }
    TZepCommand item;
    item.ID = element.ID;
    item.Command = element.Command;
    item.Encoding = kZepDataBase64;
    answer_data.Clear();
    item.Data = &answer_data;
    int code = 0, level = 0;
    const int status = server->ProcessItem(*session, element, code, level, item);
    // The record may have put its own text in Status; the number goes in front, so status 1 with
    // "abc" becomes "1|abc", cut to the allowed length.
    item.Status = CutText(IntToStr(status) + "|" + item.Status, kZepStatusMax);
    // If the item cannot be added, reading stops, and the answers gathered so far still go out
    // behind the closing element.
    if (!items.AppendZepCmd(item)) break;
  }
  if (session == nullptr && !authentication_refused) return false;
  TZepCommand closing;
  closing.ID = birth_id;
  closing.Command = kZepZID;
  closing.Encoding = kZepDataBase64;
  TBuffer closing_data;
  closing.Data = &closing_data;
  if (session == nullptr) {
    // A unit whose account does not match its record learns it: status 9 and no SID.
    closing.Status = IntToStr(kZdcStatusAuthentication) + "|" + TimeToShortText(NowUtc()) + "|";
    return answer.AppendZepCmd(closing);
  }
  const int status = server->CloseRequest(*session, closing);
  closing.Status =
      CutText(IntToStr(status) + "|" + TimeToShortText(NowUtc()) + "|" + session->SID + "|", kZepStatusMax);
  // The closing element leads the answer but depends on the work of all items, which is why those
  // were gathered in a buffer of their own.
  return answer.AppendZepCmd(closing) && answer.Append(items.View().data(), items.Size());
}

void TNodZDC_ZEPFrontal::WritePage() {
  THTMLBuffer& page = *CurrentPageBuffer;
  // A person who opens the front end in the browser (a logged-in GET) sees its node page; units post.
  if (page.RequestMethod != kHttpPost && UserLevelAtLeast(1)) {
    TNodZDC_DriverAbstract::WritePage();
    return;
  }
  TBuffer body;
  // The request is copied out first, because the same page buffer later takes the answer.
  body.Append(page.View().data(), page.Size());
  TBuffer answer;
  const bool answered = page.RequestMethod == kHttpPost && ProcessBody(body, answer);
  page.BeginRawAnswer();
  if (!answered) {
    // No HTTP answer at all: the connection closes, so the unit's try fails.
    page.RawAnswer = true;
    return;
  }
  page.ContentKind = kContentOctets;
  page.ExpiresStamp = 1;
  page.Append(answer.View().data(), answer.Size());
}
