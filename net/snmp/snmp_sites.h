// The SNMP sites. "SNMP Site" (class 510) stands for a remote agent that the SNMP session polls: its
// import/export points each carry an SNMP address (value kind, text convention, object identifier), and
// every Pooling seconds every point is asked for a new import; the same site's points answer managers when
// the connection is a server. "Trap SNMP Site" (class 512) watches the journal for the events of the
// resources of its list and hands each one to the session as one SNMPv2 trap; it also exports the MIB
// module that describes those traps. Both reach their SNMP connection through the "Connexion" alias of
// the protocol site base.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "resources/points/ie_site.h"

class TNodSet;
class TBuffer;

// Value kinds of an SNMP address.
enum : uint8_t {
  kSnmpKindInteger = 0,
  kSnmpKindBitString = 1,
  kSnmpKindOctetString = 2,
  kSnmpKindNull = 3,
  kSnmpKindIpAddress = 4,
  kSnmpKindCounter = 5,
  kSnmpKindGauge = 6,
  kSnmpKindTimeTicks = 7,
  kSnmpKindUInteger32 = 8,
  kSnmpKindTable = 9,
};
constexpr uint8_t kSnmpKindCount = 10;

// Text conventions of an OctetString address.
enum : uint8_t { kSnmpConventionNone = 0, kSnmpConventionDateTime = 1 };

// Child ids of the address property.
enum : int32_t { kSnmpAddrKind = 1, kSnmpAddrTextConvention = 2, kSnmpAddrOid = 3 };

// Child ids of the sites.
enum : int32_t {
  kSnmpSiteAddress = 46,
  kSnmpSiteCommunityR = 47,
  kSnmpSiteCommunityW = 48,
  kSnmpSiteVersion = 49,
  kSnmpSiteDoImport = 50,
  kSnmpSitePooling = 51,
  kSnmpTrapSetList = 53,
  kSnmpTrapCountIndex = 54,
  kSnmpTrapSiteId = 55,
  kSnmpTrapHold = 56,
};

// Page codes of the sites (the resource page's status tab, the parameters tab, the trap site's pages).
enum : int32_t {
  kSnmpPageStatus = 10,
  kSnmpPageParameters = 13,
  kSnmpPageMib = 28,
  kSnmpPageListFrames = 38,
  kSnmpPageList = 40,
  kSnmpPagePicker = 41,
};

// The enterprise arc of every trap identifier: 1.3.6.1.4.1.58314.s.n.
constexpr uint32_t kSnmpEnterprise = 58314;
constexpr const char* kSnmpEnterpriseOid = "1.3.6.1.4.1.58314";
constexpr size_t kSnmpTextMax = 255;
constexpr int32_t kSnmpPoolingDefault = 10;
// The conventional communities of SNMP agents, kept as the defaults of a new site; the site's pages warn
// while one is in use.
constexpr const char* kSnmpDefaultCommunityR = "public";
constexpr const char* kSnmpDefaultCommunityW = "private";

// The BER tag of an address kind (0 for UInteger32 and Table) and the kind of a received tag.
uint8_t SnmpTagOfKind(uint8_t kind);
uint8_t SnmpKindOfTag(uint8_t tag);

// The SNMP address of an import/export point. Its value as text is its object identifier.
class TNodPropIEAddressSnmp : public TNodPropIEAddress {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  std::string GetAddressText() override { return oid_; }
  void SetAddressText(std::string_view text) override;
  void WriteAddressEditor(THTMLBuffer& page, bool editable) override;

  uint8_t Kind() const { return kind_; }
  uint8_t TextConvention() const { return text_convention_; }
  const std::string& Oid() const { return oid_; }
  // Where the next GetNextRequest of a table walk starts; empty outside a walk.
  const std::string& NextOid() const { return next_oid_; }
  void SetNextOid(std::string_view oid) { next_oid_ = std::string(oid); }
  void SetKind(uint8_t kind);

 private:
  uint8_t kind_ = kSnmpKindInteger;
  uint8_t text_convention_ = kSnmpConventionNone;
  std::string oid_;
  std::string next_oid_;
};

class TNodRessIESiteSnmp : public TNodRessIESite {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  bool GetChildRange(int32_t id, TChildRange& range) const override;
  void NodeChanged(TNod* node) override;
  void Process() override;
  void GetKindRecord(TKindRecord& record) override;
  const TNodClass& GetAddressClass() const override;
  // ---- pages (snmp_site_pages.cpp)
  void AddPageTabs(THTMLBuffer& page, int32_t service) override;
  void WritePageBody(THTMLBuffer& page, int32_t service) override;

  const std::string& CommunityR() const { return community_r_; }
  const std::string& CommunityW() const { return community_w_; }
  uint8_t Version() const { return version_; }
  int32_t Pooling() const { return pooling_; }
  const std::string& Address() const { return address_; }
  // Raised at each poll; the session clears it when it takes the site.
  bool PollDue() const { return poll_due_; }
  void ClearPollDue() { poll_due_ = false; }
  // Whether the polling asks the site's points (a trap site has none to poll).
  virtual bool IsTrapSite() const { return false; }

 protected:
  void RaisePollDue() { poll_due_ = true; }
  void WriteStatusTab(THTMLBuffer& page);
  void WriteCommunicationRows(THTMLBuffer& page);

 private:
  std::string address_;
  std::string community_r_ = kSnmpDefaultCommunityR;
  std::string community_w_ = kSnmpDefaultCommunityW;
  uint8_t version_ = 0;
  int32_t next_poll_ = 0;
  int32_t pooling_ = kSnmpPoolingDefault;
  bool poll_due_ = false;
};

class TNodRessIESiteTrapSnmp : public TNodRessIESiteSnmp {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void Process() override;
  void GetKindRecord(TKindRecord& record) override;
  bool IsTrapSite() const override { return true; }
  // ---- pages (snmp_site_pages.cpp)
  bool HandlePageAction(THTMLBuffer& page, int32_t service) override;
  void WriteTabToolbar(THTMLBuffer& page, int32_t service) override;
  void AddPageTabs(THTMLBuffer& page, int32_t service) override;
  void WritePageBody(THTMLBuffer& page, int32_t service) override;

  TNodSet* SetList() const { return set_list_; }
  uint8_t SiteIdentifier() const { return site_id_; }
  int32_t CountIndex() const { return count_index_; }
  // An event of a listed resource waits for the session.
  bool EventReady() const { return event_ready_; }
  // Takes the waiting event: its resource (nil when it left the list meanwhile) and clears the flag.
  TNod* TakeEvent();
  // The 1-based position of the resource in the list, 0 when it is not listed.
  uint32_t PositionOf(const TNod* resource) const;
  // The identifier of the resource's object at a position: 1.3.6.1.4.1.58314.s.n.
  std::string TrapOid(uint32_t position) const;
  // The identifier of the notification a trap of that resource names (snmpTrapOID.0), apart from its
  // object's: 1.3.6.1.4.1.58314.s.0.n, the SNMPv2 form of an enterprise's specific trap n.
  std::string NotificationOid(uint32_t position) const;

 private:
  void ScanJournal();
  void WriteListPage(THTMLBuffer& page);
  void WriteListFrames(THTMLBuffer& page);
  void WritePickerPage(THTMLBuffer& page);

  TNodSet* set_list_ = nullptr;
  int32_t cursor_ = 0;
  bool event_ready_ = false;
  TNod* kept_resource_ = nullptr;
  uint8_t site_id_ = 1;
  int32_t count_index_ = 0;
  bool started_ = false;
};

// The MIB module of a trap site in valid SMIv2: a module identity under the enterprise arc and one
// notification-object per listed resource, numbered as the traps number them.
void SnmpExportMib(TNodRessIESiteTrapSnmp& site, TBuffer& out);

ORVO_NOD_CLASS(TNodPropIEAddressSnmp);
ORVO_NOD_CLASS(TNodRessIESiteSnmp);
ORVO_NOD_CLASS(TNodRessIESiteTrapSnmp);
