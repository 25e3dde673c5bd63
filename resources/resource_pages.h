// The resource page: one page per resource with a tab per service (the number the request carries as its
// page code), the remembered tab of the session ("IdServiceRess"), the information child's page, the
// diagram of the resource's pins and the helpers that name a resource in a request.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kernel/hook.h"
#include "tree/attributes/attributes.h"

class THTMLBuffer;
class TNod;
class TNodRess;

// Page services of the resource page (its page codes).
enum : int32_t {
  kRessServiceIdentity = 1,
  kRessServiceGroup = 2,
  kRessServiceInfo = 3,
  kRessServiceSprite = 4,
  kRessServiceWitness = 5,
  kRessServiceJournal = 6,
  kRessServiceChildren = 7,
  kRessServiceDiagram = 8,
  kRessServiceDiagramPopup = 9,
  kRessServiceState = 10,
  kRessServiceExtra1 = 11,
  kRessServiceExtra2 = 12,
  kRessServiceCommands = 17,
  kRessServiceStatusGrid = 18,
  kRessServicePinResources = 19,
  kRessServiceInfoNotes = 21,
  kRessServiceInfoWitness = 22,
  kRessServiceInfoAttributes = 23,
  kRessServiceInfoGroup = 24,
  kRessServiceWitnessBody = 26,
  kRessServiceView = 27,
  kRessServiceBodyOnly = 28,
  kRessServiceBodyOnly2 = 29,
  kRessServiceJournalEraseAll = 30,
  kRessServiceRestore = 31,
  kRessServiceUnitEditor = 1039,
};

// The session variables of the unit editor (service 1039): the serial number of the edited node, its four
// edit flags and the child that receives the unit symbol.
constexpr char kUnitEditorNodeVar[] = "ZUMNodID";
constexpr char kUnitEditorFlagsVar[] = "ZUMEdit";
constexpr char kUnitEditorUnitVar[] = "ZUMUnitID";

// The four edit flags of a value row (the parts of the unit code that may change).
struct TUnitEditFlags {
  bool Unit = false;
  bool Material = false;
  bool Type = false;
  bool Function = false;
};

// The session variable that remembers the tab.
constexpr char kRessServiceVar[] = "IdServiceRess";

// The consultation and command groups of the request's user: the user's own sets when it holds groups;
// otherwise every group for level 3 and up and none below.
TAttribSet PageViewGroups(const THTMLBuffer& page);
TAttribSet PageCommandGroups(const THTMLBuffer& page);

// The caption of a resource, folder or the registry on page headers ("Ressources" for the registry).
std::string ResourceNodeLabel(const TNod& node);

// Whether the node lies inside the other (or is it).
bool NodeInside(const TNod* node, const TNod* ancestor);

// The node's web address + "?" + number + "&" + arguments (127 characters); empty for no node.
std::string BuildNodeRequestUrl(const TNod* node, int32_t number, std::string_view arguments);
// The resource at the web path before the first "?", or nullptr.
TNodRess* FindResourceByUrl(TNod* site, std::string_view url);
// A web path, "?", a number, "&" and a label: the resource, the number (clamped to 0..999) and the label
// (63 characters); without a "?" part the resource's label index and label; no resource: false, 999, "".
bool ParseResourceReference(TNod* site, std::string_view text, TNodRess*& resource, int32_t& number,
                            std::string& label);
