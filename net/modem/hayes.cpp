/*
 * Runs an AT-command modem as a state machine: reset, set-up, GSM and GPRS registration, idle
 * polling, calls and short messages. ReceiveSerial cuts the line's bytes into answers, and Step
 * passes each one to HandleLine, which classifies it and moves the state; Action then does what
 * the new state asks for. Most commands use a pair of states, one that sends and one that waits,
 * and sub_step_ holds the place in the command sequence. The owner follows the outcome through
 * ResultCode, and the parent network supplies the line, the settings and the SMS queue through
 * Host.
 */
#include "net/modem/hayes.h"

#include <array>

#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/encodings.h"
#include "kernel/fields.h"
#include "kernel/serial.h"
#include "kernel/texts.h"
#include "kernel/timers.h"
#include "kernel/version.h"
#include "net/core/tele.h"
#include "net/modem/frames.h"
#include "net/modem/sms_script.h"
#include "nodes/aliases.h"
#include "nodes/values.h"
#include "resources/registry.h"

ORVO_NOD_CLASS_DEFINE(TNodProtocolHayes, TNodSubProtocol, NodInfo(kKindBoolean, 515, 0, kTextHayesCaption));

namespace {

// StateName takes field state + 1 and GetStatusText indexes kStateTexts with the state, so both
// tables must keep the order of the state numbers. A new state needs an entry at the same place in
// each.
constexpr char kStateNames[] =
    "Nil|ResetH|Raz|RazH0|RazH1|RazS0|RazS1|RazS2|RazS3|RazS4|RazEnd|Init|S_Init|W_Init|S_InitGSM|W_InitGSM|"
    "S_WDog|W_WDog|W_Dial|W_CallIn|Connected|Cnx_DTMF|S_CMGF|W_CMGF|S_TxHSMS|W_TxHSMS|S_TxSMS|W_TxSMS|"
    "S_RxSMS|W_RxHSMS|W_RxSMS|W_RxAckSMS|S_KSMS|W_KSMS";

// Status text of each state.
constexpr std::array<uint32_t, TNodProtocolHayes::kStateCount> kStateTexts = {
    118279, 118177, 118279, 118279, 118279, 118279, 118279, 118279, 118279, 118279, 118279, 118351,
    118351, 118351, 118463, 118463, 12762,  12762,  118571, 118605, 17650,  118700, 118774, 118774,
    118774, 118774, 118774, 118774, 118853, 118853, 118853, 118853, 118928, 118928};

// One letter for each call status, read by GetStatusLetters as field call_status_ + 1.
constexpr char kDeviceLetters[] = ".|X|.|.|O|.|.|.|X|X|X|!|!|T|X|.|.|.|.|.";

// The bytes a TETRA modem gets in place of "+++": an LCP terminate request, then the escape.
constexpr uint8_t kTetraEscape[] = {0x0D, 0x7E, 0xFF, 0x03, 0xC0, 0x21, 0x05,
                                    0x3C, 0x78, 0x7E, 0x0D, 0x2B, 0x2B, 0x2B};

// Error numbers that get their own treatment: 515 has the command repeated after a pause, 3 in
// reply to the PIN lets the set-up go on, and 148 is tolerated when detaching and retried when
// attaching.
constexpr int32_t kBusyError = 515;
constexpr int32_t kPinAlreadyGiven = 3;
constexpr int32_t kGprsServiceError = 148;
constexpr int32_t kCallTimeout = 60;
constexpr int32_t kCommandTimeout = 10;
constexpr int32_t kSmsTimeout = 30;
constexpr int kSmsTries = 4;
constexpr int kRegistrationPolls = 11;
constexpr uint8_t kRetriesBeforeFailure = 6;
constexpr size_t kLastAnswerMax = 63;
constexpr size_t kModelMax = 31;
constexpr size_t kClassMax = 15;

// Lines, prompts and storms: what the receive ring may hold without a line end before it is dropped.
constexpr uint32_t kUnendedMax = 1024;

// Rests on the numeric order of the states: it holds for those before kWWDog, which are the reset
// and set-up states and kSWDog. HandleOk uses it to cut the timer to one second, so the next reset
// command follows soon after the OK.
bool IsStoreSizeState(uint8_t s) {
  return s < TNodProtocolHayes::kWWDog;
}

// The APN goes between double quotes in the command: a quote, ';' or a control character would end or
// chain it.
bool IsQuotable(std::string_view text) {
  for (const char c : text) {
    if (c == '"' || c == ';' || static_cast<uint8_t>(c) < 32) return false;
  }
  return true;
}

}  // namespace

// ======== node

void TNodProtocolHayes::HandleStage(uint8_t stage) {
  // The slot is given back before the base class handles the end of the node, and on creation it
  // is claimed last, when the properties are declared and filled.
  if (stage == kNodStageFree) {
    if (TModemLinkHost* host = Host()) host->ReleaseModemSlot(this);
  }
  TNodSubProtocol::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  DeclareProperty(kInit, ClassTNodPropStr127, kNodDeclared, kTextHayesInit);
  DeclareProperty(kPrefixes, ClassTNodPropStr31, kNodDeclared, kTextHayesPrefixes);
  DeclareProperty(kGPRSEnabled, ClassTNodPropVirtualSmall, kNodDeclared, kTextHayesGprsEnabled);
  DeclareProperty(kGPRSAPN, ClassTNodPropStr31, kNodDeclared, kTextHayesGprsApn);
  DeclareProperty(kLogOn, ClassTNodPropStr31, kNodDeclared, kTextHayesLogOn);
  DeclareProperty(kPSW, ClassTNodPropStr15, kNodDeclared, kTextHayesPsw);
  DeclareProperty(kIMEI, ClassTNodPropVirtualString, kNodDeclaredValueNotSaved, kTextHayesImei);
  SetAsBoolean(*this, true);
  // Only an empty property gets the default, so a text already set is kept. The parts between '|'
  // are sent one by one with "AT" in front: "S0=1|&K0" becomes ATS0=1 and AT&K0. The S0 part makes
  // the modem answer calls by itself, since no answer command is sent on RING.
  if (TNod* init = ChildById(kInit); init != nullptr && GetAsText(*init).empty()) {
    const uint8_t kind = Kind();
    const char* text = IsGsmModemKind(kind)         ? "S0=2"
                       : kind == kModemPstnModule   ? "S0=1|S2=043"
                       : kind == kModemPstnInternal ? "S0=1|&K3"
                                                    : "S0=1|&K0";
    SetAsText(*init, text);
  }
  if (TModemLinkHost* host = Host()) host->ClaimModemSlot(this);
}

std::string TNodProtocolHayes::GetChildName(int32_t id) const {
  return TNodSubProtocol::GetChildName(id);
}

bool TNodProtocolHayes::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kGPRSEnabled:
      ValueFromLong(value, gprs_enabled_);
      return true;
    case kIMEI:
      ValueFromStr(value, imei_);
      return true;
    default:
      return TNodSubProtocol::GetChildValue(id, value);
  }
}

bool TNodProtocolHayes::SetChildValue(int32_t id, const TZODValue& value) {
  if (id != kGPRSEnabled) return TNodSubProtocol::SetChildValue(id, value);
  // 0 switches GPRS off, 1 sets it up and 2 also lets IdleStep dial by itself. Going between 1 and
  // 2 therefore needs no new set-up.
  const uint8_t before = gprs_enabled_;
  int8_t v = static_cast<int8_t>(gprs_enabled_);
  const bool changed = StoreChildSmallClamped(*this, id, value, v, 0, 2);
  gprs_enabled_ = static_cast<uint8_t>(v);
  // Switching GPRS on or off takes a new modem set-up.
  if ((before == 0) != (gprs_enabled_ == 0) && Running()) SetState(kRaz, 0);
  return changed;
}

TModemLinkHost* TNodProtocolHayes::Host() const {
  // nullptr when the parent does not offer the host interface; the callers test for it, and Kind
  // then gives 0.
  return dynamic_cast<TModemLinkHost*>(Parent());
}

uint8_t TNodProtocolHayes::Kind() const {
  TModemLinkHost* host = Host();
  return host != nullptr ? host->ModemKind() : 0;
}

std::string TNodProtocolHayes::StateName(uint8_t state) {
  return GetField(kStateNames, state + 1, '|');
}

std::string TNodProtocolHayes::GprsLogOn() const {
  return GetChildText(*this, kLogOn);
}

std::string TNodProtocolHayes::GprsPassword() const {
  return GetChildText(*this, kPSW);
}

// ======== timers, sending, tracing

void TNodProtocolHayes::SetState(uint8_t state, int32_t timer_seconds) {
  state_ = state;
  ArmTimer(timer_seconds);
}

void TNodProtocolHayes::ArmTimer(int32_t seconds) {
  SecTimerArm(timer_, seconds);
}

// delay_ holds back Action as a whole, whatever the state, while timer_ matters only to the states
// that look at it. Answers are still handled during a delay.
void TNodProtocolHayes::ArmDelay(int32_t seconds) {
  SecTimerArm(delay_, seconds);
}

bool TNodProtocolHayes::TimerExpired() const {
  return SecTimerExpired(timer_);
}

void TNodProtocolHayes::Send(std::string_view command, bool cr, std::string_view shown) {
  if (!WriteProc) return;
  // Forgetting the last line ties previous_ to this command: when OK arrives, it holds the text
  // the modem sent since the command, or nothing.
  previous_.clear();
  std::string bytes(command);
  if (cr) bytes.push_back('\r');
  WriteProc(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint16_t>(bytes.size()));
  // `shown` replaces the command in the trace, which keeps a PIN out of it and makes control
  // characters readable.
  Trace(kTraceTx, "HAYES:" + std::string(shown.empty() ? command : shown));
}

void TNodProtocolHayes::TraceLine(std::string_view line) {
  // A storm of one error line (a module that keeps answering "busy") is traced once a second.
  int32_t error = 0;
  if (ModemErrorNumber(UpperCase(line), error)) {
    if (line == last_error_line_ && GetUptime() == last_error_trace_) return;
    last_error_line_ = std::string(line);
    last_error_trace_ = GetUptime();
  }
  Trace(kTraceRx, "HAYES:" + std::string(line));
}

// ======== sub-protocol

void TNodProtocolHayes::Start() {
  // IdleStep dials this number for GPRS and also compares number_ with it to tell a GPRS call from
  // an ordinary one.
  gprs_number_ = IsTetraModemKind(Kind()) ? "*99#" : "*99***1#";
  signal_ = 0;
  line_buffer_.SetSize(0);
  line_.clear();
  previous_.clear();
  // The modem may be in an unknown mode, even in a call, so work begins with the full reset
  // sequence.
  state_ = kRaz;
  ResultCode = kResultEnd;
  call_status_ = 0;
  carrier_lost_ = false;
  ArmTimer(1);
  ArmDelay(1);
  SetIncomingCall(false);
  Trace(kTraceEvent, "HAYES:Start");
}

void TNodProtocolHayes::Stop() {
  signal_ = 0;
  line_buffer_.Reset();
  line_.clear();
  previous_.clear();
  last_answer_.clear();
  ResultCode = kResultNo;
  if (state_ != kNil) {
    state_ = kNil;
    Trace(kTraceEvent, "HAYES:Stop");
  }
}

void TNodProtocolHayes::ReceiveSerial(TSerial* serial) {
  if (serial == nullptr) return;
  // Every whole line (CR), or the SMS prompt ('>'), is handled as it comes.
  for (;;) {
    // ReadLine answers true while it finds no line end. CR is tried first, so '>' ends a piece
    // only when no CR line is waiting; the SMS prompt comes without a CR and would otherwise never
    // be seen.
    if (serial->ReadLine(&line_buffer_, '\r', true, true) &&
        serial->ReadLine(&line_buffer_, '>', true, true)) {
      // No line end: a modem that sends bytes without one is not let fill the ring.
      if (serial->RxCount() > kUnendedMax) serial->ClearRx();
      return;
    }
    line_ = CutText(line_buffer_.View(), kLineMax);
    if (line_.empty()) continue;
    TraceLine(line_);
    Step();
    // Handling the line may have ended the sub-protocol, and the rest of the input is then no
    // longer its own.
    if (!Running()) return;
  }
}

void TNodProtocolHayes::Step() {
  // The answer goes first, so one call can take an OK and send the next command. With no line
  // waiting, the call still lets Action look at the timers.
  if (!line_.empty()) HandleLine();
  if (!SecTimerExpired(delay_)) return;
  Action();
}

// ======== answers

void TNodProtocolHayes::HandleLine() {
  const std::string upper = UpperCase(line_);
  uint8_t answer = ClassifyModemLine(upper);
  if (answer == kAnswerCme || answer == kAnswerCms) {
    int32_t n = 0;
    if (ModemErrorNumber(upper, n)) {
      // Counts the same error number in a row; another number or an OK starts again. Error 515 is
      // retried 15 times and the 16th counts as persistent. Other numbers are plain errors 10
      // times and persistent at the 11th. A persistent error leads to a full modem reset.
      if (n != last_error_) error_count_ = 0;
      last_error_ = n;
      if (error_count_ < 255) ++error_count_;
      if (n == kBusyError)
        answer = error_count_ < 16 ? kAnswerBusyRetry : kAnswerPersistent;
      else
        answer = error_count_ < 11 ? kAnswerError : kAnswerPersistent;
    } else {
      last_error_ = 0;
    }
  }
  if (answer != kAnswerNone) {
    if (answer != kAnswerOk) last_answer_ = CutText(upper, kLastAnswerMax);
    // A recognised answer gives the current state five more seconds, but a call keeps its own
    // 60-second limit. HandleAnswer runs afterwards and may set a different time.
    if (state_ != kWDial && state_ != kWCallIn) ArmTimer(5);
    HandleAnswer(answer, upper);
  }
  // Stored after the answer is handled, so that HandleOk still finds the line before the OK here,
  // such as the model name that follows AT+GMM.
  previous_ = line_;
  line_.clear();
}

void TNodProtocolHayes::HandleAnswer(uint8_t answer, const std::string& upper) {
  TModemLinkHost* host = Host();
  switch (answer) {
    case kAnswerOk:
      HandleOk();
      break;
    case kAnswerBusyRetry:
      HandleBusyRetry();
      break;
    case kAnswerPersistent:
      state_ = kResetH;
      timer_ = delay_ = 0;
      break;
    case kAnswerRing:
      // A ring during the reset or the basic set-up is ignored. Later it starts the wait for
      // CONNECT, and each further RING starts the 60 seconds again.
      if (state_ >= kSInitGSM) {
        if (host != nullptr) host->ClearLinkError();
        SetIncomingCall(true);
        last_answer_.clear();
        ResultCode = kResultWait;
        SetState(kWCallIn, kCallTimeout);
      }
      break;
    case kAnswerConnect:
      // CONNECT counts only while a call is being set up, so a late one cannot mark the modem
      // connected during a reset.
      if (state_ == kWDial || state_ == kWCallIn) {
        state_ = kConnected;
        carrier_lost_ = false;
      }
      break;
    case kAnswerCme:
    case kAnswerCms:
      // Without "ERROR:": the information the query asked for is not there.
      if (state_ == kWInitGSM) {
        if (sub_step_ == 3) gprs_class_ = "?";
        if (sub_step_ == 4 || sub_step_ == 5) imei_ = "?";
        state_ = kSInitGSM;
      }
      break;
    case kAnswerError:
      HandleError();
      ArmTimer(5);
      break;
    case kAnswerNoCarrier:
      // Here NO CARRIER answers the ATH of the reset, so the sequence goes on as it does after OK.
      if (state_ == kRazS2) {
        state_ = kRazS3;
      } else if (state_ == kConnected) {
        // The call ended under way (the far end hung up, the line dropped) and the modem is back in command
        // mode: the owner ends the call and its circuits, as for a call that never connected.
        call_status_ = kResultNoConnexion;
        carrier_lost_ = true;
        ResultCode = kResultNoConnexion;
        Trace(kTraceError, "HAYES:Carrier Lost");
      } else {
        // While dialling, the failure is only noted: the 60 seconds shrink to 8, and Action
        // reports kResultNoConnexion when they run out. call_status_ keeps the cause for the
        // status letters. The busy, no-tone, no-answer, delayed and blacklist cases work the same
        // way.
        call_status_ = kResultNoConnexion;
        ArmTimer(8);
      }
      break;
    case kAnswerNoDialTone:
      call_status_ = kResultNoDialTone;
      ArmTimer(8);
      break;
    case kAnswerBusy:
      call_status_ = kResultBusy;
      ArmTimer(8);
      break;
    case kAnswerNoAnswer:
      call_status_ = kResultNoConnexion;
      ArmTimer(8);
      break;
    case kAnswerDelayed:
      call_status_ = kResultRefused;
      ArmTimer(8);
      break;
    case kAnswerBlacklisted:
    case kAnswerBlacklistFull:
      call_status_ = kResultErrorMedia;
      ArmTimer(8);
      break;
    case kAnswerPinReady:
      // Moving to step 5 makes NextInitCommand go on with step 6, past the PIN command.
      // pin_answered_ tells HandleOk that the query had a real answer; an OK without one repeats
      // the query.
      if (state_ == kWInit && sub_step_ == 4) {
        sub_step_ = 5;  // no PIN to enter
        pin_answered_ = true;
      }
      break;
    case kAnswerPinSim:
      if (state_ == kWInit && sub_step_ == 4) pin_answered_ = true;
      break;
    case kAnswerCpms:
      // Field 2 is the number of messages stored and field 3 the room: for +CPMS: "SM",3,20 the
      // size is 20 and reading starts at index 1. With none stored the index is 0, which
      // IdleSmsWork takes as nothing to read.
      sms_store_size_ = static_cast<int16_t>(StrToIntClamped(Trim(GetField(upper, 3, ',')), 0, 32767));
      sms_index_ = StrToInt(Trim(GetField(upper, 2, ','))) >= 1 ? 1 : 0;
      break;
    case kAnswerCmti:
      // A new message has arrived: the next idle poll comes after two seconds instead of five.
      ArmTimer(2);
      break;
    case kAnswerCmgr:
      // This is only the header; the PDU follows on the next line and is picked up at the OK.
      if (state_ == kWRxHSMS) {
        header_seen_ = true;
        SetState(kWRxSMS, kCommandTimeout);
      }
      break;
    case kAnswerCreg:
    case kAnswerCgreg:
      if (state_ == kWInitGSM) {
        // The reply to a query holds two fields, "0,1", with the status second; a report the modem
        // sends by itself may hold the status alone. Both give 1 here.
        const std::string after = AfterColon(upper);
        registration_ =
            StrToInt(Trim(after.find(',') == std::string::npos ? after : GetField(after, 2, ',')));
      } else {
        ArmTimer(8);
      }
      break;
    case kAnswerIo:
      state_ = kSWDog;
      break;
    case kAnswerCgclass:
      if (state_ != kWInitGSM) ArmTimer(8);
      break;
    case kAnswerCsq:
      SetSignal(CsqRssi(upper));
      break;
    case kAnswerPrompt:
      // The prompt asks for the PDU. Outside the sending states it means the modem is waiting for
      // text nobody will send, so the reset sequence gets it back to commands.
      if (state_ == kWTxHSMS) {
        state_ = kSTxSMS;
      } else if (state_ != kRazS2 && (state_ < kSTxHSMS || state_ > kWTxSMS)) {
        timer_ = 0;
        state_ = kRaz;
      }
      break;
    case kAnswerCmgf:
      state_ = state_ == kWCMGF ? kSTxHSMS : kSWDog;
      break;
    case kAnswerWimei:
      imei_ = CutText(AfterColon(line_), kModelMax);
      ++sub_step_;  // no +CGSN query
      break;
    case kAnswerCgatt:
      if (StrToInt(Trim(AfterColon(upper))) == 0) sub_step_ = 7;  // nothing to detach
      break;
    default:
      break;
  }
}

void TNodProtocolHayes::HandleOk() {
  TModemLinkHost* host = Host();
  // An OK clears both counters, so their limits apply to failures without a success between them.
  timeout_retries_ = 0;
  error_count_ = 0;
  if (IsStoreSizeState(state_)) ArmTimer(1);
  switch (state_) {
    case kRazS2:
      state_ = kRazS3;
      break;
    case kRazS4:
      SetState(kRazEnd, kCommandTimeout);
      break;
    case kWInit:
      if (sub_step_ == 4 && !pin_answered_) --sub_step_;  // the +CPIN? query again
      if (sub_step_ == 7) model_ = CutText(previous_, kModelMax);
      if (sub_step_ == 8) revision_ = CutText(previous_, kModelMax);
      pin_answered_ = false;
      state_ = kSInit;
      break;
    case kWInitGSM:
      // From +CGCLASS: "B" the second quoted field is B. NextGsmCommand needs it to decide whether
      // to set up GPRS.
      if (sub_step_ == 3) gprs_class_ = CutText(QuotedField(previous_, 2), kClassMax);
      // The IMEI is the line before the OK, unless +WIMEI already gave it.
      if (sub_step_ == 5 && !previous_.empty() && previous_[0] != '+') imei_ = CutText(previous_, kModelMax);
      state_ = kSInitGSM;
      ArmDelay(1);
      break;
    case kWWDog:
      // The modem is alive. The five seconds HandleLine armed are now the pause before the next
      // idle poll.
      if (host != nullptr) host->ClearLinkError();
      state_ = kSWDog;
      break;
    case kWDial:
      // In this mode the OK after the number is the whole success: five seconds later Action
      // reports kResultOk. In the other modes the OK is passed over and CONNECT is awaited.
      if (host != nullptr && host->DialMode() == kDialOnly) SetState(kCnxDTMF, 5);
      break;
    case kWCMGF:
      state_ = kSTxHSMS;
      break;
    case kWTxSMS:
      if (host != nullptr) host->SmsServices().CountSmsSent();
      job_.SetKind(kJobSent);
      ResultCode = kResultEnd;
      state_ = kSWDog;
      break;
    case kWRxHSMS:
      // OK without a +CMGR header: there is no message at this index, and Action goes on to the
      // next one when the timer is out.
      SetState(kWRxSMS, 0);
      break;
    case kWRxSMS:
      if (!previous_.empty()) {
        // The message is deleted next even when its PDU was refused, so it does not come back at
        // each poll.
        if (header_seen_) DeliverSms();
        state_ = kSKSMS;
      } else {
        ++sms_index_;
        state_ = kSRxSMS;
      }
      break;
    case kWRxAckSMS:
      state_ = kSKSMS;
      break;
    case kWKSMS:
      ++sms_index_;
      state_ = kSRxSMS;
      break;
    default:
      break;
  }
}

void TNodProtocolHayes::HandleBusyRetry() {
  ArmDelay(5);
  switch (state_) {
    case kWInit:
      // The step is raised before a command is chosen, so taking one off sends the same command
      // again, here after the five-second delay.
      --sub_step_;
      state_ = kSInit;
      break;
    case kWInitGSM:
      --sub_step_;
      state_ = kSInitGSM;
      break;
    case kWWDog:
      state_ = kSWDog;
      break;
    default:
      break;
  }
}

// During the basic set-up a refused command is mostly skipped, since modems differ in what they
// accept. During the GSM set-up, the steps not listed lead to a modem reset.
void TNodProtocolHayes::HandleError() {
  switch (state_) {
    case kWInit:
      switch (sub_step_) {
        case 4:
          last_answer_ = "Request Error:AT+CPIN?";
          state_ = kSInit;
          break;
        case 5:
          // The PIN was already accepted. With another error the state becomes kNil, where Action
          // sends nothing, so a wrong PIN is not repeated until the SIM card locks.
          if (last_error_ == kPinAlreadyGiven) {
            state_ = kSInit;
          } else {
            last_answer_ = GetText(kTextHayesPinError);
            ResultCode = kResultPinError;
            state_ = kNil;
          }
          break;
        case 7:
          model_ = "???";
          state_ = kSInit;
          break;
        case 8:
          revision_ = "???";
          state_ = kSInit;
          break;
        default:
          state_ = kSInit;
          break;
      }
      break;
    case kWInitGSM:
      switch (sub_step_) {
        case 3:
          gprs_class_ = "???";
          // The next step is then 15, which has no command and ends the GSM set-up in the idle
          // state. The value 13 used in NextGsmCommand still leaves the registration query of step
          // 14 to be sent.
          sub_step_ = 14;
          state_ = kSInitGSM;
          break;
        case 4:
        case 5:
          imei_ = "???";
          state_ = kSInitGSM;
          break;
        case 6:
          sub_step_ = 14;
          state_ = kSInitGSM;
          break;
        case 7:
          if (last_error_ != kGprsServiceError) sub_step_ = 14;
          state_ = kSInitGSM;
          break;
        case 11:
          // The network refuses GPRS for now: the attach command is repeated after ten seconds
          // instead of resetting the modem.
          if (last_error_ == kGprsServiceError) {
            --sub_step_;
            state_ = kSInitGSM;
            ArmDelay(10);
          } else if (last_error_ == kBusyError) {
            --sub_step_;
          } else {
            state_ = kResetH;
          }
          break;
        case 12:
          state_ = kSInitGSM;
          break;
        default:
          state_ = kResetH;
          break;
      }
      break;
    case kWTxSMS:
      // Four sends in all: the first three errors send the message again and the fourth ends the
      // job as failed. The retry goes straight to kSTxHSMS because IdleSmsWork would set the count
      // back to 0.
      if (++job_tries_ < kSmsTries) {
        job_.SetKind(kJobWaiting);
        state_ = kSTxHSMS;
      } else {
        job_.SetKind(kJobFailed);
        ResultCode = kResultEnd;
        state_ = kSWDog;
      }
      break;
    case kWRxHSMS:
      ++sms_index_;
      state_ = kSRxSMS;
      break;
    default:
      break;
  }
}

// ======== actions

void TNodProtocolHayes::Action() {
  TModemLinkHost* host = Host();
  const uint8_t kind = Kind();
  const bool expired = TimerExpired();
  switch (state_) {
    case kNil:
      model_ = revision_ = gprs_class_ = "---";
      break;
    case kResetH:
      if (!expired) break;
      Send("AT+CFUN=1");
      SetState(kRaz, kCommandTimeout);
      Trace(kTraceEvent, "HAYES:Reset Hayes du Modem (AT+CFUN)");
      break;
    case kRaz:
      if (!expired) break;
      SetIncomingCall(false);
      // The PC has no hardware reset line: the port is closed and opened again instead.
      SetState(kRazH0, 2);
      if (host != nullptr) host->ReopenLine();
      break;
    case kRazH0:
      if (!expired) break;
      if (IsTetraModemKind(kind)) {
        if (WriteProc) {
          previous_.clear();
          WriteProc(kTetraEscape, sizeof kTetraEscape);
          Trace(kTraceTx, "HAYES:" + BytesToHex(kTetraEscape, sizeof kTetraEscape));
        }
      } else {
        // The escape goes out without CR and needs silence around it: the two seconds armed in
        // kRaz come before it, the three armed below come after.
        Send("+++", false);
      }
      SetState(kRazS0, 3);
      break;
    case kRazH1:
      if (!expired) break;
      SetState(kRazEnd, kCommandTimeout);
      Trace(kTraceEvent, "HAYES:Stop Reset Hardware Modem");
      break;
    case kRazS0:
      if (!expired) break;
      // A lone CR ends whatever the modem may have taken as a half-typed command, so that ATH
      // starts on a fresh line.
      Send("", true, "CR");
      SetState(kRazS1, 1);
      break;
    case kRazS1:
      if (!expired) break;
      Send("ATH");
      SetState(kRazS2, 20);
      break;
    case kRazS2:
      if (expired) ResetAfterNoAnswer();
      break;
    case kRazS3:
      if (!expired) break;
      Send(kind == kModemTetraTeltronic ? "ATZ0" : "ATZ");
      SetState(kRazS4, kCommandTimeout);
      break;
    case kRazS4:
      if (!expired) break;
      // An error reply to ATZ changes no state and only shortens the timer, so it ends up here as
      // silence does. A busy modem gets ATZ again, otherwise the stronger reset follows.
      if (last_error_ == kBusyError)
        state_ = kRazS3;
      else
        ResetAfterNoAnswer();
      break;
    case kRazEnd:
      // Leftovers of the reset must not be taken for answers to the set-up commands.
      if (host != nullptr) host->ClearLineQueues();
      state_ = kInitState;
      break;
    case kInitState:
      // Beginning the set-up again drops a number that was waiting to be dialled and the current
      // SMS job; the holder of its ticket then gets kJobTimeOut from GetSmsResult.
      number_.clear();
      sub_step_ = 0;
      sms_index_ = sms_store_size_ = 0;
      ClearSmsRecord(received_);
      ClearSmsJob();
      header_seen_ = false;
      registration_polls_ = registration_ = last_error_ = 0;
      pin_answered_ = false;
      state_ = kSInit;
      break;
    case kSInit:
      NextInitCommand();
      break;
    case kWInit:
      if (!expired) break;
      // Model and revision are for information only, so silence there is passed over. Silence at
      // another step begins the set-up again, and the sixth time without an OK between asks the
      // host to restart the link.
      if (sub_step_ == 7) {
        model_ = "???";
        state_ = kSInit;
      } else if (sub_step_ == 8) {
        revision_ = "???";
        state_ = kSInit;
      } else {
        state_ = kInitState;
        if (++timeout_retries_ == kRetriesBeforeFailure && host != nullptr) host->ScheduleLinkRestart();
      }
      break;
    case kSInitGSM:
      NextGsmCommand();
      break;
    case kWInitGSM:
      if (!expired) break;
      // The same command is sent again after each of the first five time-outs; the sixth is
      // reported to the owner.
      if (++timeout_retries_ < kRetriesBeforeFailure) {
        --sub_step_;
        state_ = kSInitGSM;
      } else {
        ResultCode = kResultTimeOut;
      }
      break;
    case kSWDog:
      if (expired) IdleStep();
      break;
    case kWWDog:
    case kWCMGF:
      if (expired) ResultCode = kResultTimeOut;
      break;
    case kWDial:
    case kWCallIn:
      if (expired) ResultCode = kResultNoConnexion;
      break;
    case kConnected:
      // This runs at each step of a call, so the result is set again and again. Without
      // carrier_lost_ the loss noted by HandleAnswer would be overwritten with kResultOk.
      ResultCode = carrier_lost_ ? kResultNoConnexion : kResultOk;
      break;
    case kCnxDTMF:
      ResultCode = expired ? kResultOk : kResultWait;
      break;
    case kSCMGF:
      Send("AT+CMGF=0");
      SetState(kWCMGF, kCommandTimeout);
      break;
    case kSTxHSMS:
    // Sending takes two rounds, and the PDU is built anew in each from job_. The first announces
    // the length and waits for the '>' prompt; the second sends the PDU, ended by the SUB
    // character instead of CR. A length of 0 means there is no recipient.
    case kSTxSMS: {
      int octets = 0;
      const std::string pdu = EncodeSmsSubmit(job_.Recipient(), job_.Text(), octets);
      if (octets == 0) {
        state_ = kSWDog;
      } else if (state_ == kSTxHSMS) {
        Send("AT+CMGF=0;+CMGS=" + IntToStr(octets));
        SetState(kWTxHSMS, kSmsTimeout);
      } else {
        Send(pdu + '\x1A', false, pdu + "<SUB>");
        SetState(kWTxSMS, kSmsTimeout);
      }
      break;
    }
    case kWTxHSMS:
    case kWTxSMS:
      if (expired) {
        // Unlike an error answer, silence does not lead to a second send.
        job_.SetKind(kJobTimeOut);
        ResultCode = kResultEnd;
        state_ = kSWDog;
      }
      break;
    case kSRxSMS:
      // Messages are read only when the receivers can take them, because reading is followed by
      // deletion. Otherwise they stay in the modem until a later +CPMS poll sets the index again.
      if (sms_store_size_ >= sms_index_ && SmsReceiversReady()) {
        header_seen_ = false;
        Send("AT+CMGF=0;+CMGR=" + IntToStr(sms_index_));
        SetState(kWRxHSMS, kCommandTimeout);
      } else {
        sms_index_ = 0;
        state_ = kSWDog;
      }
      break;
    case kWRxHSMS:
    case kWRxAckSMS:
    case kWKSMS:
      if (expired) ResultCode = kResultTimeOut;
      break;
    case kWRxSMS:
      if (expired) {
        ++sms_index_;
        state_ = kSRxSMS;
      }
      break;
    case kSKSMS:
      Send("AT+CMGD=" + IntToStr(sms_index_));
      SetState(kWKSMS, kCommandTimeout);
      break;
    default:
      break;
  }
}

void TNodProtocolHayes::ResetAfterNoAnswer() {
  if (WriteProc) {
    // SUB ends an SMS text the modem may still be waiting for, and the CRs close a pending command
    // line. The owner learns that no modem answered, while the state goes on to AT+CFUN=1 three
    // seconds later.
    static constexpr uint8_t kCancel[] = {0x0D, 0x1A, 0x0D};
    previous_.clear();
    WriteProc(kCancel, sizeof kCancel);
    Trace(kTraceTx, "HAYES:CR SUB CR");
  }
  SetState(kResetH, 3);
  ResultCode = kResultNoModem;
}

// Raises sub_step_ until a step has a command for this kind of modem, sends it and waits. While
// waiting, sub_step_ therefore names the command being answered, which HandleOk and HandleError
// rely on.
void TNodProtocolHayes::NextInitCommand() {
  TModemLinkHost* host = Host();
  const uint8_t kind = Kind();
  const bool gsm = IsGsmModemKind(kind);
  const std::string pin = host != nullptr ? host->GsmPin() : std::string();
  for (;;) {
    ++sub_step_;
    std::string command;
    std::string shown;
    switch (sub_step_) {
      case 1:
        // The first steps make the answers readable for the code above: E0 stops the echo, V1 asks
        // for words instead of digits, and +CMEE=1 gives errors a number.
        command = "E0";
        break;
      case 2:
        command = "V1";
        break;
      case 3:
        if (gsm || IsTetraModemKind(kind)) command = "+CMEE=1";
        break;
      case 4:
        if (gsm) command = "+CPIN?";
        break;
      case 5:
        // Only a PIN of four digits is sent; the trace never shows it.
        if (gsm && pin.size() == 4 && IsDigits(pin)) {
          command = "+CPIN=" + pin;
          shown = "AT+CPIN=****";
        }
        break;
      case 6:
        if (kind != kModemPstnModule && kind != kModemTetraMotorola) command = "&D0";
        break;
      case 7:
        if (kind != kModemPstnModule && kind != kModemTetraMotorola) command = "+GMM";
        break;
      case 8:
        if (kind != kModemPstnModule && kind != kModemTetraTeltronic && kind != kModemTetraMotorola)
          command = "I3";
        break;
      default: {
        // Step 9 reads field 1 of the property, step 10 field 2, and so on. The first empty field
        // ends the list, even if others follow it.
        const std::string field = GetField(GetChildText(*this, kInit), sub_step_ - 8, '|');
        if (field.empty()) {
          if (gsm) {
            sub_step_ = 0;
            state_ = kSInitGSM;
          } else {
            state_ = kSWDog;
          }
          return;
        }
        command = field;
        break;
      }
    }
    if (command.empty()) continue;
    Send("AT" + command, true, shown);
    SetState(kWInit, kCommandTimeout);
    return;
  }
}

// Works like NextInitCommand for the GSM part: steps 1 to 5 cover messages and identity, 6 to 13
// GPRS, and 14 the registration query.
void TNodProtocolHayes::NextGsmCommand() {
  TModemLinkHost* host = Host();
  const uint8_t kind = Kind();
  for (;;) {
    ++sub_step_;
    std::string command;
    switch (sub_step_) {
      case 1:
        command = "AT+CMGF=0";
        break;
      case 2: {
        const std::string server = host != nullptr ? host->GsmServer() : std::string();
        // The number goes into a quoted argument, so one that is not dialable is left out and the
        // modem keeps its own service centre.
        if (!server.empty() && IsDialable(server)) command = "AT+CSCA=\"" + server + "\"";
        break;
      }
      case 3:
        command = "AT+CGCLASS?";
        break;
      case 4:
        command = "AT+WIMEI?";
        break;
      case 5:
        command = "AT+CGSN";
        break;
      case 6:
        if (gprs_enabled_ == 0) {
          sub_step_ = 13;
          continue;
        }
        command = "AT+CGATT?";
        break;
      case 7:
        command = "AT+CGATT=0";
        break;
      case 8: {
        const std::string apn = GetChildText(*this, kGPRSAPN);
        const bool packet = gprs_class_ == "A" || gprs_class_ == "B" || gprs_class_ == "CG";
        // Without a packet class, or with an APN that would break the quoting, the remaining GPRS
        // steps are passed over. An empty APN is accepted.
        if (!packet || gprs_enabled_ == 0 || !IsQuotable(apn)) {
          sub_step_ = 13;
          continue;
        }
        command = "AT+CGDCONT=1,\"IP\",\"" + apn + "\"";
        break;
      }
      case 9:
        command = "AT+CGQREQ=1,0,0,0,0,0";
        break;
      case 10:
        command = "AT+CGQMIN=1,0,0,0,0,0";
        break;
      case 11:
        command = "AT+CGATT=1";
        break;
      case 12:
        command = "AT+CGACT=1,1";
        break;
      case 13:
        command = "AT+CGREG=0";
        break;
      case 14:
        command = IsTetraModemKind(kind) ? "AT+CREG?" : "AT+CGREG?";
        ++registration_polls_;
        break;
      default:
        state_ = kSWDog;
        return;
    }
    if (command.empty()) continue;
    Send(command);
    SetState(kWInitGSM, kCommandTimeout);
    return;
  }
}

// Looks for work in a fixed order: a number to dial first, then short messages, and only then a
// harmless query that proves the modem still answers.
void TNodProtocolHayes::IdleStep() {
  TModemLinkHost* host = Host();
  const uint8_t kind = Kind();
  if (number_.empty() && gprs_enabled_ == 2 && host != nullptr && host->HasPpp() &&
      (signal_ > 30 || kind == kModemTetraMotorola)) {
    number_ = gprs_number_;
    // Home (1) or roaming (5): the host is prepared for IP and gets the login. In other cases the
    // registration test below decides what becomes of the number.
    if (registration_ == 1 || registration_ == 5) {
      host->SetDialMode(kDialIp);
      host->SetPppLogin(GprsLogOn(), GprsPassword());
    }
  }
  if (!number_.empty()) {
    if (number_ == gprs_number_ && !IsTetraModemKind(kind)) {
      // Not registered yet: step 10 makes the set-up resume at 11 with attach, activation and a
      // new query, while the number stays pending. Once 11 queries have been made, the whole
      // set-up begins again.
      if (registration_ == 0 || registration_ == 2) {
        if (registration_polls_ < kRegistrationPolls) {
          sub_step_ = 10;
          state_ = kSInitGSM;
        } else {
          state_ = kInitState;
        }
        return;
      }
      // Any other status than home or roaming: no dial on an unknown registration.
      if (registration_ != 1 && registration_ != 5) {
        number_.clear();
        return;
      }
    }
    const std::string prefixes = GetChildText(*this, kPrefixes);
    // The prefixes go into the same command as the number, so they must pass the same test;
    // otherwise the call is dropped with a parameter error.
    if (!prefixes.empty() && !IsDialable(prefixes)) {
      last_answer_ = GetText(kTextHayesBadNumber);
      call_status_ = kResultErrorParam;
      Trace(kTraceError, "HAYES:" + last_answer_);
      number_.clear();
      return;
    }
    if (host != nullptr) host->ClearLinkError();
    SetIncomingCall(false);
    last_answer_.clear();
    ResultCode = kResultWait;
    // number_ keeps its value after the command, which holds off a second Dial until kInitState
    // clears it.
    Send("ATD" + prefixes + number_);
    SetState(kWDial, kCallTimeout);
    return;
  }
  if (IdleSmsWork()) return;
  if (IsGsmModemKind(kind)) {
    // sub_step_ serves as a toggle here. The set-up leaves it at 15, so the first poll asks for
    // the message store, the next for the signal, and so on in turn.
    Send(sub_step_ == 1 ? "AT+CSQ" : "AT+CPMS?");
    sub_step_ = sub_step_ == 1 ? 0 : 1;
  } else if (kind == kModemPstnModule) {
    Send("AT+IO?");
  } else if (kind == kModemTetraTeltronic) {
    Send("AT+CSQ");
  } else if (kind != kModemTetraMotorola) {
    Send("ATE0");
  }
  SetState(kWWDog, kCommandTimeout);
}

bool TNodProtocolHayes::IdleSmsWork() {
  TModemLinkHost* host = Host();
  // The job taken from the host's queue on an earlier pass has ended by now, and its slot is freed
  // for the next message. A job queued through QueueSms by someone else has another ticket and
  // stays until its owner cancels it.
  CancelSms(own_ticket_);
  if (host != nullptr && CanQueueSms() && host->SmsServices().TxEnabled()) {
    TSmsRecord record;
    if (host->SmsServices().PopSms(record)) own_ticket_ = QueueSms(record);
  }
  if (IsGsmModemKind(Kind()) && job_.Kind() == kJobWaiting) {
    // A number that holds anything but dial characters is refused, not sent with its digits only.
    if (job_.Recipient().empty() || !IsDialable(job_.Recipient())) {
      job_.SetKind(kJobFailed);
      if (!job_.Recipient().empty()) Trace(kTraceError, "HAYES:SMS " + GetText(kTextHayesBadNumber));
      return false;
    }
    job_.SetKind(kJobSending);
    ResultCode = kResultWait;
    job_tries_ = 0;
    SetState(kSTxHSMS, kCallTimeout);
    return true;
  }
  if (sms_index_ != 0) {
    state_ = kSRxSMS;
    return true;
  }
  return false;
}

void TNodProtocolHayes::SetSignal(int32_t rssi) {
  signal_ = SignalFromRssi(rssi);
  if (TModemLinkHost* host = Host()) host->SetRadioLevel(signal_);
}

// ======== dialling and status

bool TNodProtocolHayes::IsModemIdle() const {
  TModemLinkHost* host = Host();
  // A stored number means a call is pending or under way, so the modem is not idle even in an idle
  // state.
  return host != nullptr && host->DialEnabled() && (state_ == kSWDog || state_ == kWWDog) && number_.empty();
}

bool TNodProtocolHayes::Dial(const std::string& number) {
  if (!IsModemIdle() || number.empty()) return false;
  if (!IsDialable(number)) {
    last_answer_ = GetText(kTextHayesBadNumber);
    call_status_ = kResultErrorParam;
    Trace(kTraceError, "HAYES:" + last_answer_);
    return false;
  }
  // The number is only stored. IdleStep dials it once the state is kSWDog and its timer has run
  // out, so true means accepted, not connected.
  number_ = CutText(number, kNumberMax);
  return true;
}

std::string TNodProtocolHayes::GetStatusLetters() const {
  char line = 'V';
  if (state_ == kWDial) line = 'A';
  if (state_ == kWCallIn) line = 'R';
  if (state_ == kConnected || state_ == kCnxDTMF) line = 'C';
  // The first letter tells the line state and the second the last call status: "A" during
  // dialling, "R" for an incoming call, "C" when connected, "V" otherwise.
  return std::string(1, line) + GetField(kDeviceLetters, call_status_ + 1, '|');
}

std::string TNodProtocolHayes::GetStatusText() const {
  std::string text = CutText(GetText(kStateTexts[state_ < kStateCount ? state_ : 0]), kLastAnswerMax);
  if (state_ == kWDial) text += " " + number_;
  if (!last_answer_.empty()) text += " (" + last_answer_ + ")";
  return text;
}

// ======== SMS jobs

bool TNodProtocolHayes::CanQueueSms() const {
  return IsGsmModemKind(Kind()) && (state_ == kSWDog || state_ == kWWDog) && job_.Kind() == kJobNone &&
         job_ticket_ == 0;
}

int32_t TNodProtocolHayes::QueueSms(const TSmsRecord& record) {
  if (!CanQueueSms()) return 0;
  TModemLinkHost* host = Host();
  job_ = record;
  job_.SetKind(kJobWaiting);
  const uint32_t sent = host != nullptr ? host->SmsServices().TxCount() : 0;
  // 0 means no ticket, hence the + 1: with nothing sent yet the ticket is 1.
  job_ticket_ = static_cast<int32_t>(sent + 1);
  return job_ticket_;
}

void TNodProtocolHayes::CancelSms(int32_t& ticket) {
  // A ticket that is no longer current leaves the running job alone. The caller's ticket becomes 0
  // in both cases.
  if (ticket != 0 && ticket == job_ticket_) ClearSmsJob();
  ticket = 0;
}

uint8_t TNodProtocolHayes::GetSmsResult(int32_t& ticket) {
  if (ticket != 0 && ticket == job_ticket_) return job_.Kind();
  // The job was cleared or replaced in the meantime, so its outcome is gone; it is reported as
  // timed out and the ticket is dropped.
  ticket = 0;
  return kJobTimeOut;
}

void TNodProtocolHayes::ClearSmsJob() {
  ClearSmsRecord(job_);
  job_tries_ = 0;
  job_ticket_ = 0;
}

// ======== SMS reading

bool TNodProtocolHayes::SmsReceiversReady() const {
  TNodFolderRessource* registry = ResourceRegistry();
  if (registry == nullptr) return false;
  bool any = false;
  for (TNod* node : registry->RegisteredNodes()) {
    auto* ress = dynamic_cast<TNodRessScriptSMS*>(node);
    if (ress == nullptr || ress->Network() != Parent()) continue;
    // One receiver that still holds a message stops the reading for all of them, since the next
    // message would be offered to each. With no receiver on this network the answer is false too.
    if (ress->MessageWaiting()) return false;
    any = true;
  }
  return any;
}

void TNodProtocolHayes::DeliverSms() {
  std::string sender;
  std::string text;
  // Called at the OK, when previous_ still holds the PDU line.
  if (!DecodeSmsDeliver(previous_, sender, text)) {
    Trace(kTraceError, "HAYES:SMS PDU refused");
    return;
  }
  ClearSmsRecord(received_);
  received_.SetRecipient(sender);
  received_.SetText(text);
  // The time is that of the reception here, not the time stamp inside the PDU.
  received_.SetField(static_cast<uint32_t>(NowUtc()));
  if (TNodFolderRessource* registry = ResourceRegistry()) {
    // A copy of the list: a receiver's script may register or free resources.
    const std::vector<TNod*> nodes = registry->RegisteredNodes();
    for (TNod* node : nodes) {
      auto* ress = dynamic_cast<TNodRessScriptSMS*>(node);
      if (ress != nullptr && ress->Network() == Parent()) ress->ReceiveSMS(received_);
    }
  }
  if (TModemLinkHost* host = Host()) host->SmsServices().CountSmsReceived();
}
