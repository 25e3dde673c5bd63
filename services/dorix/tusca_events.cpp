// The events a central-site transfer session (net/tusca) receives for an E-Tusca or other DORIX site: each
// goes into the own journal as an event of the site's variable with the reported number, else of the site.
#include "net/tusca/frames.h"
#include "net/tusca/session.h"
#include "nodes/attrib_set.h"
#include "resources/points/import_export.h"
#include "services/dorix/dorix_points.h"
#include "services/dorix/dorix_site.h"

namespace {

bool RecordTuscaSiteEvent(TNod* node, const TTuscaReceived& report) {
  auto* site = dynamic_cast<TNodRessIESiteZN*>(node);
  if (site == nullptr) return false;
  TNodRessImportExport_* variable = FindDorixVariable(site, report.Reference);
  TNodRess& resource =
      variable != nullptr ? static_cast<TNodRess&>(*variable) : static_cast<TNodRess&>(*site);
  site->PostRemoteEvent(site->Identity(), report.Label, TAttribSet{}, false, resource,
                        TuscaKindOfType(report.Type), report.Status, report.DateOrg);
  return true;
}

const bool TuscaSiteEventsInstalled = (TuscaClientHooks.RecordEvent.Install(&RecordTuscaSiteEvent), true);

}  // namespace
