// Properties, named nodes and folders.
//
// A property (TNodProperty) is a leaf that its owner declares: it has no name of its own but a text id whose
// first string is its name (or it asks its parent for one); its child id identifies it within the owner.
// A virtual property (TNodPropVirtual) does not hold its value: the owner answers for it. A named node
// (TNodMajor) carries its own name of up to 19 characters; a folder (TNodFolder) is a named node that only
// groups others.
#pragma once

#include <string>
#include <string_view>

#include "nodes/node.h"

class TNodProperty : public TNod {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetName() const override;
  // A name from a declared text is read from the text store in place; one the parent gives is not. A class
  // that makes its name otherwise (GetName overridden) answers false here too.
  bool NameInPlace(std::string_view& name) const override;

  uint32_t NameText() const { return name_text_; }
  void SetNameText(uint32_t id) {
    name_text_ = id;
    ++NodPathChanges;
  }

 private:
  std::string_view DeclaredName() const;  // the declared text cut to a node name, in place
  uint32_t name_text_ = 0;                // text id of the name; 0 = ask the parent
};

class TNodPropVirtual : public TNodProperty {
 public:
  const TNodClass& Class() const override;
  bool GetValue(TZODValue& value) override;
  bool SetValue(const TZODValue& value) override;
  std::string GetLabel() const override;
};

class TNodMajor : public TNod {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  uint32_t GetClassId() const override { return class_id_; }
  std::string GetName() const override { return std::string(name_, name_len_); }
  bool KeptName(std::string_view& name) const override {
    name = std::string_view(name_, name_len_);
    return true;
  }
  // Stores the text as given (no normalisation), cut to 19 characters.
  void SetName(std::string_view name) override;

 private:
  uint32_t class_id_ = 0;  // cached from GetInfo at the creation stage
  uint8_t name_len_ = 0;
  char name_[19] = {};
};

class TNodFolder : public TNodMajor {
 public:
  const TNodClass& Class() const override;
  void WritePage() override;
};

ORVO_NOD_CLASS(TNodProperty);
ORVO_NOD_CLASS(TNodPropVirtual);
ORVO_NOD_CLASS(TNodMajor);
ORVO_NOD_CLASS(TNodFolder);

// Text id of the folder class's display name.
constexpr uint32_t kTextFolder = 18642;
