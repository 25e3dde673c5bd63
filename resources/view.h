// The "View" child of every resource and function block: where the object stands on its resource's
// schematic diagram (a cell column and row, stored as the text "X|Y"), the kind record the diagram and the
// block catalogue draw it from, and the pin records the diagram's scripts draw the pins and links from.
// The resource's view also writes the diagram pages (resources/view_pages.cpp) and applies the diagram
// the editor posts back (resources/view_schema.cpp).
//
// Pin record: seven fields, "|"-separated in the pages, ","-separated in the post:
//   id ("." + pin name), position along its side (-1 unplaced), type code (side bits 1 up, 2 right, 4 down,
//   8 left; 128 input, 256 output, 0x8000 complemented input), destination object id, destination pin id,
//   published digit, title. Object ids are paths relative to the diagram's resource ("." for itself).
//   A title travels with "%", "|" and "," percent-encoded, so that no title splits a record.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "nodes/named.h"

class THTMLBuffer;
#include "resources/kind_record.h"

// The class id every view reports, and the name of the child.
constexpr uint32_t kViewClassId = 573;
constexpr char kViewName[] = "View";

// Page codes of a resource's view (0 and any other: the frame page).
enum : int32_t {
  kViewPageFrame = 0,
  kViewPageDisplay = 256,       // 0x100..0x1FF
  kViewPageEditor = 512,        // 0x200..0x2FF: the editor, the display for a user who may not write
  kViewPageEditorDesign = 513,  // the display page's design button
  kViewPageEditorResources = 514,
  kViewPageAddTrace = 515,  // adds the resource's trace block, then the editor
  kViewPageEditorBlocks = 530,
  kViewPageBlockTree = 769,  // 0x300..0x3FF: the block-kind catalogue (770: the resources)
  kViewPageResourceTree = 770,
  kViewPageOverlay = 4096,  // the live pin values over the display
};
// Posted actions of the editor: the path form of the published inputs' links, and the display page.
enum : int { kViewActionPathMode = 6, kViewActionDisplay = 12 };
// The diagram scripts of the resource store.
constexpr int32_t kFileRouteJs = 612611;
constexpr int32_t kFileRessourceJs = 612612;

// Texts of the diagram pages (assets/texts/resources/schematic.txt; two shared with the resource pages).
constexpr uint32_t kTextViewRemoveQuestion = 957600;  // "Enlever l'image de la ressource?"
constexpr uint32_t kTextViewResources = 957601;       // "Ressources"
constexpr uint32_t kTextViewFunctions = 957602;       // "Fonctions"
constexpr uint32_t kTextViewPathMode = 957603;        // "Chemin Relatif/Absolu"
constexpr uint32_t kTextViewMakeModel = 951401;       // "Créer un modèle"
constexpr uint32_t kTextViewDesign = 957604;          // "Conception de la ressource"
constexpr uint32_t kTextViewAddTrace = 957605;        // "Ajouter une Trace"
constexpr uint32_t kTextViewResourceList = 951404;    // "Liste des ressources"
constexpr uint32_t kTextViewState = 957606;           // "Etat"

// The pin-record field count and the most inputs (and outputs) an object lists.
constexpr int kViewPinFields = 7;
constexpr int kViewPinsMax = 39;
constexpr size_t kViewPinIdMax = 20;
constexpr size_t kViewPathMax = 127;
// Pin type bits.
enum : int32_t {
  kPinSideUp = 1,
  kPinSideRight = 2,
  kPinSideDown = 4,
  kPinSideLeft = 8,
  kPinSideMask = 0x0F,
  kPinTypeInput = 128,
  kPinTypeOutput = 256,
  kPinTypeNot = 0x8000,
};

// One pin record of an object.
struct TViewPin {
  std::string Id;  // "." + the pin name
  int32_t Position = -1;
  int32_t Type = 0;
  std::string DestObject;
  std::string DestPin;
  bool Published = false;
  std::string Title;
};

// Gives every unplaced record (position -1) the first free position of its side, keeping the parity of the
// side's first placed pin, and moves it to the end of the list: two unplaced outputs beside a placed 3 get 1
// and 5, three unplaced outputs of an object without placed pins 0, 2 and 4.
void PlaceUnplacedPins(std::vector<TViewPin>& pins);
// The records as the pages send them: seven "|"-separated fields each, records joined by "|"; the title is
// percent-encoded ("%", "|", ",") and every field escaped for a script string.
std::string PinRecordsText(const std::vector<TViewPin>& pins);
// A posted title back to its text: "%" and two hexadecimal digits give that byte.
std::string DecodePinTitle(std::string_view text);

// The grid of the work area preference: 100 x 60 cells on a large screen (1, 3), else 70 x 40.
struct TViewGrid {
  uint16_t Width = 100;
  uint16_t Height = 60;
};
TViewGrid ViewGrid();

class TNodView : public TNodMajor {
 public:
  // What the view's parent is.
  enum : uint8_t { kViewOther = 0, kViewResource = 1, kViewBlock = 2 };

  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  // The parent's label, 63 characters.
  std::string GetLabel() const override;
  // X "|" Y in decimal.
  bool GetValue(TZODValue& value) override;
  // Fields 1 and 2 of the text split at "|", each clamped to 0..65535 (a non-number gives 0).
  bool SetValue(const TZODValue& value) override;

  // Fills the kind record (all zero here).
  virtual void GetKindRecord(TKindRecord& record);
  // Appends the object's "WAddNewObj(...);" line to the page's load script, for the diagram of the
  // resource view (nothing when the kind record's class id is 0).
  virtual void WriteSchema(TNodView& diagram);
  // The path of a node relative to the viewed object ("." for itself), 127 characters.
  virtual std::string PathOf(const TNod* node) const;

  // The pin records of the viewed object for the diagram of the resource view: its shown pins in child
  // order, at most 39 inputs and 39 outputs, unplaced ones placed.
  std::vector<TViewPin> PinRecords(const TNodView& diagram) const;

  uint8_t Kind() const { return kind_; }
  // The parent for a resource or block view, else the view itself.
  TNod* Viewed() const { return viewed_; }
  uint16_t X() const { return x_; }
  uint16_t Y() const { return y_; }

 private:
  // Kind and viewed object from the parent's class.
  void BindToParent();

  uint8_t kind_ = kViewOther;
  TNod* viewed_ = nullptr;
  uint16_t x_ = 0;
  uint16_t y_ = 0;
};

// The view of a resource: the resource's kind record (FillKindRecordBase, then AdjustPictureSize).
class TNodViewRess : public TNodView {
 public:
  const TNodClass& Class() const override;
  void GetKindRecord(TKindRecord& record) override;
  void WritePage() override;

  // Applies one posted diagram (the text of an "SCV" section) to the resource: positions, new and
  // deleted blocks, published pins with their titles, links of inputs. Only nodes inside the resource are
  // changed; a link may name any node the requesting user may read. The path of the last created block
  // goes to selected. Answers the notes of what was refused (empty when everything applied).
  std::string ApplySchema(std::string_view section, std::string& selected);
  // Every view of the diagram: the resource's own, then the first view of each block of "FNCT".
  std::vector<TNodView*> DiagramViews();

 private:
  void WriteEditorPage(THTMLBuffer& page, const std::string& selected);
  void WriteDisplayPage(THTMLBuffer& page);
  void WriteDiagram(THTMLBuffer& page, bool editor, const std::string& selected);
  void WriteOverlay(THTMLBuffer& page);
  void WriteOverlayLabels(THTMLBuffer& page, TNodView& view);
  void WriteCatalogue(THTMLBuffer& page, int32_t code);
  void WriteFramePage(THTMLBuffer& page);
  bool HandleDisplayNavigation(THTMLBuffer& page, int32_t code);
  bool HandleEditorPost(THTMLBuffer& page, std::string& selected);
};

// The view of a function block: the block's kind record (FillKindRecordBase, then the kind's GetKindRecord).
class TNodViewFnct : public TNodView {
 public:
  const TNodClass& Class() const override;
  void GetKindRecord(TKindRecord& record) override;
};

// ---- the posted diagram (resources/view_schema.cpp)
// The text of the next section "<name>" .. "</name>" from the position on; the position moves past it.
bool TakeSchemaSection(std::string_view text, std::string_view name, size_t& position, std::string_view& out);
// The text of the header "<!name" .. ">" (at most 255 characters); false when there is none.
bool ReadSchemaHeader(std::string_view text, std::string_view name, std::string_view& out);
// The pin records of a posted "IO" section (seven ","-separated fields each, the title percent-decoded);
// an incomplete last record is left out and noted.
std::vector<TViewPin> ReadSchemaPins(std::string_view text, std::string& notes);

// The trace block classes the trace shortcut creates.
constexpr uint32_t kClassTraceDigital = 608;
constexpr uint32_t kClassTraceAnalog = 609;
class TNodRess;
// Adds to the resource's "FNCT" folder the trace block its trace source describes (digital or analog),
// named "F" and the first free number, titled with the resource's label, its on-change flag, period
// choice and sample count from the source, its input linked to the traced child. nullptr when the
// resource has no trace source of kind 1 or 2.
TNod* CreateTraceForResource(TNodRess& resource);

ORVO_NOD_CLASS(TNodView);
ORVO_NOD_CLASS(TNodViewRess);
ORVO_NOD_CLASS(TNodViewFnct);
