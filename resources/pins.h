// Typed I/O pins: the child nodes through which a function block or a resource exchanges one typed value
// with the rest of the tree.
//
// An input (TNodPropIOIn...) owns a link child 1 "Link" (TNodLinkRCplDyn) that follows a source node by its
// path and pushes every change of the source, complemented while the link's "Not" is set, into the pin's
// cache. A source that is read on demand (flag 0x08) is read again at every read of the pin ("pulled").
// An output either holds its value (TNodPropIOOutDigital, ...Analog, ...String) or leaves it in its owner
// (the ...Virtual... classes ask the owner's GetChildValue / SetChildValue with the pin's child id).
//
// Pins report the value kind and class id of the plain typed property of their type (17, 20, 22, 23), so
// that the stored tree needs no pin class ids: an owner recreates its pins when it is created and the
// loader finds them by name. Flag 0x40 marks a pin published in the I/O library; a published pin may carry
// a "Title" child (TNodVarStr63).
//
// The pin operations take the owner node: GetOrCreateIOPin, CreateIOPin, ConfigureIOPin, ShowIOPin...
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "nodes/aliases.h"
#include "nodes/named.h"

class THTMLBuffer;

// Child ids of the input pin's link and of a pin's title; the value kinds and stored class ids of the pins.
enum : int32_t { kPinLink = 1 };
constexpr uint8_t kPinFlags = kNodDeclared;  // built-in pins and links
constexpr size_t kPinTextMax = 255;
constexpr size_t kPinTitleMax = 63;

// Codes that the schematic view writes for a pin.
enum : int32_t {
  kPinDrawHidden = 0,
  kPinDrawInput = 136,
  kPinDrawOutput = 258,
  kPinDrawInputNot = 32904,
};

// Text ids: the raw pin names used by every kind, the class names and the "Title" child.
constexpr uint32_t kTextPinIn = 950000;       // "In"
constexpr uint32_t kTextPinOut = 950001;      // "Out"
constexpr uint32_t kTextPinNotOut = 950002;   // "NotOut"
constexpr uint32_t kTextPinRise = 950003;     // "Rise"
constexpr uint32_t kTextPinWitness = 950004;  // "Witness"
constexpr uint32_t kTextPinStatusID = 950005;
constexpr uint32_t kTextPinFault = 950006;
constexpr uint32_t kTextPinSynchro = 950007;
constexpr uint32_t kTextPinTitle = 950008;  // "Title"
constexpr uint32_t kTextPinKill = 950009;   // hint of the page cell's delete link

// Icon of the pin classes (one picture for every pin until the pin pictures are drawn).
constexpr uint32_t kIconPin = kNodDefaultIcon;

class TNodPropIO : public TNodMajor {
 public:
  const TNodClass& Class() const override;
  // The title when there is one; under a block its name + "." + the pin name; under a resource the
  // resource's label + "." + the pin name; else the node default. 63 characters.
  std::string GetLabel() const override;
  // The "Title" child: setting the linked node's text sets the title.
  TNod* GetLinkedNode() const override;

  // Cuts the pin's connections (nothing here; inputs release their link, outputs drop their listeners).
  virtual void Disconnect();
  // "." + the pin name (20 characters).
  virtual std::string GetPinLabel() const;

  bool Shown() const { return shown_ != 0; }
  void SetShown(bool on) { shown_ = on ? 1 : 0; }
  int16_t DrawPosition() const { return draw_position_; }
  void SetDrawPosition(int16_t position) { draw_position_ = position; }

 private:
  uint8_t shown_ = 1;
  int16_t draw_position_ = 0;
};

class TNodPropIOIn : public TNodPropIO {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  // Forwards to SetValue while a source is bound.
  bool SetValueFromLink(TNod* source, const TZODValue& value) override;
  void Disconnect() override;

  // The link child, nullptr before the creation stage.
  TNodLinkRCplDyn* Link() const { return link_; }
  // True while the link has a bound source (an unresolved path is not linked).
  bool IsLinked() const { return link_ != nullptr && link_->Target() != nullptr; }
  // Reads a pulled source again into the cache (see the file comment); nothing for other links.
  void RefreshPulled();

 private:
  TNodLinkRCplDyn* link_ = nullptr;
};

class TNodPropIOInBoolean : public TNodPropIOIn {
 public:
  const TNodClass& Class() const override;
  using TNod::GetValue;
  bool GetValue(TZODValue& value) override;
  bool SetValue(const TZODValue& value) override;
  // The cached value after the pulled-link refresh.
  bool GetValue() {
    RefreshPulled();
    return value_;
  }

 private:
  bool value_ = false;
};

class TNodPropIOInInteger : public TNodPropIOIn {
 public:
  const TNodClass& Class() const override;
  using TNod::GetValue;
  bool GetValue(TZODValue& value) override;
  bool SetValue(const TZODValue& value) override;
  int32_t GetValue() {
    RefreshPulled();
    return value_;
  }

 private:
  int32_t value_ = 0;
};

class TNodPropIOInAnalog : public TNodPropIOIn {
 public:
  const TNodClass& Class() const override;
  using TNod::GetValue;
  bool GetValue(TZODValue& value) override;
  bool SetValue(const TZODValue& value) override;
  double GetValue() {
    RefreshPulled();
    return value_;
  }

 private:
  double value_ = 0;
};

class TNodPropIOInString : public TNodPropIOIn {
 public:
  const TNodClass& Class() const override;
  using TNod::GetValue;
  bool GetValue(TZODValue& value) override;
  bool SetValue(const TZODValue& value) override;
  const std::string& GetValue() {
    RefreshPulled();
    return value_;
  }

 private:
  std::string value_;
};

class TNodPropIOOut : public TNodPropIO {
 public:
  const TNodClass& Class() const override;
  // Drops every listener: wired inputs lose their source and keep its path to bind again later.
  void Disconnect() override;
};

// Outputs whose value is a field of the owner, exchanged through the owner's child-value operations.
class TNodPropIOOutVirtualDigital : public TNodPropIOOut {
 public:
  const TNodClass& Class() const override;
  bool GetValue(TZODValue& value) override;
  bool SetValue(const TZODValue& value) override;
};
class TNodPropIOOutVirtualInteger : public TNodPropIOOut {
 public:
  const TNodClass& Class() const override;
  bool GetValue(TZODValue& value) override;
  bool SetValue(const TZODValue& value) override;
};
class TNodPropIOOutVirtualAnalog : public TNodPropIOOut {
 public:
  const TNodClass& Class() const override;
  bool GetValue(TZODValue& value) override;
  bool SetValue(const TZODValue& value) override;
};
class TNodPropIOOutVirtualString : public TNodPropIOOut {
 public:
  const TNodClass& Class() const override;
  bool GetValue(TZODValue& value) override;
  bool SetValue(const TZODValue& value) override;
};

// Outputs holding their own value; a write stores the converted value and signals a change when it differs.
class TNodPropIOOutDigital : public TNodPropIOOutVirtualDigital {
 public:
  const TNodClass& Class() const override;
  bool GetValue(TZODValue& value) override;
  bool SetValue(const TZODValue& value) override;
  bool Value() const { return value_; }

 private:
  bool value_ = false;
};
class TNodPropIOOutAnalog : public TNodPropIOOutVirtualAnalog {
 public:
  const TNodClass& Class() const override;
  bool GetValue(TZODValue& value) override;
  bool SetValue(const TZODValue& value) override;
  double Value() const { return value_; }

 private:
  double value_ = 0;
};
class TNodPropIOOutString : public TNodPropIOOutVirtualString {
 public:
  const TNodClass& Class() const override;
  bool GetValue(TZODValue& value) override;
  bool SetValue(const TZODValue& value) override;
  const std::string& Value() const { return value_; }

 private:
  std::string value_;
};

ORVO_NOD_CLASS(TNodPropIO);
ORVO_NOD_CLASS(TNodPropIOIn);
ORVO_NOD_CLASS(TNodPropIOInBoolean);
ORVO_NOD_CLASS(TNodPropIOInInteger);
ORVO_NOD_CLASS(TNodPropIOInAnalog);
ORVO_NOD_CLASS(TNodPropIOInString);
ORVO_NOD_CLASS(TNodPropIOOut);
ORVO_NOD_CLASS(TNodPropIOOutVirtualDigital);
ORVO_NOD_CLASS(TNodPropIOOutVirtualInteger);
ORVO_NOD_CLASS(TNodPropIOOutVirtualAnalog);
ORVO_NOD_CLASS(TNodPropIOOutVirtualString);
ORVO_NOD_CLASS(TNodPropIOOutDigital);
ORVO_NOD_CLASS(TNodPropIOOutAnalog);
ORVO_NOD_CLASS(TNodPropIOOutString);

// ---- creation and configuration (owner, child id, pin class, drawing position, shown, published, ...)

// The pin named so under the owner; nullptr when a node of another class bears the name. A missing pin is
// created: with a child id as a built-in child (flags 183), without one (id 0) as an ordinary named child;
// it is started at once when the owner is past its creation stage. Published sets flag 0x40 (never clears
// it); shown and the drawing position are stored.
TNodPropIO* GetOrCreateIOPin(TNod& owner, int32_t id, const TNodClass& cls, int16_t position, bool shown,
                             bool published, std::string_view name);
// The same, named by the raw text of the caption text id ("In", "Out", "Witness"...).
TNodPropIO* CreateIOPin(TNod& owner, int32_t id, const TNodClass& cls, int16_t position, bool shown,
                        bool published, uint32_t caption_text);
// CreateIOPin, then the pin carries the unit-of-measure code.
TNodPropIO* CreateIOPinWithUnit(TNod& owner, int32_t id, const TNodClass& cls, int16_t position, bool shown,
                                bool published, uint32_t caption_text, int32_t unit);
// For the existing pin with the id: flag 0x40 := published and PinMayBePublished; shown and position
// stored. nullptr (nothing done) when there is no pin with the id.
TNodPropIO* ConfigureIOPin(TNod& owner, int32_t id, bool published, bool shown, int16_t position);
// Stores the shown flag when it changes: showing publishes when PinMayBePublished, hiding withdraws.
TNodPropIO* ShowIOPin(TNod& owner, int32_t id, bool shown);
// Stores the shown flag when it changes, flag 0x40 := shown; hiding cuts the pin's connections. Answers
// the shown flag the pin has afterwards (false when there is no pin).
bool ShowIOPinRefresh(TNod& owner, int32_t id, bool shown);
// False only for an input of a resource linked to a node of that same resource.
bool PinMayBePublished(const TNodPropIO& pin, const TNod& owner);
bool IsPinPublished(const TNod& pin);
// Flag 0x40 := published; a published pin with a title gets (or keeps) its "Title" child with that text,
// otherwise the child is freed.
void SetPinTitle(TNodPropIO& pin, bool published, std::string_view title);
std::string GetPinTitle(const TNod& pin);
// Frees the title of every pin of the subtree.
void ClearPinTitles(TNod& node);
// Switches the link paths of the published inputs of the subtree between relative and absolute (the first
// published input found decides: its form negated).
void TogglePublishedInputPaths(TNod& node);
// 0 hidden, 258 output, 32904 input whose link's "Not" is set, 136 other inputs.
int32_t PinDrawCode(const TNod& pin);
// The page cell of a pin on resource pages: a delete link ("KILL") when editable, then the input's link
// editor and value or the output's value.
void WriteIOPinCell(THTMLBuffer& page, TNodPropIO& pin, bool editable);
// The value cell content of an output pin in the current page: its label, the picture of its value family,
// a button that lists the resources its value goes to (when a node below a resource listens to it) or the
// unconnected picture, and its value.
void EmitOutputPinValue(TNodPropIO* pin);
