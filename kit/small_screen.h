// The writers of the small-screen pages (handheld browsers): a label cut to fit with the whole text behind
// an alert link, the value fields that every resource kind may put on its small-screen panel, the tabs of
// the small-screen page and the base of its plain lists. The panel's fields are editable only while the
// page's write permission is set (the resource tab sets it from the user's command rights).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kit/grid.h"

class TNod;
class THTMLBuffer;

// Text ids of the small-screen writers.
enum : int32_t {
  kTextPPCFalse = 987300,      // "Faux"
  kTextPPCTrue = 987301,       // "Vrai"
  kTextPPCAutomatic = 987302,  // "Automatique"
  kTextPPCForced = 987303,     // "Forcé en mode manuel"
  kTextPPCValue = 987304,      // "Valeur"
};

// The text, or, when longer than the limit (lowered by the suffix's length + 3 when there is a suffix), an
// alert link showing the whole text with its first limit - 3 characters and "..."; HTML, escaped.
std::string PPCShortLabel(std::string_view text, std::string_view suffix, size_t limit);

void PPCWriteValue(TNod* node, bool editable, int16_t width);
void PPCWriteFieldValue(TNod* node, std::string_view caption, bool editable, int16_t width);
void PPCWriteNodeFieldById(TNod* node, int32_t caption_id, bool editable, int16_t width);
// A three-state mode: automatic, forced to text 1, forced to text 2.
void PPCWriteModeField(TNod* mode, std::string_view text1, std::string_view text2, int32_t caption_id);
// An automatic or forced mode and the forced value.
void PPCWriteNodeField(TNod* mode, TNod* forced, int32_t caption_id);
void PPCEmitLastCellRow();
// One tab of the small-screen page: the node's page with the code, with "ITEM" naming the resource when
// one is given.
void PPCWriteTab(std::string_view caption, TNod* page_node, TNod* resource, int32_t code);

// A plain bordered list of at most RowLimit rows (0: all); subclasses write one item with WriteItem.
class THTMLGridPPC : public THTMLGridAbstract {
 public:
  THTMLGridPPC(TNod* node, int32_t row_limit) : THTMLGridAbstract(node, nullptr), RowLimit(row_limit) {}
  void WriteHeader() override;
  void WriteRows(bool flag) override;
  void WriteTitleBar() override;
  virtual void WriteItem(TObjQueue* item) { (void)item; }

  int32_t RowLimit = 0;
};
