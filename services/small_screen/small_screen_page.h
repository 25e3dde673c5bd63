// The small-screen page of handheld browsers ("PPC" under the web GUI node): three tabs, the journal with
// its six choices, the status of the members of a node set, and one resource with its status, its
// small-screen fields, its attributes and its events. The lists are the bordered plain lists of
// kit/small_screen.h.
#pragma once

#include <cstdint>
#include <vector>

#include "kit/small_screen.h"
#include "nodes/attrib_set.h"
#include "nodes/variables.h"

class TNodJrnl;
class TNodRess;
class TNodSet;

// Page codes: journal, status of a set, one resource.
enum : int32_t { kPPCPageLog = 0, kPPCPageStatus = 1, kPPCPageResource = 2 };
// Posted lists: the set (its path) and the journal choice (0..5).
enum : int { kPPCActionSet = 25, kPPCActionJournal = 26 };
constexpr int32_t kPPCRowsMax = 300;

class TNodPPC : public TNodVarBoolean {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  void WritePage() override;

 private:
  void WriteLogTab(THTMLBuffer& p);
  void WriteStatusTab(THTMLBuffer& p);
  void WriteResourceTab(THTMLBuffer& p, TNodRess& r);
};

ORVO_NOD_CLASS(TNodPPC);

// The in-service members of a set that the user may see, with their status.
class THTMLGridPPCEtat : public THTMLGridPPC {
 public:
  THTMLGridPPCEtat(TNodPPC* page, TNodSet* set) : THTMLGridPPC(page, 0), set_(set) {}
  void Prepare() override;
  void WriteItem(TObjQueue* item) override;

 private:
  TNodSet* set_;
};

// Journal events of the user's journal groups (of one resource when given), newest first.
class THTMLGridPPCJrnl : public THTMLGridPPC {
 public:
  THTMLGridPPCJrnl(TNodPPC* page, TNodJrnl* journal, const TAttribSet& groups, int32_t row_limit,
                   int32_t from, bool ongoing_only, TNodRess* resource);
  void Prepare() override;
  void WriteItem(TObjQueue* item) override;
  // The number of matching events (all of them, not only the rows shown).
  size_t EventCount() const { return ids_.size(); }

 private:
  TNodJrnl* journal_;
  TAttribSet groups_;
  int32_t from_;
  bool ongoing_only_;
  TNodRess* resource_;
  std::vector<int32_t> ids_;
};
