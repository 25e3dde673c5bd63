// The SNMP protocol (number 35, "SNMP"), over UDP. One session per connection plays the roles the
// connection's kind gives it:
//   - a Customer connection is a manager and a trap sender: it visits the SNMP sites that name the
//     connection when they are due, reads their points with GetRequest (GetNextRequest walks for Table
//     points, whose rows become child points), writes pending exports with SetRequest, and sends one
//     SNMPv2 trap per event a trap site keeps (snmpTrapOID.0 names the notification, the resource's object
//     follows under its own identifier). One exchange is in flight at a time; an answer must carry the
//     request's id and one of the site's communities; three time-outs of 3 s mark the site disconnected.
//   - a server connection (Mono-Server) is an agent: it answers GetRequest, GetNextRequest and (SNMPv2c)
//     GetBulkRequest with the system group (sysDescr, sysObjectID, sysUpTime, sysContact, sysName,
//     sysLocation, sysServices) and the points of its SNMP site (the site naming the connection, else the
//     first SNMP site of the resources), in the request's version, and only to the site's read community;
//     other communities get silence, a SetRequest with one of the site's communities gets the read-only
//     error, every other PDU gets nothing. GetNext and GetBulk answer the next identifiers in
//     lexicographic order, so a walk lists every object; a GetBulk answer is cut to fit the largest
//     message. A request with more than 64 bindings, or whose answer would not fit, is answered tooBig.
// Received datagrams are decoded whole and bounded (net/snmp/frames.h); a bad one is dropped.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "net/core/messagerie.h"
#include "net/core/socket.h"
#include "net/snmp/frames.h"

class TNod;
class TNodRessIESiteSnmp;
class TNodRessImportExport_;

// Properties the protocol adds to its connection node.
enum : int32_t { kSnmpCnxAutoCreate = 30, kSnmpCnxStruct = 31 };
// Posted fields of the connection page the protocol acts on.
enum : int { kSnmpPostLogOn = 1, kSnmpPostEventsSeen = 2 };

// Session states.
enum : uint8_t {
  kSnmpIdle = 0,
  kSnmpRetry = 1,
  kSnmpWaitGet = 3,
  kSnmpWaitGetNext = 4,
  kSnmpWaitSet = 7,
};

constexpr int32_t kSnmpAnswerSeconds = 3;
constexpr uint32_t kSnmpAttempts = 3;
// Rows a table walk creates under one point at the most.
constexpr int kSnmpTableRowMax = 1000;

class TSocketSNMP : public TSocketMono {
 public:
  explicit TSocketSNMP(const TConnectionRecord& record);
  ~TSocketSNMP() override;

  void Event(uint8_t kind) override;
  void Close(uint8_t reason) override;
  // A received datagram (the messagerie hands over each one whole).
  uint8_t Receive(TBuffer& buffer) override;

  uint8_t SessionState() const { return state_; }
  TNodRessIESiteSnmp* Site() const { return site_; }
  TNod* Variable() const { return variable_; }
  uint32_t Attempts() const { return attempts_; }

 private:
  bool IsServer() const;
  void Tick();
  void Idle();
  void NextSite();
  void SetSite(TNodRessIESiteSnmp* site);
  void SetVariable(TNod* variable);
  void OnSiteEvent(TNod* node, int kind);
  void OnVariableEvent(TNod* node, int kind);
  // Builds and sends the request for the current variable; false when there was nothing to send.
  bool SendRequest(TNodRessImportExport_& point);
  bool SendTrap();
  bool SendMessage(const TSnmpMessage& message);
  // Sends the message encoded in message_.
  bool SendEncoded();
  // Answers a request whose answer would not fit (or that holds too many bindings) with tooBig.
  void AnswerTooBig(const TSnmpMessage& request, TNodRessIESiteSnmp& site);
  // A message from the manager side's peer.
  void HandleAnswer(const TSnmpMessage& message);
  void HandleBinding(TNodRessImportExport_& point, const TSnmpBinding& binding);
  void HandleTableRow(TNodRessImportExport_& point, const TSnmpBinding& binding);
  // A message to the agent.
  void HandleRequest(const TSnmpMessage& message);
  TNodRessIESiteSnmp* AgentSite();

  TNodRessIESiteSnmp* site_ = nullptr;
  TNod* variable_ = nullptr;
  uint8_t state_ = kSnmpIdle;
  uint32_t attempts_ = 0;
  int32_t deadline_ = 0;
  int32_t request_id_ = 0;
  int32_t site_cursor_ = 0;
  uint16_t import_number_ = 0;
  uint16_t export_number_ = 0;
  bool started_ = false;
  // The variable just answered inside a table walk: the walk goes on with it at once.
  bool walk_continues_ = false;
  std::string message_;
};

class TMessagerieSNMP : public TMessagerieMono {
 public:
  using TMessagerieMono::TMessagerieMono;
  static constexpr const char* kClassName = "TMessagerieSNMP";
  static void GetInfo(TProtocolInfo& out);
  static uint16_t GetConnexionFlags() { return kCnxFlagUdpForced; }
  static void InitConnexion(TNodConnexion* cnx);
  static void BuildConfigPage(TNodConnexion* cnx);
  // A posted field of the connection page: 1 stores its text as the connection's LogOn text, 2 marks every
  // user's journal events as seen. It answers false (the page goes on with the other fields).
  static bool HandlePost(TNodConnexion* cnx, int field);
};
