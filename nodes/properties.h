// Typed property classes: built-in children that carry one configuration value of their owner.
//
// Virtual properties (TNodPropVirtualBoolean ... TNodPropVirtualBLOB) keep no value: reads and writes go to
// the owner's GetChildValue / SetChildValue with the property's id. Stored properties (TNodPropBoolean ...
// TNodPropBLOB, TNodPropStr15 ... TNodPropStr127 and the special classes) hold the value themselves; a write
// converts the record to the class's kind, cuts or clamps it, stores it and announces it with Changed only
// when the stored value differs. Every write answers true.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "kernel/buffer.h"
#include "nodes/named.h"

// Blob store of the stored blob properties and variables: an equal content changes nothing; otherwise the
// field's buffer takes a copy (created when missing) fitted to its length and the node announces the
// change. A record that yields no buffer empties the field and always announces. True when it announced.
bool StoreBlobValue(TNod& node, std::unique_ptr<TBuffer>& field, const TZODValue& value);

// ---- virtual properties: the value lives in the owner

class TNodPropVirtualBoolean : public TNodPropVirtual {
 public:
  const TNodClass& Class() const override;
};
class TNodPropVirtualSmall : public TNodPropVirtual {
 public:
  const TNodClass& Class() const override;
};
class TNodPropVirtualShort : public TNodPropVirtual {
 public:
  const TNodClass& Class() const override;
};
class TNodPropVirtualLong : public TNodPropVirtual {
 public:
  const TNodClass& Class() const override;
};
class TNodPropVirtualSingle : public TNodPropVirtual {
 public:
  const TNodClass& Class() const override;
};
class TNodPropVirtualDouble : public TNodPropVirtual {
 public:
  const TNodClass& Class() const override;
};
class TNodPropVirtualString : public TNodPropVirtual {
 public:
  const TNodClass& Class() const override;
};
class TNodPropVirtualBLOB : public TNodPropVirtual {
 public:
  const TNodClass& Class() const override;
};
class TNodPropVirtualDataGrid : public TNodPropVirtualBLOB {
 public:
  const TNodClass& Class() const override;
};
// The owner's text is a node path.
class TNodPropVirtualPath : public TNodPropVirtualString {
 public:
  const TNodClass& Class() const override;
};

// ---- stored properties

class TNodPropBoolean : public TNodPropVirtualBoolean {
 public:
  const TNodClass& Class() const override;
  bool GetValue(TZODValue& value) override;
  bool SetValue(const TZODValue& value) override;
  bool Value() const { return value_; }

 protected:
  bool value_ = false;
};

class TNodPropSmall : public TNodPropVirtualSmall {
 public:
  const TNodClass& Class() const override;
  bool GetValue(TZODValue& value) override;
  bool SetValue(const TZODValue& value) override;
  int8_t Value() const { return value_; }

 protected:
  int8_t value_ = 0;
};

class TNodPropShort : public TNodPropVirtualShort {
 public:
  const TNodClass& Class() const override;
  bool GetValue(TZODValue& value) override;
  bool SetValue(const TZODValue& value) override;
  int16_t Value() const { return value_; }

 protected:
  int16_t value_ = 0;
};

class TNodPropLong : public TNodPropVirtualLong {
 public:
  const TNodClass& Class() const override;
  bool GetValue(TZODValue& value) override;
  bool SetValue(const TZODValue& value) override;
  int32_t Value() const { return value_; }

 protected:
  int32_t value_ = 0;
};

class TNodPropSingle : public TNodPropVirtualSingle {
 public:
  const TNodClass& Class() const override;
  bool GetValue(TZODValue& value) override;
  bool SetValue(const TZODValue& value) override;
  float Value() const { return value_; }

 protected:
  float value_ = 0;
};

class TNodPropDouble : public TNodPropVirtualDouble {
 public:
  const TNodClass& Class() const override;
  bool GetValue(TZODValue& value) override;
  bool SetValue(const TZODValue& value) override;
  double Value() const { return value_; }

 protected:
  double value_ = 0;
};

// Stored text of at most MaxLength() characters (255 for TNodPropString).
class TNodPropString : public TNodPropVirtualString {
 public:
  const TNodClass& Class() const override;
  bool GetValue(TZODValue& value) override;
  bool SetValue(const TZODValue& value) override;
  const std::string& Value() const { return value_; }
  virtual size_t MaxLength() const { return 255; }

 protected:
  std::string value_;
};

// The shorter texts derive from the virtual string class, as their class ids say; they share the store
// of TNodPropString through this template.
template <size_t N>
class TNodPropStrN : public TNodPropVirtualString {
 public:
  bool GetValue(TZODValue& value) override;
  bool SetValue(const TZODValue& value) override;
  const std::string& Value() const { return value_; }

 protected:
  std::string value_;
};
class TNodPropStr15 : public TNodPropStrN<15> {
 public:
  const TNodClass& Class() const override;
};
class TNodPropStr31 : public TNodPropStrN<31> {
 public:
  const TNodClass& Class() const override;
};
class TNodPropStr63 : public TNodPropStrN<63> {
 public:
  const TNodClass& Class() const override;
};
class TNodPropStr127 : public TNodPropStrN<127> {
 public:
  const TNodClass& Class() const override;
};

// Owns its buffer from the creation stage to the free stage.
class TNodPropBLOB : public TNodPropVirtualBLOB {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  bool GetValue(TZODValue& value) override;
  bool SetValue(const TZODValue& value) override;
  uint32_t GetValueSize() override;
  TBuffer* Buffer() const { return buffer_.get(); }

 private:
  std::unique_ptr<TBuffer> buffer_;
};

class TNodPropID : public TNodPropLong {
 public:
  const TNodClass& Class() const override;
};

class TNodPropDelay : public TNodPropLong {
 public:
  const TNodClass& Class() const override;
};

// A Long clamped to 0..maximum; the owning class sets the maximum.
class TNodPropSet : public TNodPropLong {
 public:
  const TNodClass& Class() const override;
  bool SetValue(const TZODValue& value) override;
  int32_t Maximum() const { return maximum_; }
  void SetMaximum(int32_t maximum) { maximum_ = maximum; }

 private:
  int32_t maximum_ = 0;
};

// A push button: a true write while running announces one change during which the value reads true;
// at rest it reads false.
class TNodPropProcedure : public TNodPropBoolean {
 public:
  const TNodClass& Class() const override;
  bool SetValue(const TZODValue& value) override;
};

// A picture-library number 0..9999 read and written as its URL path "/ZIL" + four digits.
class TNodPropZIL : public TNodPropShort {
 public:
  const TNodClass& Class() const override;
  bool GetValue(TZODValue& value) override;
  bool SetValue(const TZODValue& value) override;
};

ORVO_NOD_CLASS(TNodPropVirtualBoolean);
ORVO_NOD_CLASS(TNodPropVirtualSmall);
ORVO_NOD_CLASS(TNodPropVirtualShort);
ORVO_NOD_CLASS(TNodPropVirtualLong);
ORVO_NOD_CLASS(TNodPropVirtualSingle);
ORVO_NOD_CLASS(TNodPropVirtualDouble);
ORVO_NOD_CLASS(TNodPropVirtualString);
ORVO_NOD_CLASS(TNodPropVirtualBLOB);
ORVO_NOD_CLASS(TNodPropVirtualDataGrid);
ORVO_NOD_CLASS(TNodPropVirtualPath);
ORVO_NOD_CLASS(TNodPropBoolean);
ORVO_NOD_CLASS(TNodPropSmall);
ORVO_NOD_CLASS(TNodPropShort);
ORVO_NOD_CLASS(TNodPropLong);
ORVO_NOD_CLASS(TNodPropSingle);
ORVO_NOD_CLASS(TNodPropDouble);
ORVO_NOD_CLASS(TNodPropString);
ORVO_NOD_CLASS(TNodPropStr15);
ORVO_NOD_CLASS(TNodPropStr31);
ORVO_NOD_CLASS(TNodPropStr63);
ORVO_NOD_CLASS(TNodPropStr127);
ORVO_NOD_CLASS(TNodPropBLOB);
ORVO_NOD_CLASS(TNodPropID);
ORVO_NOD_CLASS(TNodPropDelay);
ORVO_NOD_CLASS(TNodPropSet);
ORVO_NOD_CLASS(TNodPropProcedure);
ORVO_NOD_CLASS(TNodPropZIL);
