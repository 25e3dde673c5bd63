// Virtual circuits: one link or one peer of a network node (a serial line, a TCP connection or UDP peer, a
// modem call, a bus). A circuit carries the frames of its messageries to and from the medium, watches
// inactivity of server circuits and keeps the agent circuits of the peers a listening circuit accepted.
// Medium classes derive from `TCv` and override `Open`, `Send`, `Flush`, `IsBusy` and `GetMaxFrame`, give
// their first messagerie its tick from their own `Event` and hand received bytes to `TCv::Receive`.
//
// `TNetHost` is what circuits need of the network node that owns them: the circuit list, the opening and
// last created sockets, the monitor switch and the trace path. The network node class derives from it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/hook.h"
#include "net/core/messagerie.h"
#include "net/core/tele.h"

class TBuffer;
class TCnxPort;
class TCv;
class TNetSocket;
class TNod;

class TNetHost {
 public:
  virtual ~TNetHost();

  // Medium state as the network node keeps it (enabled switch, Status, Error).
  virtual bool NetEnabled() const = 0;
  virtual uint8_t NetStatus() const = 0;
  virtual uint8_t NetError() const = 0;
  // The node's Monitor property.
  virtual bool MonitorOn() const = 0;
  // Adds a prepared line to the node's own trace ring; false when it keeps none.
  virtual bool AddToRing(uint8_t kind, std::string_view line) {
    (void)kind, (void)line;
    return false;
  }
  // The network node as a tree node (nil for hosts that are not nodes); its root is the fallback link node.
  virtual TNod* HostNode() { return nullptr; }
  virtual TNod* RootNode() { return nullptr; }
  // A circuit of the medium's class for the record; nil in the base.
  virtual TCv* CreateCv(const TConnectionRecord& record) {
    (void)record;
    return nullptr;
  }

  // Opens a circuit for a connection: 4 "Disabled" when off or stopped, the stored Error when not 0,
  // 10 "Error Media" when no circuit can be made, else the circuit's `Open`.
  virtual uint8_t OpenCv(TCnxPort* cnx, const TConnectionRecord& record);
  // Closes every circuit; reasons 0 and 3 become 17 "Abort".
  void CloseAll(uint8_t reason);
  // Closes empty circuits and ticks the others; survives nested walks.
  void RunCircuits();
  TCv* FindCv(const TConnectionRecord& record) const;
  TCv* FindOrCreateCv(const TConnectionRecord& record);
  // A trace line of circuit `position` (1-based) with the "CV:" prefix from the second circuit on; goes
  // to the ring, then to the system trace hook.
  void Log(uint8_t kind, std::string_view text, TCnxPort* cnx, int position);

  TCv* FirstCv() const { return circuits_; }
  int CvCount() const;
  // Position of a circuit in the list from 1 (0 when absent).
  int CvPosition(const TCv* cv) const;
  // The report text: a header line, then one line per circuit with its status line.
  std::string ReportText() const;

  TNetSocket* OpeningSocket = nullptr;
  TNetSocket* LastCreatedSocket = nullptr;

 private:
  friend class TCv;
  TCv* circuits_ = nullptr;
  TCv* last_circuit_ = nullptr;  // the last circuit of the list (appends without a walk)
  bool walking_ = false;
};

// The system's trace hook (the desktop trace monitor installs it): network node, kind, connection,
// circuit position, text.
using TNetTraceHook = THook<void(TNetHost*, uint8_t, TCnxPort*, int, std::string_view)>;
extern TNetTraceHook NetTraceHook;

class TCv : public TObjTele {
 public:
  TCv(const TConnectionRecord& record, TNetHost* net);
  ~TCv() override;

  // Makes a circuit of class C: linked at the end of the network's list, traced and started.
  template <class C, class... A>
  static C* Create(const TConnectionRecord& record, TNetHost* net, A&&... args) {
    C* cv = new C(record, net, static_cast<A&&>(args)...);
    cv->Start();
    return cv;
  }

  virtual const char* ClassName() const { return "TCv"; }

  void StateChanged() override;
  void Close(uint8_t reason) override;
  void Event(uint8_t kind) override;
  virtual bool Matches(const TConnectionRecord& record) const;
  virtual uint8_t Open(TCnxPort* cnx, const TConnectionRecord& record);
  virtual uint8_t Receive(TBuffer& buffer);
  virtual uint8_t Send(TBuffer& buffer, TMessagerie* messagerie);
  // The most buffers one frame is sent from (SendParts).
  static constexpr size_t kMaxSendParts = 3;
  // Sends the buffers, in order, as one frame (at most kMaxSendParts of them; empty ones are allowed). A
  // medium that hands them to the host in one call overrides it; here the others join the first and it
  // goes through Send. What was taken leaves the buffers (their bytes only: a derived buffer keeps its
  // other state); on 2 "Wait" the whole frame stays in the first.
  virtual uint8_t SendParts(std::span<TBuffer* const> parts, TMessagerie* messagerie);
  virtual bool IsBusy() const { return false; }
  virtual std::string GetStatusLine() const;
  virtual bool IsEmpty() const { return messageries_ == nullptr; }
  virtual void Flush() {}
  virtual int GetMaxFrame() const { return 1024; }

  void Log(uint8_t kind, std::string_view text, TCnxPort* cnx);
  bool IsAgent() const { return parent_ != nullptr; }
  TCv* Server() const { return parent_; }
  const std::vector<TCv*>& Agents() const { return agents_; }
  TCnxPort* GetConnexion() const;
  TNetHost* GetNet() const { return net_; }
  TMessagerie* FirstMessagerie() const { return messageries_; }
  int MessagerieCount() const;

  static void AddAgent(TCv* server, TCv* agent);
  static void RemoveAgent(TCv* server, TCv* agent);
  void CloseMessageries(uint8_t reason);
  void SetStateAll(uint8_t state);

  uint8_t LinkFlag = 0;
  uint8_t IncomingFlag = 0;
  int32_t LastSend = 0;
  int32_t LastReceive = 0;

 protected:
  void Start();
  // A circuit of one protocol on a line (serial, modem): its one messagerie, made for the record's protocol
  // (8 "Error Param" without one, 5 "Busy" when another protocol holds the circuit), opens the session; run
  // state 2 once it is open.
  uint8_t OpenLineMessagerie(TCnxPort* cnx, const TConnectionRecord& record);
  // Hands the tick to that messagerie unless it holds.
  void TickLineMessagerie();

 private:
  friend class TMessagerie;
  friend class TNetHost;
  void CheckInactivity();
  void Unlist();

  TNetHost* net_;
  std::vector<TCv*> agents_;
  TCv* parent_ = nullptr;
  TMessagerie* messageries_ = nullptr;
  bool listed_ = false;
};
