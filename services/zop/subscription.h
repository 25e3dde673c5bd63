// The subscription folder (TNodZOPImport, "Subscription Directory", child 21 "ZOPImport" of the process
// root, class 427): the receiving end of ZOP publications, and what the client side of a ZOP session asks
// of the ZOP sites.
//
// HandlePublication reads a publication message (services/zop/push_text.h): it finds the publishing site
// by the header's identity (creating a ZOP site for an unknown peer, at most kAutoSitesMax of them), checks
// or adopts its credentials, and applies each line: control lines to the site (hello, build begin and
// end), journal lines as imported events ("Events" folder) and journal entries, trace lines as samples of
// imported trace blocks, value lines as the site's variables, created while the site builds. Its page
// ("Subscription") lists the ZOP sites and their variables.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "nodes/named.h"

class TNodRessIESiteTeleZOPImport;
class TNodRessImportExport_;
class TSocketZOP;
struct TZODValue;
class THTMLBuffer;

class TNodZOPImport : public TNodFolder {
 public:
  // Sites a publication may create, and the largest message applied.
  static constexpr int kAutoSitesMax = 64;
  static constexpr uint32_t kMessageMax = 65536;
  // Page codes: the two tabs.
  enum : int32_t { kPageSites = 0, kPageItems = 1 };

  const TNodClass& Class() const override;
  ~TNodZOPImport() override;
  void HandleStage(uint8_t stage) override;
  void WritePage() override;
  int8_t GetReadLevel() const override { return 2; }
  int8_t GetWriteLevel() const override { return 3; }

  // A publication message written by the peer of the session: 0 or 3.
  uint8_t HandlePublication(TNod* connection, TSocketZOP* session, const TZODValue& record);
  TNodRessIESiteTeleZOPImport* FindSiteByIdentity(std::string_view identity) const;
  TNodRessImportExport_* FindVariableByAddress(TNod* site, std::string_view path) const;
  TNodRessImportExport_* CreateVariable(uint8_t type, TNodRessIESiteTeleZOPImport* site, bool w, bool r,
                                        std::string_view zn_label, std::string_view label,
                                        std::string_view path);
  // The next variable of the site with Synchro set; the 1-based index advances in place, 0 after the last.
  TNodRessImportExport_* NextSynchroVariable(TNod* site, int32_t& index) const;
  void DeliverValue(std::string_view path, const TZODValue& record, uint16_t request_id);
  void ExchangeResult(std::string_view path, uint8_t status, bool was_read, uint16_t request_id);

  const std::string& LastSitePath() const { return last_site_; }

 private:
  void WriteSiteGrid(THTMLBuffer& page, std::string_view filter);
  void WriteItemGrid(THTMLBuffer& page, std::string_view filter);

  std::string last_site_;
};

ORVO_NOD_CLASS(TNodZOPImport);

// The global subscription folder; nullptr while there is none.
TNodZOPImport* SubscriptionFolder();
