// A form kept as its fixed markup with holes for what is live. The first request with a key forms it with the
// page kit's own writers, which mark the live parts they write while a form is being kept (a node's value
// in a text field or as a text, a check box with its state and the ids its place in the page gives, a text
// the form computes); a later request with the same key copies the fixed blocks and writes only the holes,
// from the nodes as they are then. The page bytes are the ones the writers would write again.
//
// Contract: the key names everything that shapes the form and is not a hole: the node (its address and
// the tree's count of path changes, so a rename, a move or a created or freed child forms it again), the
// language, the rights, the flags and settings that show or hide rows, the page state the writers read.
// The writer `form` only appends to the page and writes every live part inside a hole: the kit writers of
// node values mark theirs; a text the form computes goes through a TKeptFormHole of kind kGivenNote, and
// every Write passes those texts again, in the same order. A node a hole names must live as long as the key
// holds (its parent's address and the path-change count are in the key).
//
// Example:
//   static TKeptForm kept;
//   TKeptKey& key = kept.NewKey();
//   AppendKeyPart(key, NodeKeyPart(node));
//   AppendKeyPart(key, CurrentLanguage());
//   const std::string state = StateText(node);
//   const std::string_view texts[] = {state};
//   kept.Write(page, texts, [&] {
//     page.WriteLabelCheckBoxRow(label, page.WritePermission, node);
//     page.BeginLabelRow(state_label);
//     TKeptFormHole hole(page, TFormHoleKind::kGivenNote);
//     page.WriteSpanText(state, false, true);
//   });
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kit/kept_markup.h"
#include "kit/page_buffer.h"

class TNod;

// What a hole writes when the form is copied.
enum class TFormHoleKind : uint8_t {
  kValueAttribute,  // the node's value as the value attribute of a field
  kValueNote,       // the node's value as an italic note span
  kValueText,       // the node's value as escaped text
  kCheckBox,        // the node's check box inputs: its state and ids, the name attribute kept
  kGivenNote,       // the next text the form gives, as an italic note span
};

class TKeptForm {
 public:
  // The key of the next Write, emptied: the caller appends every input that shapes the form.
  TKeptKey& NewKey() {
    key_.Reset();
    return key_;
  }
  // Writes the kept form when it was formed for this key, its holes from the nodes and `texts`; else runs
  // `form` (which writes it into the page) and keeps it, cut at the holes its writers marked.
  template <typename TForm>
  void Write(THTMLBuffer& page, std::span<const std::string_view> texts, TForm&& form) {
    if (made_ && formed_key_ == key_.View()) {
      Copy(page, texts);
      return;
    }
    BeginForming(page);
    form();
    EndForming(page);
  }

 private:
  friend class TKeptFormHole;
  struct THole {
    TFormHoleKind Kind;
    TNod* Node;
    bool Enabled;
    uint32_t From, To;  // where the hole was in the page while forming; then where its fixed part ends
    std::string Kept;   // a check box's name attribute
  };
  void BeginForming(THTMLBuffer& page);
  void EndForming(THTMLBuffer& page);
  void Copy(THTMLBuffer& page, std::span<const std::string_view> texts) const;

  bool made_ = false;
  bool broken_ = false;  // a hole was lost while forming (the page emptied): not kept
  uint32_t start_ = 0;
  TKeptKey key_;
  std::string formed_key_;
  std::string fixed_;  // the fixed markup, the holes cut out
  std::vector<THole> holes_;
};

// Marks the live part a writer writes while its scope lasts, when a form is being kept on the page (nothing
// otherwise, and nothing inside another hole).
class TKeptFormHole {
 public:
  TKeptFormHole(THTMLBuffer& page, TFormHoleKind kind, TNod* node = nullptr, bool enabled = false);
  ~TKeptFormHole();
  TKeptFormHole(const TKeptFormHole&) = delete;
  TKeptFormHole& operator=(const TKeptFormHole&) = delete;
  // Whether this hole is being kept (a writer then hands it what the copy needs).
  bool Open() const { return form_ != nullptr; }
  void Keep(std::string_view kept);

 private:
  TKeptForm* form_ = nullptr;
  THTMLBuffer& page_;
  TKeptForm::THole hole_;
};

// A check box's two inputs (the box and its hidden twin carrying the unchecked value), the name attribute
// given as written (" name=\"...\""); a disabled box has no name and no twin.
void WriteNamedCheckBoxInputs(THTMLBuffer& page, std::string_view name_attribute, bool checked, bool enabled);
