// The ZOP site (TNodRessIESiteZOP, "ZOP Site", class 621): the resource that stands for one ZOP peer, with
// its identity and credentials, the connection it is reached through, clock-synchronisation settings and,
// below it, the variables, imported trace blocks and imported events its publication builds. The imported
// event (TNodRessIEZOPEvent, class 371) mirrors the state of one source of journal events on the peer.
//
// AutoCreateZopSite makes a site for a peer that made itself known: a publication from an unknown identity
// or a peer identified on a serial or modem line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "services/alarms/tele_site.h"

class TSocketZOP;

class TNodRessIESiteZOP : public TNodRessIESiteTeleZOPImport {
 public:
  enum : int32_t { kZOPEvtEnable = 80, kZOPEvtGrpPropag = 81 };
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void GetKindRecord(TKindRecord& record) override;
  std::string WriteStatusExtra() override;
  void WritePageBody(THTMLBuffer& page, int32_t service) override;

  bool EventsEnabled() const { return evt_enable_; }
  bool GroupPropagation() const { return evt_grp_propag_; }
  // The site took the credentials of the first publication it received.
  bool CredentialsAdopted() const { return credentials_adopted_; }
  void MarkCredentialsAdopted() { credentials_adopted_ = true; }

 private:
  bool evt_enable_ = false;
  bool evt_grp_propag_ = false;
  bool credentials_adopted_ = false;
};

ORVO_NOD_CLASS(TNodRessIESiteZOP);

class TNodRessIEZOPEvent : public TNodRessIEProcessClass {
 public:
  enum : int32_t { kEventKind = 46, kEventStatus = 47, kEventDate = 48 };
  static constexpr size_t kStatusMax = 255;
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void Process() override;
  std::string GetStateText() override;

  // A journal line of the source: state text, origin date (local seconds) and type letter.
  void UpdateEvent(int32_t date, char letter, std::string_view state_text);

  char EventKind() const { return kind_; }
  const std::string& EventStatus() const { return status_; }
  int32_t EventDate() const { return date_; }

 private:
  char kind_ = '?';
  std::string status_;
  int32_t date_ = 0;
};

ORVO_NOD_CLASS(TNodRessIEZOPEvent);

// A ZOP site for the identity in the resource folder, with the connection node as its Connexion and,
// with a ZOP session, that session bound to it; nullptr without resource folder or when it cannot be made.
TNodRessIESiteZOP* AutoCreateZopSite(std::string_view identity, TNod* connection, TSocketZOP* session);
