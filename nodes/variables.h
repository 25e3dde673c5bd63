// Variables: named nodes that carry one typed value of their own. Users add them to hold values; the tree
// loader falls back to them for nodes of classes it does not know; many classes of other subsystems build
// on them. A write converts the record to the variable's kind, cuts it, stores it and announces it only
// when the stored value differs; every write answers true.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "kernel/buffer.h"
#include "kernel/hook.h"
#include "nodes/kept_text.h"
#include "nodes/named.h"

constexpr uint32_t kTextVarDate = 907002;  // "Variable Date"

class TNodVar : public TNodMajor {
 public:
  const TNodClass& Class() const override;
  // The parent's label, "." and the variable's name, cut to 63 characters.
  std::string GetLabel() const override;
};

class TNodVarBoolean : public TNodVar {
 public:
  const TNodClass& Class() const override;
  bool GetValue(TZODValue& value) override;
  bool SetValue(const TZODValue& value) override;
  bool Value() const { return value_; }

 protected:
  bool value_ = false;
};

class TNodVarSmall : public TNodVar {
 public:
  const TNodClass& Class() const override;
  bool GetValue(TZODValue& value) override;
  bool SetValue(const TZODValue& value) override;
  int8_t Value() const { return value_; }

 protected:
  int8_t value_ = 0;
};

class TNodVarShort : public TNodVar {
 public:
  const TNodClass& Class() const override;
  bool GetValue(TZODValue& value) override;
  bool SetValue(const TZODValue& value) override;
  int16_t Value() const { return value_; }

 protected:
  int16_t value_ = 0;
};

class TNodVarLong : public TNodVar {
 public:
  const TNodClass& Class() const override;
  bool GetValue(TZODValue& value) override;
  bool SetValue(const TZODValue& value) override;
  int32_t Value() const { return value_; }

 protected:
  int32_t value_ = 0;
};

class TNodVarSingle : public TNodVar {
 public:
  const TNodClass& Class() const override;
  bool GetValue(TZODValue& value) override;
  bool SetValue(const TZODValue& value) override;
  float Value() const { return value_; }

 protected:
  float value_ = 0;
};

class TNodVarDouble : public TNodVar {
 public:
  const TNodClass& Class() const override;
  bool GetValue(TZODValue& value) override;
  bool SetValue(const TZODValue& value) override;
  double Value() const { return value_; }

 protected:
  double value_ = 0;
};

// Text of at most MaxLength() characters (255 for TNodVarString), kept inside the node.
class TNodVarString : public TNodVar {
 public:
  const TNodClass& Class() const override;
  bool GetValue(TZODValue& value) override;
  bool SetValue(const TZODValue& value) override;
  std::string_view Value() const { return value_.View(); }
  virtual size_t MaxLength() const { return 255; }

 protected:
  // Takes the text (cut to 255 characters) without announcing it: the caller announces the change.
  void KeepValue(std::string_view text) { value_.Assign(text); }

 private:
  TNodText<255> value_;
};

// The shorter texts derive from TNodVar, as the class table says; they share the text store.
template <size_t N>
class TNodVarStrN : public TNodVar {
 public:
  bool GetValue(TZODValue& value) override;
  bool SetValue(const TZODValue& value) override;
  std::string_view Value() const { return value_.View(); }

 protected:
  // Takes the text (cut to N characters) without announcing it: the caller announces the change.
  void KeepValue(std::string_view text) { value_.Assign(text); }

 private:
  TNodText<N> value_;
};
class TNodVarStr31 : public TNodVarStrN<31> {
 public:
  const TNodClass& Class() const override;
};
class TNodVarStr63 : public TNodVarStrN<63> {
 public:
  const TNodClass& Class() const override;
};
class TNodVarStr127 : public TNodVarStrN<127> {
 public:
  const TNodClass& Class() const override;
};

// Owns a buffer until the free stage. The buffer is made at its first use: a blob whose first use is a
// value set (a configuration's load) makes it once, with that content.
class TNodVarBLOB : public TNodVar {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  bool GetValue(TZODValue& value) override;
  bool SetValue(const TZODValue& value) override;
  uint32_t GetValueSize() override;
  uint32_t GetSize() const { return buffer_ ? buffer_->Size() : 0; }
  // Appends the other buffer's content and announces the change; false when nothing was appended.
  bool AppendBuffer(const TBuffer* other);
  // The blob's buffer, never nullptr: an empty one is made at the first call when the blob has none yet.
  TBuffer* Buffer() const;

 private:
  mutable std::unique_ptr<TBuffer> buffer_;
};

// A blob whose web page is the stored text itself (text/plain).
class TNodVarBLOBText : public TNodVarBLOB {
 public:
  const TNodClass& Class() const override;
  void WritePage() override;
};

// Child id of the JSON blob's "Gzipped" Boolean.
constexpr int32_t kBlobJsonGzipped = 1;

// A text blob holding JSON, served as application/json in utf-8; child 1 "Gzipped" tells whether the
// stored text is gzip-compressed (then served with "content-encoding: gzip").
class TNodVarBlobJson : public TNodVarBLOBText {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  void WritePage() override;
  bool Gzipped() const;
};

// A date and time kept as a Long (seconds since 2000).
class TNodVarDate : public TNodVarLong {
 public:
  const TNodClass& Class() const override;
  // A web actor bound to a date draws the date input of the synoptic views (NodPageHooks.DateActorAnswer).
  void AnswerActorCall(TActorCall& call) override;
};

ORVO_NOD_CLASS(TNodVar);
ORVO_NOD_CLASS(TNodVarBoolean);
ORVO_NOD_CLASS(TNodVarSmall);
ORVO_NOD_CLASS(TNodVarShort);
ORVO_NOD_CLASS(TNodVarLong);
ORVO_NOD_CLASS(TNodVarSingle);
ORVO_NOD_CLASS(TNodVarDouble);
ORVO_NOD_CLASS(TNodVarString);
ORVO_NOD_CLASS(TNodVarStr31);
ORVO_NOD_CLASS(TNodVarStr63);
ORVO_NOD_CLASS(TNodVarStr127);
ORVO_NOD_CLASS(TNodVarBLOB);
ORVO_NOD_CLASS(TNodVarBLOBText);
ORVO_NOD_CLASS(TNodVarBlobJson);
ORVO_NOD_CLASS(TNodVarDate);
