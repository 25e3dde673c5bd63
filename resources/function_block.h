// The function block base: a small computing node in the "FNCT" folder of a resource. Its numbered children
// are its typed pins (resources/pins.h) and its parameters; Compute reads the input pins and writes the
// outputs. The resource cycle computes every block of its "FNCT" folder in sibling order every 100 ms.
//
// TNodFnct      the base of every block family (child 1 "View"; the block page with its I/O table)
// TNodFnctDynIO blocks with a variable number of inputs (2 "InCount"; inputs 1..8 made on demand)
// TNodFnctNil   the empty block: its text input copied to its output
//
// A block family derives from TNodFnct (or TNodFnctDynIO), creates its pins at the creation stage, computes
// in Compute and puts its catalogue category and drawing into GetKindRecord.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "nodes/named.h"
#include "resources/kind_record.h"
#include "resources/pins.h"

class THTMLBuffer;
class TNodView;

// Child ids of the base and of the blocks with dynamic inputs.
enum : int32_t { kFnctView = 1, kFnctInCount = 2 };

// Page codes of the block page.
enum : int32_t {
  kFnctPageDefault = 0,
  kFnctPageFinished = 1,  // the request is answered (a redirection was written)
  kFnctPageList = 4,      // the list of child blocks: creation by class id
  kFnctPageMoveUp = 5,    // with "ITEM": moves that block one place up
  kFnctPageMoveDown = 6,
  kFnctPageDuplicate = 7,
  kFnctPageFree = 8,
};

// Posted action codes of the block page.
enum : int {
  kFnctActionFirst = 1,  // 1..4: the first, previous, next, last sibling block
  kFnctActionPrevious = 2,
  kFnctActionNext = 3,
  kFnctActionLast = 4,
  kFnctActionControl = 7,  // a control value; on the list page the class id of a block to create
  kFnctActionBack = 19,
  kFnctActionAddInput = 25,
  kFnctActionRemoveInput = 26,
};

// Texts of the blocks (assets/texts/resources/blocks.txt).
constexpr uint32_t kTextFonctions = 952000;         // "Fonctions": class name of the base
constexpr uint32_t kTextFunction = 952001;          // "Fonction", in the page title
constexpr uint32_t kTextFnctNil = 952002;           // "Nil"
constexpr uint32_t kTextAddInput = 952003;          // "Ajouter une entrée"
constexpr uint32_t kTextRemoveInput = 952004;       // "Retirer une entrée"
constexpr uint32_t kTextClickToReverse = 952005;    // "Cliquer pour inverser"
constexpr uint32_t kTextTimeUnitFirst = 952006;     // "Seconde", "Minute", "Heure"
constexpr uint32_t kTextPerTimeUnitFirst = 952009;  // "Par seconde", "Par minute", "Par heure"
// Catalogue categories of the block families.
constexpr uint32_t kTextCategoryLogic = 952020;
constexpr uint32_t kTextCategoryArithmetic = 952021;
constexpr uint32_t kTextCategoryAnalogic = 952022;
constexpr uint32_t kTextCategoryComparison = 952023;
constexpr uint32_t kTextCategoryGenerators = 952024;
constexpr uint32_t kTextCategoryTime = 952025;
constexpr uint32_t kTextCategoryRegulation = 952026;
constexpr uint32_t kTextCategoryConversion = 952027;
constexpr uint32_t kTextCategoryString = 952028;
constexpr uint32_t kTextCategoryMeasure = 952029;
constexpr uint32_t kTextCategoryOthers = 952030;

// Pictures of the block drawing and of the page.
constexpr uint32_t kPicFnctFrame = 3588035;  // frame rows of a block
constexpr uint32_t kPicFnctBody = 3589914;   // body of a block
constexpr uint32_t kPicFnctLink = 4525;      // an input's link, not inverted
constexpr uint32_t kPicFnctLinkNot = 4606;   // an input's link with its complement
constexpr uint32_t kPicFnctOutput = 4525;    // beside an output's value
constexpr uint32_t kIconFnct = kNodDefaultIcon;

constexpr size_t kFnctLabelMax = 63;
constexpr size_t kFnctChildLabelMax = 39;
constexpr int kFnctMaxInputs = 8;
constexpr size_t kFnctNilTextMax = 255;

class TNodFnct : public TNodMajor {
 public:
  const TNodClass& Class() const override;
  // Stage 1 declares "View"; stage 2 computes once.
  void HandleStage(uint8_t stage) override;
  // The block name, 63 characters.
  std::string GetLabel() const override;
  // Block name + "." + child name, 39 characters.
  std::string GetChildLabel(int32_t id) const override;
  void WritePage() override;
  // Blocks answer no actor call.
  void AnswerActorCall(TActorCall& call) override;

  // ---- the block's own operations, in slot order
  // A posted action code; 19 (back) redirects to the parent's page and finishes the page.
  virtual void HandleCommand(int code);
  // The header button set before the header is written (formula blocks add theirs).
  virtual void WriteHeaderExtra(uint64_t& buttons);
  virtual void WriteIOTablePage();
  // One row of an input or parameter node, in source form (its link) or value form (name and value).
  virtual void WriteInputRow(TNod& node, bool value_form);
  // The value cell of a node by its value kind (check box or text box; read-only and grey unless editable).
  virtual void WriteValueCell(TNod& node, bool editable);
  // One row of an output, in value form or name form.
  virtual void WriteOutputRow(TNod& output, bool value_form);
  virtual void WriteTableHeader();
  // Fills the kind record (FillKindRecordBase here; families add their category and picture).
  virtual void GetKindRecord(TKindRecord& record);
  // Evaluates the block (nothing here).
  virtual void Compute();

  // Picture and icon from the class information, the frame pictures, 4 x 3 cells, name text, class id.
  void FillKindRecordBase(TKindRecord& record);
  TNodView* View() const { return view_; }
  bool DynamicInputs() const { return dynamic_inputs_ != 0; }

 protected:
  void SetDynamicInputs(bool on) { dynamic_inputs_ = on ? 1 : 0; }

 private:
  // Page steps: the "KILL" and "INV" parameters, the item commands, the posted actions (true when another
  // block's page was rendered instead), the page itself.
  void ApplyLinkParams(THTMLBuffer& page);
  void ApplyItemCommand(THTMLBuffer& page);
  bool ApplyPostedActions(THTMLBuffer& page);
  void WriteBlockPage(THTMLBuffer& page);
  void WriteBlockDrawing(THTMLBuffer& page);

  TNodView* view_ = nullptr;
  uint8_t dynamic_inputs_ = 0;
};

class TNodFnctDynIO : public TNodFnct {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void HandleCommand(int code) override;
  void WriteTableHeader() override;

  // Caption + decimal n ("In1", "In2"...), 19 characters.
  virtual std::string GetInputName(int n) const;
  // Clamps n to minimum..8, frees the pins above it (with their links), creates the missing ones up to it.
  // Nothing while the input class is still the abstract pin class.
  virtual void SetInputCount(int n);
  // Input n for 1 <= n <= count, else nullptr.
  virtual TNodPropIO* InputPin(int n) const;

  int InputCount() const { return count_; }
  int MinimumInputs() const { return minimum_; }

 protected:
  // Set by each subclass at its creation stage, before SetInputCount(minimum).
  void SetInputLayout(int32_t first_id, const TNodClass& input_class);
  void SetMinimumInputs(int n) { minimum_ = static_cast<int8_t>(n); }
  void SetDrawingBase(uint8_t base) { drawing_base_ = base; }
  void SetCaptionText(uint32_t text) { caption_text_ = text; }
  // The hints of the add and remove buttons (blocks whose dynamic pins are outputs).
  void SetHintTexts(uint32_t add, uint32_t remove) {
    add_hint_text_ = add;
    remove_hint_text_ = remove;
  }

 private:
  std::array<TNodPropIO*, kFnctMaxInputs> inputs_ = {};
  int8_t count_ = 0;
  int8_t minimum_ = 2;
  uint8_t drawing_base_ = 2;
  int32_t first_id_ = 0;
  const TNodClass* input_class_ = &ClassTNodPropIO;
  uint32_t caption_text_ = kTextPinIn;
  uint32_t add_hint_text_ = kTextAddInput;
  uint32_t remove_hint_text_ = kTextRemoveInput;
};

// The empty block: "In" (text) and "Out" (its value is the block's text, exchanged as a String value).
class TNodFnctNil : public TNodFnct {
 public:
  enum : int32_t { kIn = 2, kOut = 3 };
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  void GetKindRecord(TKindRecord& record) override;
  void Compute() override;
  const std::string& Text() const { return text_; }

 private:
  TNodPropIOInString* in_ = nullptr;
  std::string text_;
};

ORVO_NOD_CLASS(TNodFnct);
ORVO_NOD_CLASS(TNodFnctDynIO);
ORVO_NOD_CLASS(TNodFnctNil);

// The nearest function block at or above the node; nullptr when none.
TNodFnct* NearestBlockOf(TNod* node);

// A select list named by the node's path that submits the form when changed: options 0, 1, 2 ("Second",
// "Minute", "Hour", or with per_unit "per second"...), the node's value (clamped to 0..2) selected.
void WriteTimeUnitSelector(THTMLBuffer& page, TNod& node, bool per_unit);
