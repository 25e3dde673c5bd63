// The data-center side of the ZEP exchange: the server "ZDCServer" (child 31 of the process root) keeps the
// sessions of the calling units and works on their remote-unit records; the front end "ZEPServer" (child
// 30) is the page "/orvo/ZEPServer" that units post their requests to, without login.
//
// One request of a unit, as the front end reads it:
//
//   \r<ZEP CMD="ZID" ID="ID1" ST="20261219120000|<SID>|" ARG="<identity block>" DATA="..|B|"/>...
//   \r<ZEP CMD="PTVAL" ID="IDS3" ARG="ZPT_0000002A|K1||100|" DATA="..|B|"/>...
//
// The birth element binds the request to a session: the one whose SID it names, when that session was
// opened for the same ZID and account, else a new one with a random SID. Every further element goes to the
// unit's record; the answer is the closing element (status, time, SID) followed by one answer element per
// item. A body that does not begin with a readable birth, a body above 256 KB, a ZID 0 or -1, or a server
// that is off gets no HTTP answer at all: the connection is closed.
//
//   TNodZDC_ZEPFrontal* front = ...;
//   TBuffer answer;
//   if (!front->ProcessBody(body, answer)) { /* close without answer */ }
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "kernel/buffer.h"
#include "kernel/exchange_elements.h"
#include "nodes/variables.h"

class TNodRessZEPUTL;

// Child ids and the limits of the exchange.
enum : int32_t { kZdcReady = 1 };
inline constexpr int32_t kZdcSessionLife = 120;      // seconds after the last request
inline constexpr uint32_t kZdcBodyMax = 256 * 1024;  // a larger request body is refused
inline constexpr size_t kZdcSidLength = 12;          // random SIDs: 12 letters and digits
inline constexpr size_t kZdcSessionsMax = 8192;      // live sessions of all units together
inline constexpr size_t kZdcSessionsPerUnit = 4;     // a unit's oldest session goes past this
inline constexpr int kZdcNewUnitsPerMinute = 30;     // records created for unknown ZIDs a minute
inline constexpr int32_t kZdcSessionCounterMax = 1999999999;

// Exchange statuses the server answers.
enum : int {
  kZdcStatusOk = 1,
  kZdcStatusRefused = 2,
  kZdcStatusWaiting = 3,
  kZdcStatusEnd = 4,
  kZdcStatusAuthentication = 9,
  kZdcStatusNeedSchema = 10,
  kZdcStatusMemory = 13,
  kZdcStatusError = 15,
  kZdcStatusNeedData = 16,
};

class TNodZDC_ServerAbstract;

// One session of a unit: its SID, the uptime second it ends at, and the identity it was opened for.
struct TZACSession {
  TNodZDC_ServerAbstract* Server = nullptr;
  std::string SID;
  int32_t Expiry = 0;
  int32_t ZID = 0;
  int32_t Account = 0;
  uint64_t Order = 0;  // opening order, oldest first among a unit's sessions
};

// The on/off base of the server and the front end: the own value switches the node, "Ready" says whether it
// is installed and working.
// NOLINTNEXTLINE(readability-identifier-naming): the stored class keeps its name with "_".
class TNodZDC_Abstract : public TNodVarBoolean {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;

  // ---- operations, in slot order
  virtual bool Install() { return true; }
  virtual bool Uninstall(bool stopping) {
    (void)stopping;
    return true;
  }
  virtual void Step() {}
  virtual void Cleanup() {}

  bool Ready() const { return ready_; }
  // One switching step (what each cycle does; tests call it directly).
  void RunSwitch();

 private:
  bool ready_ = false;
  int32_t last_cleanup_second_ = -1;
};

// NOLINTNEXTLINE(readability-identifier-naming): the stored class keeps its name with "_".
class TNodZDC_ServerAbstract : public TNodZDC_Abstract {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;

  // ---- operations, in slot order
  virtual TZACSession* OpenSession(std::string_view sid, const TZepCommand& birth, int32_t account,
                                   int32_t zid);
  virtual int ProcessRequest(TZACSession& session, const TZepCommand& birth);
  virtual int ProcessItem(TZACSession& session, const TZepCommand& element, int& code, int& level,
                          TZepCommand& answer);
  virtual int CloseRequest(TZACSession& session, TZepCommand& closing);
  void Cleanup() override;

  // The session of the SID (exact, 15 characters at most); nullptr for an empty SID or none.
  TZACSession* FindSession(std::string_view sid);
  void DestroySession(TZACSession* session);
  size_t SessionCount() const { return sessions_.size(); }
  // Whether a live session holds the SID.
  bool HasSid(std::string_view sid) const { return sessions_.count(std::string(sid)) != 0; }

 private:
  std::unordered_map<std::string, std::unique_ptr<TZACSession>> sessions_;
  // The sessions of each ZID by opening order: the oldest goes when a unit opens too many.
  std::multimap<int32_t, TZACSession*> by_unit_;
  uint64_t next_order_ = 0;
};

// NOLINTNEXTLINE(readability-identifier-naming): the stored class keeps its name with "_".
class TNodZDC_ServerWithRAM : public TNodZDC_ServerAbstract {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  bool Install() override;
  bool Uninstall(bool stopping) override;
  int ProcessRequest(TZACSession& session, const TZepCommand& birth) override;
  int ProcessItem(TZACSession& session, const TZepCommand& element, int& code, int& level,
                  TZepCommand& answer) override;
  int CloseRequest(TZACSession& session, TZepCommand& closing) override;

  TNodRessZEPUTL* CurrentUnit() const { return current_; }
  // Whether another record for an unknown ZID may be made this minute (counts it when so).
  bool TakeNewUnitAllowance();

 private:
  TNodRessZEPUTL* current_ = nullptr;
  int32_t allowance_minute_ = -1;
  int allowance_used_ = 0;
};

// NOLINTNEXTLINE(readability-identifier-naming): the stored class keeps its name with "_".
class TNodZDC_Server : public TNodZDC_ServerWithRAM {
 public:
  const TNodClass& Class() const override;
};

// NOLINTNEXTLINE(readability-identifier-naming): the stored class keeps its name with "_".
class TNodZDC_DriverAbstract : public TNodZDC_Abstract {
 public:
  const TNodClass& Class() const override;
};

// NOLINTNEXTLINE(readability-identifier-naming): the stored class keeps its name with "_".
class TNodZDC_ZEPFrontal : public TNodZDC_DriverAbstract {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  int8_t GetReadLevel() const override { return 0; }
  void WritePage() override;

  // Reads the request body and writes the answer body; false when the request gets no answer at all.
  bool ProcessBody(TBuffer& body, TBuffer& answer);
  // The next value of the session counter (1 after 1,999,999,999).
  int32_t NextSessionCounter();
  void SetSessionCounter(int32_t counter) { session_counter_ = counter; }

 private:
  std::string NewSid(const TNodZDC_ServerAbstract& server);
  int32_t session_counter_ = 0;
};

ORVO_NOD_CLASS(TNodZDC_Abstract);
ORVO_NOD_CLASS(TNodZDC_ServerAbstract);
ORVO_NOD_CLASS(TNodZDC_ServerWithRAM);
ORVO_NOD_CLASS(TNodZDC_Server);
ORVO_NOD_CLASS(TNodZDC_DriverAbstract);
ORVO_NOD_CLASS(TNodZDC_ZEPFrontal);

// The global server: the first server with RAM that installed itself; nullptr while there is none.
TNodZDC_ServerWithRAM* GlobalZdcServer();
