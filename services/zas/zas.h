// The update-service client: child 3 "ZAS" of the hardware node. On request (its page, a report after an
// installed update, a panel request to relay) it opens its TCP connection to the service, sends one GET of
// "/ZAS/BP" whose body names the unit and the reason, and applies the answer: a first "BP" element (for a
// relay its ARG is the answer in hexadecimal pairs), then update items. It keeps a ring of its last ten
// exchanges for its page.
//
// Contract: no call is made while the service's address is empty or the unit has no identity (ZID 0 or -1).
// Items are written only under flat names of the flash disk, never over the settings file or the start
// files; an application package is stored only when it passes the package check and is never made the
// start application; system block and boot image items are logged as skipped (this edition keeps the
// unit's identity record there). One exchange at a time: a relay is refused while the client is busy.
//
//   TNodZAS* zas = UpdateServiceClient();           // nullptr when the tree has none
//   if (zas->StartRelay(12, "FW?", "")) ...         // the panel's request 12
//   std::string answer;
//   zas->TakeRelayAnswer(12, answer);               // empty until the service answered
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "kernel/buffer.h"
#include "net/core/connection.h"
#include "nodes/properties.h"

struct THttpExchange;

// Text ids (assets/texts/services/zas.txt).
enum : int32_t {
  kTextZasNoConnection = 926550,
  kTextZasSynchronised = 926551,
  kTextZasBios = 926552,
  kTextZasBoot = 926553,
  kTextZasApplication = 926554,
  kTextZasFile = 926555,
  kTextZasRelayAnswer = 926556,
  kTextZasConnectError = 926557,
  kTextZasCommError = 926558,
  kTextZasRelayError = 926559,
  kTextZasInit = 926560,
  kTextZasConnectRequest = 926561,
  kTextZasConnecting = 926562,
  kTextZasBusyTitle = 926563,
  kTextZasAddress = 926564,
  kTextZasRestart = 926565,
  kTextZasLogTitle = 926566,
  kTextZasLabel = 926567,
  kTextZasCall = 926568,
  kTextZasSkipped = 926569,
};

// Child ids.
enum : int32_t {
  kZasConnexion = 1,
  kZasRegPhase = 2,
  kZasAddIP = 3,
  kZasZAC = 4,
  kZasPort = 5,
};

// States of the client.
enum : uint8_t { kZasStateStart = 0, kZasStateIdle = 1, kZasStateConnect = 2, kZasStateExchange = 3 };

// Reasons of a call.
enum : uint8_t {
  kZasReasonNone = 0,
  kZasReasonRelay = 1,
  kZasReasonBios = 4,
  kZasReasonBoot = 6,
  kZasReasonPage = 7,
  kZasReasonApplication = 8,
};

// Log codes: the low 14 bits the message, the high two its colour (1 success, 3 error).
enum : uint16_t {
  kZasLogNoConnection = 12,
  kZasLogSynchronised = 16387,
  kZasLogBios = 16388,
  kZasLogBoot = 16389,
  kZasLogApplication = 16390,
  kZasLogFile = 16391,
  kZasLogRelayAnswer = 16410,
  kZasLogConnectError = 49162,
  kZasLogCommError = 49163,
  kZasLogRelayError = 49179,
  kZasLogBiosSkipped = 49156,
  kZasLogBootSkipped = 49157,
};

// Posted actions of the page.
enum : int32_t { kZasActionCall = 1, kZasActionCallPage = 2, kZasActionRestart = 5, kZasActionHard = 19 };

inline constexpr size_t kZasLogSize = 10;
inline constexpr int32_t kZasRelaySeconds = 240;
inline constexpr uint16_t kZasDefaultPort = 80;
inline constexpr std::string_view kZasPath = "/ZAS/BP";
// The answer the panel gets when the service did not answer its relayed request.
inline constexpr std::string_view kZasRelayFailed = "#?#";

struct TZasLogEntry {
  uint16_t Code = 0;
  int32_t Time = 0;  // seconds since 2000, UTC
  std::string Text;
};

class TNodZAS : public TNodPropBoolean {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetLabel() const override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void WritePage() override;

  bool IsBusy() const;
  // A call for the page's reason, then one step of the cycle at once.
  void RequestCall(uint8_t reason);
  // Refused while a relay is pending, for number 0 or an empty text, or while busy.
  bool StartRelay(int32_t number, std::string_view text, std::string_view extra);
  // The answer of the pending relay of that number once it came (the relay is then forgotten); else "".
  bool TakeRelayAnswer(int32_t number, std::string& answer);
  void ResetRelay();
  // Whether the relay of that number is still pending (not answered and taken, not expired).
  bool RelayPending(int32_t number) const;
  // The connection's owner callback.
  void ConnectionEvent(TNodConnexion* cnx, TNetSocket* socket, TSocketExchange& exchange, uint8_t kind);

  uint8_t State() const { return state_; }
  bool UpdateInstalled() const { return update_installed_; }
  uint8_t ReportReason() const { return report_reason_; }
  // The ring, newest first.
  std::array<TZasLogEntry, kZasLogSize> LogNewestFirst() const;
  std::string StatusText() const;
  void Log(uint16_t code, std::string_view text);
  // One step of the one-second cycle.
  void Step();

 private:
  TNodConnexion* Connection() const;
  bool Connect();
  void TakeAnswer(THttpExchange& http);
  void TakeItems(TBuffer& body);
  void WriteBody(TBuffer& body) const;
  void WriteLogTable();

  uint8_t state_ = kZasStateStart;
  uint8_t page_reason_ = kZasReasonNone;
  uint8_t report_reason_ = kZasReasonNone;
  uint8_t current_reason_ = kZasReasonNone;
  bool awaiting_ = false;
  bool update_installed_ = false;
  int32_t received_ = 0;
  int32_t total_ = 0;
  uint16_t port_ = kZasDefaultPort;
  int32_t relay_number_ = 0;
  std::string relay_text_;
  std::string relay_extra_;
  std::string relay_answer_;
  bool relay_answered_ = false;
  int32_t relay_deadline_ = 0;
  std::array<TZasLogEntry, kZasLogSize> log_{};
  size_t log_next_ = 0;
};

ORVO_NOD_CLASS(TNodZAS);

// The client of the running tree (the hardware node's child 3); nullptr when there is none.
TNodZAS* UpdateServiceClient();
// Whether an update item may be written under the name on the flash disk: a flat name that is neither the
// settings file nor one of the start files.
bool ZasItemNameAllowed(std::string_view name);
