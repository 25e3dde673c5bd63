/*
 * Runs the master's session with an IEC 60870-5-102 meter site. Ticks drive the sending half: Step
 * sends the frame of the current step, then Wait notes the step to repeat and the deadline.
 * Received bytes drive the other half: the messagerie cuts out frames for TakeFrame, and Answer
 * chooses the next step. The halves share step_, which is the waiting step between a request and
 * its accepted answer; many refused answers leave it so, and the time-out repeats the request. The
 * rest declares the connection's settings and carries over values stored under former names.
 */
#include "fieldbus/iec102/session.h"

#include <algorithm>

#include "fieldbus/iec102/site.h"
#include "fieldbus/iec102/texts.h"
#include "kernel/buffer.h"
#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/version.h"
#include "kernel/zod.h"
#include "kit/page_buffer.h"
#include "net/core/connection.h"
#include "net/core/protocols.h"
#include "net/core/registry.h"
#include "nodes/aliases.h"
#include "nodes/paths.h"
#include "nodes/properties.h"
#include "nodes/values.h"
#include "resources/registry.h"

// A node of a former setting's name (below): a plain property of its class as the loader sees it (the
// records are matched by name and class id), whose value goes to the setting of today's name. Its name is
// the caption made a node name, as the records hold it. It answers the setting's value too, so that a save
// before it goes writes the setting's value under both names.
constexpr uint32_t kIec102StoredPropBoolean = 17;
// These two ids go into the class definitions of the former-setting nodes below. Stored records
// are matched by class id as well as name, so a changed number would leave the old records without
// a node.
constexpr uint32_t kIec102StoredPropSmall = 18;
// It answers the setting's value too, so that a save before it goes writes the setting's value under
// both names.
class TNodIec102FormerSmall : public TNodPropSmall {
 public:
  const TNodClass& Class() const override;
  std::string GetName() const override { return MakeNodeName(TNodPropSmall::GetName()); }
  // The name is made from the declared text, so it cannot be read from the text in place.
  bool NameInPlace(std::string_view& name) const override {
    (void)name;
    return false;
  }
  bool GetValue(TZODValue& value) override;
  bool SetValue(const TZODValue& value) override;
};
class TNodIec102FormerBoolean : public TNodPropBoolean {
 public:
  const TNodClass& Class() const override;
  std::string GetName() const override { return MakeNodeName(TNodPropBoolean::GetName()); }
  // The name is made from the declared text, so it cannot be read from the text in place.
  bool NameInPlace(std::string_view& name) const override {
    (void)name;
    return false;
  }
  bool GetValue(TZODValue& value) override;
  bool SetValue(const TZODValue& value) override;
};
ORVO_NOD_CLASS(TNodIec102FormerSmall);
ORVO_NOD_CLASS(TNodIec102FormerBoolean);

namespace {

TProtocolRegistration Iec102Registration{MessagerieClassOf<TMessagerieIEC102>()};

// Count is both the count byte of the frame and the number of entries taken from Objects, so it
// may not exceed 3. The session start is the exception: it announces 1 object and sends the four
// bytes of the code.
struct TRequest {
  uint8_t Step;
  const char* Trace;
  uint8_t Type;
  uint8_t Cause;
  uint8_t Record;
  std::array<uint8_t, 3> Objects;
  uint8_t Count;
};
// The requests of steps 5..11 (the session start's objects are the access code).
constexpr TRequest kRequests[] = {
    {kIec102StepSessionStart, "Session Start", 183, 6, 0, {}, 1},
    {kIec102StepSessionEnd, "", 187, 6, 0, {}, 0},
    {kIec102StepInstant, "Read instantaneous values", 162, 5, 0, {0xC0, 0xC1, 0xC2}, 3},
    {kIec102StepConfiguration, "Read configuration", 141, 5, 0, {}, 0},
    {kIec102StepTariff, "Read tariff period", 150, 5, 134, {0xC5}, 1},
    {kIec102StepTable, "Read table period", 150, 5, 134, {0xC1}, 1},
    {kIec102StepGroup, "Read group RM_2", 156, 5, 0, {0xC3, 0xC4}, 2},
};
// Step numbers that NextStep runs in order: session start, configuration, session end. The 1s fill
// the array up to its fixed size.
constexpr std::array<uint8_t, kIec102SequenceMax> kFirstSequence = {5, 8, 6, 1, 1, 1, 1, 1, 1, 1};
// The repeated reading: session start, instantaneous values, the two periods, the group, session
// end. The session is thus opened and closed within a cycle.
constexpr std::array<uint8_t, kIec102SequenceMax> kCycleSequence = {5, 7, 9, 10, 11, 6, 1, 1, 1, 1};
constexpr uint8_t kCauseRequest = 5;
constexpr uint8_t kCauseConfirm = 7;
// A flag beside the cause, not a cause: 0x47 is cause 7 with this bit set, and Answer separates
// the two with its 0x3F mask.
constexpr uint8_t kCauseNegative = 0x40;

const TRequest* RequestOf(uint8_t step) {
  for (const TRequest& r : kRequests)
    if (r.Step == step) return &r;
  return nullptr;
}

// Three characters a byte, two digits and a blank, with no blank after the last. Send relies on
// this spacing to find the code bytes in the text.
std::string Hex(std::span<const uint8_t> bytes) {
  std::string out;
  for (uint8_t b : bytes) {
    if (!out.empty()) out.push_back(' ');
    out += ByteToHex(b);
  }
  return out;
}

struct TCnxSetting {
  int32_t Id;
  const TNodClass* Cls;
  int32_t Default;
  uint32_t Name;
  uint32_t Label;
};
// ReadSettings walks this table by index beside its own defaults and limits, so the order link
// size, ASDU size, checksum must be the same in both.
const TCnxSetting CnxSettings[] = {
    {kCnxIec102SizeLinkAdr, &ClassTNodPropSmall, 2, kTextIec102NameLinkSize, kTextIec102LinkSize},
    {kCnxIec102SizeASDUAdr, &ClassTNodPropSmall, 2, kTextIec102NameAsduSize, kTextIec102AsduSize},
    {kCnxIec102WithChecksum, &ClassTNodPropBoolean, 1, kTextIec102NameWithChecksum, kTextIec102WithChecksum},
};

// Trees stored before the settings had names of their own hold them under their captions cut to a node
// name: the two sizes under one name (one node, which the sessions read as the ASDU-address size), the
// checksum under its own. Such records matched no node at a load (a declared name is not made a node name),
// so that their values were lost at each start. A tree being loaded gets a node of each such name, whose
// loaded value goes to the setting; the nodes go once the load is over.
struct TFormerSetting {
  int32_t Id;  // a free id among the protocol's, so that another protocol frees the node too
  const TNodClass* Cls;
  uint32_t Label;  // the text the name was cut from
  int32_t Target;
};
const TFormerSetting FormerSettings[] = {
    {kCnxIec102FormerSize, &ClassTNodIec102FormerSmall, kTextIec102AsduSize, kCnxIec102SizeASDUAdr},
    {kCnxIec102FormerChecksum, &ClassTNodIec102FormerBoolean, kTextIec102WithChecksum,
     kCnxIec102WithChecksum},
};

// The setting of today's name that a former node stands for.
TNod* FormerTarget(TNod& former) {
  TNod* parent = former.Parent();
  if (parent == nullptr) return nullptr;
  for (const TFormerSetting& f : FormerSettings) {
    // The node is compared with its own target because GetValue and SetValue forward to the
    // result; a node forwarding to itself would recurse without end.
    TNod* target = f.Id == former.Id() ? parent->ChildById(f.Target) : nullptr;
    if (target != nullptr && target != &former) return target;
  }
  return nullptr;
}

}  // namespace

// ======== messagerie

void TMessagerieIEC102::GetInfo(TProtocolInfo& out) {
  FillProtocolInfo("IEC 60870-5-102", kProtocolIec102, &SocketClassOf<TSocketIEC102>, out);
}

void TMessagerieIEC102::InitConnexion(TNodConnexion* cnx) {
  if (cnx == nullptr) return;
  for (const TCnxSetting& s : CnxSettings) {
    // Asked before the declaration, because afterwards the node exists in either case. The default
    // goes to new nodes alone, so a value already set survives another call.
    const bool fresh = cnx->ChildById(s.Id) == nullptr;
    TNod* node = cnx->DeclareProperty(s.Id, *s.Cls, kNodDeclared, s.Name);
    if (node != nullptr && fresh) SetAsLong(*node, s.Default);
  }
  const TNodTreeState* tree = cnx->TreeState();
  // Outside a load no former node is made. The settings themselves are declared above first, so
  // the targets exist when a former node receives its stored value.
  if (tree == nullptr || !tree->Loading) return;
  for (const TFormerSetting& f : FormerSettings)
    if (TNod* former = cnx->DeclareProperty(f.Id, *f.Cls, kNodDeclared, f.Label)) former->FreeLater(true);
}

void TMessagerieIEC102::BuildConfigPage(TNodConnexion* cnx) {
  THTMLBuffer* page = CurrentPageBuffer;
  if (cnx == nullptr || page == nullptr) return;
  // The row writers take bare child ids, so the connection has to be the page's current node
  // meanwhile; the caller's node is put back at the end.
  TNod* saved = page->CurrentNode;
  page->CurrentNode = cnx;
  for (const TCnxSetting& s : CnxSettings) page->WriteChildRowById(static_cast<int32_t>(s.Label), s.Id);
  if (cnx->ChildById(kCnxIec102WithChecksum) != nullptr)
    page->WriteChildTextInputRowById(kTextIec102Timeout, kCnxWaitDelay, 6);
  page->CurrentNode = saved;
}

// Empties the buffer on every path and returns kResultOk even for a bad checksum: receiver_ holds
// the bytes of an unfinished frame, and a refused frame is left to the session's time-out. The
// received bytes are logged before TakeFrame runs, so the trace shows them ahead of what the
// answer causes.
uint8_t TMessagerieIEC102::Receive(TBuffer& buffer) {
  auto* s = dynamic_cast<TSocketIEC102*>(FirstSocket());
  if (s == nullptr || buffer.Size() == 0) {
    buffer.Clear();
    return kResultOk;
  }
  const std::span<const uint8_t> chunk(buffer.Data(), buffer.Size());
  const iec102::TCutResult cut = receiver_.Receive(chunk, s->Settings());
  if (s->TraceWanted()) s->Log(kTraceRx, Hex(chunk));
  buffer.Clear();
  if (cut == iec102::kCutChecksum) {
    s->Trace(kTraceError, "## Error Checksum Error");
    s->Trace(kTraceError, "## Error " + Hex(receiver_.Frame()));
  } else if (cut == iec102::kCutFrame && !receiver_.Frame().empty()) {
    s->TakeFrame(receiver_.Frame());
  }
  return kResultOk;
}

// ======== settings of former trees

ORVO_NOD_CLASS_DEFINE(TNodIec102FormerSmall, TNodPropSmall,
                      NodInfo(kKindSmall, kIec102StoredPropSmall, kIconNumber, 0));
ORVO_NOD_CLASS_DEFINE(TNodIec102FormerBoolean, TNodPropBoolean,
                      NodInfo(kKindBoolean, kIec102StoredPropBoolean, kIconBool, 0));

bool TNodIec102FormerSmall::GetValue(TZODValue& value) {
  TNod* target = FormerTarget(*this);
  return target != nullptr ? target->GetValue(value) : TNodPropSmall::GetValue(value);
}

bool TNodIec102FormerSmall::SetValue(const TZODValue& value) {
  TNod* target = FormerTarget(*this);
  return target != nullptr && target->SetValue(value);
}

bool TNodIec102FormerBoolean::GetValue(TZODValue& value) {
  TNod* target = FormerTarget(*this);
  return target != nullptr ? target->GetValue(value) : TNodPropBoolean::GetValue(value);
}

bool TNodIec102FormerBoolean::SetValue(const TZODValue& value) {
  TNod* target = FormerTarget(*this);
  return target != nullptr && target->SetValue(value);
}

// ======== session

TSocketIEC102::TSocketIEC102(const TConnectionRecord& record) : TSocketMono(record) {}

void TSocketIEC102::Trace(uint8_t kind, std::string_view text) {
  if (TraceWanted()) Log(kind, text);
}

void TSocketIEC102::Close(uint8_t reason) {
  // Must come before the path is cleared, since Site() finds the node through it.
  if (TNodRessIESiteIEC102* site = Site()) MarkDisconnected(*site);
  site_path_.clear();
  TSocketMono::Close(reason);
}

// The session keeps a path and looks the node up at each call, so it holds no pointer that a
// deleted site would leave dangling. Callers must expect null.
TNodRessIESiteIEC102* TSocketIEC102::Site() const {
  if (site_path_.empty()) return nullptr;
  TNodFolderRessource* registry = ResourceRegistry();
  return Iec102SiteOf(registry != nullptr ? FindByPath(registry, site_path_) : nullptr);
}

bool TSocketIEC102::Prepared() const {
  auto* cnx = dynamic_cast<TNod*>(GetConnexion());
  return cnx != nullptr && cnx->ChildById(kCnxIec102WithChecksum) != nullptr;
}

// Missing nodes leave the defaults 2, 2 and 1. A value out of range is brought inside and written
// back: an ASDU size of 0 becomes 1 in the node too, so the node agrees with what the session
// uses. Event calls this at the start, so a later change has to wait for the next start.
void TSocketIEC102::ReadSettings() {
  auto* cnx = dynamic_cast<TNod*>(GetConnexion());
  int32_t values[3] = {2, 2, 1};
  const int32_t lows[3] = {0, 1, 0};
  const int32_t highs[3] = {2, 2, 1};
  for (size_t i = 0; i < 3; ++i) {
    TNod* node = cnx != nullptr ? cnx->ChildById(CnxSettings[i].Id) : nullptr;
    if (node == nullptr) continue;
    values[i] = std::clamp(GetAsLong(*node), lows[i], highs[i]);
    if (GetAsLong(*node) != values[i]) SetAsLong(*node, values[i]);
  }
  settings_.LinkSize = static_cast<uint8_t>(values[0]);
  settings_.AsduSize = static_cast<uint8_t>(values[1]);
  settings_.Checksum = values[2] != 0;
}

void TSocketIEC102::Event(uint8_t kind) {
  TSocketMono::Event(kind);
  if (kind == kTeleEventStart) {
    ReadSettings();
    site_path_.clear();
    step_ = kIec102StepLinkStatus;
    selector_ = 0;
    retries_ = 0;
    answer_deadline_ = 0;
    cycle_deadline_ = 0;
    control_ = iec102::kPrm;
  } else if (kind == kTeleEventTick) {
    // A site that is lost or not linked yet is looked for again at each tick; until one is found
    // no step runs.
    if (Site() == nullptr) {
      TNod* site = FindLinkedNode(ClassTNodRessIESiteIEC102);
      site_path_ = site != nullptr ? site->GetPath() : std::string();
    }
    if (Site() != nullptr) Step();
  }
}

// step_ must still be the request's own step here, as it selects the row of kRequests. That is why
// callers run Wait, which overwrites step_, after Send. A failed send is traced and nothing more;
// the time-out then repeats it.
void TSocketIEC102::Send(uint8_t function, bool variable) {
  TNodRessIESiteIEC102* site = Site();
  if (site == nullptr) return;
  // The high nibble persists from frame to frame and the function fills the low one. Starting from
  // 0x40, the session start sets FCV and gives 0x53, sent as 0x73 after the flip below; the class
  // 2 request that follows becomes 0x7B and is sent as 0x5B.
  control_ = static_cast<uint8_t>((control_ & 0xF0) | function);
  // A frame with a valid FCV carries the other FCB than the one before it.
  if ((control_ & iec102::kFcv) != 0) control_ ^= iec102::kFcb;
  iec102::TFrame frame;
  std::string traced;
  if (!variable) {
    iec102::BuildFixed(control_, site->AdrLink(), settings_, frame);
    traced = Hex(frame.View());
  } else {
    const TRequest* r = RequestOf(step_);
    if (r == nullptr) return;
    type_ = r->Type;
    std::array<uint8_t, 4> objects{};
    size_t n = r->Count;
    if (step_ == kIec102StepSessionStart) {
      const uint32_t code = site->Code();
      for (size_t i = 0; i < 4; ++i) objects[i] = static_cast<uint8_t>(code >> (8 * i));
      n = 4;
    } else {
      std::copy_n(r->Objects.begin(), n, objects.begin());
    }
    iec102::BuildVariable(control_, site->AdrLink(), r->Type, r->Count, r->Cause, site->Address(), r->Record,
                          std::span<const uint8_t>(objects.data(), n), settings_, frame);
    traced = Hex(frame.View());
    if (step_ == kIec102StepSessionStart && TraceWanted()) {
      // The access code is a secret: its four bytes are masked in the trace.
      const size_t at = 4 + 1 + settings_.LinkSize + 3 + settings_.AsduSize + 1;
      for (size_t i = 0; i < 4; ++i) traced.replace((at + i) * 3, 2, "**");
    }
  }
  if (TraceWanted()) Log(kTraceTx, traced);
  if (TMessagerie* m = GetMessagerie()) {
    TBuffer buffer(static_cast<uint32_t>(frame.Size), 0);
    buffer.AppendStr(std::string_view(reinterpret_cast<const char*>(frame.Bytes.data()), frame.Size));
    const uint8_t result = m->Send(buffer);
    if (result != kResultOk) Trace(kTraceError, "## Error Send " + IntToStr(result));
  }
}

void TSocketIEC102::Wait() {
  repeat_step_ = step_;
  auto* cnx = dynamic_cast<TNod*>(GetConnexion());
  TNod* wait = cnx != nullptr ? cnx->ChildById(kCnxWaitDelay) : nullptr;
  // A missing, zero or negative delay falls back to the default, which keeps the deadline from
  // passing at once.
  const int32_t timeout = wait != nullptr && GetAsLong(*wait) > 0 ? GetAsLong(*wait) : kIec102DefaultTimeout;
  answer_deadline_ = static_cast<int32_t>(GetUptime()) + timeout;
  step_ = kIec102StepWaiting;
}

// position_ is the entry to run next and does not move on the idle code. In the first sequence
// successive calls give 5, 8 and 6, then the filler that ends the run.
void TSocketIEC102::NextStep() {
  const uint8_t code = position_ < kIec102SequenceMax ? sequence_[static_cast<size_t>(position_)] : 1;
  if (code != kIec102StepIdle) ++position_;
  step_ = position_ > kIec102SequenceMax ? static_cast<uint8_t>(kIec102StepIdle) : code;
}

void TSocketIEC102::Error(std::string_view text) {
  Trace(kTraceError, "## Error " + std::string(text));
}

void TSocketIEC102::Step() {
  TNodRessIESiteIEC102* site = Site();
  if (site == nullptr || !Prepared()) return;
  auto* alias = dynamic_cast<TNodAlias*>(site->ChildById(kIESiteConnexion));
  // A site whose connection alias is missing or empty is no longer tied to a connection, so the
  // session ends instead of polling it.
  if (alias == nullptr || alias->GetPath().empty()) {
    Close(kResultEnd);
    return;
  }
  const auto now = static_cast<int32_t>(GetUptime());
  switch (step_) {
    case kIec102StepIdle:
      // selector_ is 0 until the link reset is sent, 1 for the first sequence and 2 for the cycle.
      // The period is counted from the start of a cycle, so one that outlasts CycleRd is followed
      // by the next as soon as idle is reached. A CycleRd below 1 starts no sequence.
      if (now >= cycle_deadline_ && site->CycleRd() >= 1 && selector_ != 0) {
        sequence_ = selector_ == 1 ? kFirstSequence : kCycleSequence;
        position_ = 0;
        NextStep();
        if (selector_ == 1)
          selector_ = 2;  // the cycle follows at once
        else
          cycle_deadline_ = now + site->CycleRd();
      }
      break;
    case kIec102StepLinkError:
      retries_ = 0;
      MarkDisconnected(*site);
      answer_deadline_ = now + kIec102LinkErrorPause;
      step_ = kIec102StepLinkStatus;
      break;
    case kIec102StepLinkStatus:
      if (now >= answer_deadline_) {
        // Drops FCB and FCV, so that the alternation starts afresh with the new link.
        control_ = iec102::kPrm;
        Send(iec102::kFuncLinkStatus, false);
        Wait();
      }
      break;
    case kIec102StepResetLink:
      selector_ = 1;
      Send(iec102::kFuncResetLink, false);
      Wait();
      break;
    case kIec102StepSessionStart:
    case kIec102StepSessionEnd:
    case kIec102StepInstant:
    case kIec102StepConfiguration:
    case kIec102StepTariff:
    case kIec102StepTable:
    case kIec102StepGroup: {
      // Send keeps the high nibble, so FCV stays set in the later frames until a link status
      // request clears it.
      if (step_ == kIec102StepSessionStart) control_ |= iec102::kFcv;
      const TRequest* r = RequestOf(step_);
      if (r != nullptr && step_ != kIec102StepSessionEnd) Trace(kTraceEvent, r->Trace);
      Send(iec102::kFuncUserData, true);
      Wait();
      break;
    }
    case kIec102StepClass2:
      Send(iec102::kFuncClass2, false);
      Wait();
      break;
    case kIec102StepWaiting:
      if (now > answer_deadline_) {
        Trace(kTraceError, "## Error Time Out");
        // With a limit of 3, the fourth time-out in a row would give up the link; accepted answers
        // set the count back to 0.
        if (++retries_ > kIec102RetriesMax) {
          retries_ = 0;
          step_ = kIec102StepLinkError;
        } else {
          // The repeated frame carries the FCB of the lost one.
          if ((control_ & iec102::kFcv) != 0) control_ ^= iec102::kFcb;
          step_ = repeat_step_;
        }
      }
      break;
    default:
      step_ = kIec102StepLinkError;
      break;
  }
}

void TSocketIEC102::TakeFrame(std::span<const uint8_t> frame) {
  // Frames are taken while a request is waiting; one that arrives between a time-out and the
  // repetition is ignored.
  if (step_ != kIec102StepWaiting || frame.empty()) return;
  const uint8_t function = frame.size() == 1 && frame[0] == iec102::kAck ? 0 : (frame[0] & 0x0F);
  Answer(function, frame);
}

void TSocketIEC102::Answer(uint8_t f, std::span<const uint8_t> frame) {
  TNodRessIESiteIEC102* site = Site();
  if (site == nullptr) return;
  const std::string code = "(" + IntToStr(f) + ")";
  // step_ is the waiting step by now, so the request being answered is known from repeat_step_.
  switch (repeat_step_) {
    case kIec102StepLinkStatus:
      retries_ = 0;
      if (f == iec102::kAnsStatus) {
        step_ = kIec102StepResetLink;
      } else {
        step_ = kIec102StepLinkError;
        Error("Function code " + code);
      }
      return;
    case kIec102StepResetLink:
      if (f == iec102::kAnsAck) {
        retries_ = 0;
        cycle_deadline_ = 0;
        step_ = kIec102StepIdle;
      } else if (f == iec102::kAnsBusy) {
        retries_ = 0;
        Error("Link busy " + code);
        step_ = kIec102StepLinkError;
      } else {
        // step_ stays the waiting step, here and at the later returns that leave it alone, so the
        // time-out repeats the request.
        Error("");
      }
      return;
    case kIec102StepClass2:
      break;
    default:
      // Relies on the request steps being numbered without a gap from session start to group. The
      // acknowledgement carries no data, so the reply itself is fetched with a class 2 request.
      if (repeat_step_ >= kIec102StepSessionStart && repeat_step_ <= kIec102StepGroup) {
        if (f == iec102::kAnsAck) {
          retries_ = 0;
          step_ = kIec102StepClass2;
        } else {
          Error("");
        }
      } else {
        Error("Bad function code " + code);
      }
      return;
  }
  // The answer to a class 2 request.
  if (f == iec102::kAnsNoData) {
    Error("Requested data not available");
    return;
  }
  iec102::TAsdu asdu;
  if (f != iec102::kAnsUserData || !iec102::ReadAsdu(frame, settings_, asdu)) {
    Error("");
    return;
  }
  site->MarkExchangeDone();
  const uint8_t cause = asdu.Cause & 0x3F;
  const bool negative = (asdu.Cause & kCauseNegative) != 0;
  const std::string cause_text = IntToStr(cause);
  // Branches that break count as an answer and move the sequence on; those that return leave the
  // request to be repeated. Causes 13 to 15 break, so a meter lacking one of the records does not
  // hold up the remaining requests.
  switch (cause) {
    case kCauseRequest:
      ReadAnswer(*site, asdu);
      break;
    case kCauseConfirm:
      if (negative) {
        Error("Init session");
        return;
      }
      if (asdu.Type != type_) {
        Error("Type identification");
        return;
      }
      if (type_ == 187) Trace(kTraceEvent, "Session End");
      break;
    case 13:
      Trace(kTraceEvent, "Requested record list is not available (" + cause_text + ")");
      break;
    case 14:
      Trace(kTraceEvent, "Requested ASDU-type not available (" + cause_text + ")");
      break;
    case 15:
      Trace(kTraceEvent, "Unknown register address (" + cause_text + ")");
      break;
    case 16:
      Error("Unknown ASDU address (" + cause_text + ")");
      return;
    default:
      Error("Cause of transmission " + cause_text);
      return;
  }
  retries_ = 0;
  NextStep();
}

// The callbacks hold site by reference, which is valid because sink ends with this call. Booleans
// are stored as 1 or 0, and values for which no callback comes are not touched here.
void TSocketIEC102::ReadAnswer(TNodRessIESiteIEC102& site, const iec102::TAsdu& asdu) {
  iec102::TValueSink sink;
  sink.Integer = [&site](int i, int32_t v) { site.StoreValue(i, v); };
  sink.Real = [&site](int i, double v) { site.StoreValue(i, v); };
  sink.Boolean = [&site](int i, bool v) { site.StoreValue(i, v ? 1 : 0); };
  sink.Mode = [&site](uint8_t mode) { site.Identity().Mode = mode; };
  sink.Configuration = [&site](const iec102::TConfiguration& c) {
    TIec102Identity& id = site.Identity();
    id.Manufacturer = c.Manufacturer;
    id.Model = c.Model;
    id.Software = c.Software;
    id.Serial = c.Serial;
    id.ProtocolDate = c.ProtocolDate;
    site.SetBatteryLoad(c.Battery);
  };
  iec102::ReadObjects(asdu.Type, asdu.Objects, sink);
}
