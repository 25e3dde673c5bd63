// The key box pages: page codes, posted actions and fields, the key grid and the page writers.
#pragma once

#include <cstdint>

#include "kit/grid.h"

class THTMLBuffer;
class TNod;
class TNodEKeyFolder;
struct TEKeyRec;

// Date forms of the pages: DD/MM/YYYY hh:mm:ss, and DD/MM/YYYY.
constexpr int kKeyDateTimeFormat = 2;
constexpr int kKeyDateFormat = 4;

// The picture of a key status.
int32_t KeyStatusPicture(uint8_t status);

// Page codes of the key box node.
enum : int32_t {
  kKeyPageFrameset = 0,
  kKeyPageEnabled = 1,
  kKeyPageDisabled = 2,
  kKeyPageNew = 3,
  kKeyPageObsolete = 4,
  kKeyPageInZone = 5,
  kKeyPageDuplicates = 6,
  kKeyPageAdministration = 7,  // also the target of the upload form
  kKeyPageUpload = 8,
  kKeyPageKey = 9,
  kKeyPageSide = 10,
  kKeyPageToggle = 11,
  kKeyPageDelete = 12,  // by POST only
  kKeyPageGroupAdd = 13,
  kKeyPageGroupRemove = 14,
};

// Posted button actions.
enum : int {
  kKeyActionApplyDefaultKind = 1,
  kKeyActionDeleteObsolete = 2,
  kKeyActionClear = 3,
  kKeyActionLeaveZone = 4,
  kKeyActionUnselect = 15,  // on the Obsolete list: deletes the current key
  kKeyActionExportTxt = 25,
  kKeyActionExportCsv = 26,
  kKeyActionExportZoneTxt = 27,
  kKeyActionExportZoneCsv = 28,
  kKeyActionImport = 30,  // the upload button (the file is what counts)
};

// Posted fields: controls of group 1.
constexpr int32_t kKeyFieldGroup = 1;
enum : int32_t {
  kKeyFieldStatus = 1,
  kKeyFieldLabel = 2,
  kKeyFieldCode = 3,
  kKeyFieldPIN = 4,
  kKeyFieldClearPIN = 5,
  kKeyFieldBirth = 6,
  kKeyFieldDead = 7,
  kKeyFieldUseLimit = 8,
  kKeyFieldKind = 9,
  kKeyFieldDefaultKind = 10,
  kKeyFieldApplicFirst = 11,  // 11..15: application bits 0..4
};

// Columns (and sort keys) of the key grid.
enum : int32_t {
  kKeyColNumber = 1,
  kKeyColCode = 2,
  kKeyColLabel = 3,
  kKeyColZone = 4,
  kKeyColLastUse = 5,
  kKeyColUses = 6,
  kKeyColState = 7,
  kKeyColKind = 8,
  kKeyColEdit = 10,
  kKeyColDelete = 11,
};

struct TKeyGridOptions {
  TNod* LinkNode = nullptr;  // the edit-link column's page owner; none: no such column
  int32_t LinkCode = 0;
  bool CodeColumn = false;
  bool ValidationColumns = false;
  bool StateColumn = false;   // kept only for level 3
  bool DeleteColumn = false;  // kept only for level 3
  uint8_t StatusFilter = 0;   // 0 any
  bool DuplicatesOnly = false;
  TNod* ZoneFilter = nullptr;
  bool ZonePresence = false;
  bool PlainHeaders = false;
  int32_t RowsPerPage = 20;
};

// The keys of the key box, one a row; its items are key numbers.
class THTMLGridEKeyBox : public THTMLGrid {
 public:
  THTMLGridEKeyBox(TNod* node, const TKeyGridOptions& options);
  void FillItems() override;
  int CompareItems(TObjQueue* a, TObjQueue* b, int32_t column_id) override;
  void WriteItemCells(TObjQueue* item, int32_t index, bool flag) override;

  TKeyGridOptions Options;
  int NumberWidth = 1;
};

// The page of one key (nothing more than the header when there is none).
void WriteKeyPage(THTMLBuffer& page, TNodEKeyFolder& node, TEKeyRec* key, bool level2, bool locked);
void WriteKeyAdministrationPage(THTMLBuffer& page, TNodEKeyFolder& node, bool locked);
// The side page: the key tree (a notice above 500 keys) and the group tree.
void WriteKeySidePage(THTMLBuffer& page, TNodEKeyFolder& node);
// The upload form; an empty page without the right to import.
void WriteKeyUploadPage(THTMLBuffer& page, TNodEKeyFolder& node, bool allowed);
// The drop-down of the key statuses: Enabled, Disabled and, unless short, New, Obsolete and "Initialisation"
// (-1, resets the use count).
void WriteKeyStatusSelect(THTMLBuffer& page, int32_t field, uint8_t status, bool short_form);
// The drop-down of the key kinds from the first kind up to 4.
void WriteKeyKindSelect(THTMLBuffer& page, int32_t field, uint8_t kind, bool submit_on_change, uint8_t first);
