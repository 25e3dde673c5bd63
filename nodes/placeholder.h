// Placeholder node: stands for a node of a listed class that this build does not implement yet. It keeps
// what the stored record carries (the class it stands for and so its class id, its flags, name, value of
// any kind, serial number, unit, attribute and its children), so that an application file read and written
// again comes out unchanged. It has no behaviour of its own.
#pragma once

#include "kernel/buffer.h"
#include "nodes/named.h"

class TNodPlaceholder : public TNodMajor {
 public:
  explicit TNodPlaceholder(const TNodClass& cls) : cls_(cls) {}
  ~TNodPlaceholder() override;

  const TNodClass& Class() const override { return cls_; }
  // The class information of the class it stands for, with the kind of the value it keeps.
  TNodInfo GetInfo() const override;
  bool GetValue(TZODValue& value) override;
  // Keeps the value as it comes (any kind; a blob is copied); notifies when it differs.
  bool SetValue(const TZODValue& value) override;

 private:
  const TNodClass& cls_;
  TZODValue value_;
  TBuffer* blob_ = nullptr;  // owned copy of a blob value
};

ORVO_NOD_CLASS(TNodPlaceholder);
