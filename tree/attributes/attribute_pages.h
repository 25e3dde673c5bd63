// Page pieces of the attribute sets that other node pages embed: a row showing a set with a link to the
// pop-up set editor, a choice list of one attribute number, and the set editor grid with the routine that
// applies what it posts. Every state change checks the write level of the node it changes.
#pragma once

#include <cstdint>
#include <string>

#include "tree/attributes/attribute_folders.h"

// Page codes of the attribute folders: the overview (any code without a page of its own), the pop-up set
// editor of a folder, and the item tables (codes 2 to 5; groups and equipments add and remove items).
enum : int32_t {
  kAttribOverviewPage = 0,
  kAttribSetEditorPage = 1,
  kAttribGroupTablePage = 2,
  kAttribEquipmentTablePage = 3,
  kAttribClassTablePage = 4,
  kAttribLastTablePage = 5,
};

// Buttons of the set editors (with the kit's field, enable and back codes), of the item tables (add and
// remove the last item) and of the user groups editor (select or unselect all of set A or of set B).
enum : int {
  kAttribButtonUnselectAll = 1,
  kAttribButtonSelectAll = 2,
  kAttribButtonToggleSort = 3,
  kAttribButtonAdd = 1,
  kAttribButtonDelete = 2,
  kAttribButtonGroupsSelectAllA = 1,
  kAttribButtonGroupsUnselectAllA = 2,
  kAttribButtonGroupsSelectAllB = 3,
  kAttribButtonGroupsUnselectAllB = 4,
};

// The item page: older pages post 1 to 4 for the first, previous, next and last item; the purpose buttons
// are edit fields of control page code kAttribPurposeControl whose index is the purpose: add (odd) or
// remove (even) the group for the users' four group sets (1 to 8), for the resources (9, 10), and add or
// remove the class for the resources (11, 12).
enum : int {
  kAttribButtonFirst = 1,
  kAttribButtonPrevious = 2,
  kAttribButtonNext = 3,
  kAttribButtonLast = 4,
  kAttribPurposeControl = 1,
  kAttribPurposeAddToUsers = 1,
  kAttribPurposeRemoveFromUsers = 2,
  kAttribPurposeLastUsers = 8,
  kAttribPurposeAddToResources = 9,
  kAttribPurposeRemoveFromResources = 10,
  kAttribPurposeAddClass = 11,
  kAttribPurposeRemoveClass = 12,
};

// Text ids of the attribute pages.
enum : uint32_t {
  kTextUnselectAll = 916100,
  kTextSelectAll = 916101,
  kTextDeleteLastQuestion = 972040,
  kTextSortByLabel = 916102,
  kTextSortById = 916103,
  kTextAttribId = 916105,
  kTextAttribEnabled = 916107,
  kTextGroupCount = 916109,
  kTextEquipmentCount = 916110,
  kTextInService = 916111,
  kTextClassAndResources = 916112,
  kTextAddClassToAll = 916113,
  kTextRemoveClassFromAll = 916114,
  kTextEventsColour = 916115,
  kTextApparition = 916116,
  kTextDisappearance = 916117,
  kTextPulse = 916118,
  kTextGroupsAndUsers = 916119,
  kTextAddGroupToUsers = 916120,
  kTextRemoveGroupFromUsers = 916121,
  kTextConsultation = 916122,
  kTextCommand = 916123,
  kTextLog = 916124,
  kTextBroadcast = 916125,
  kTextGroupsAndResources = 916126,
  kTextAddGroupToResources = 916127,
  kTextRemoveGroupFromResources = 916128,
  kTextClassGroupsApart = 916129,
};

// A label row showing the set's labels, with (when editable) a link opening the folder's pop-up editor for
// the property. The title prefix and the owner's label make the editor's title. label_id 0: the folder's
// label.
void WriteAttribSetRow(TNodAttribFolder* folder, TNodPropAttribSet* property, bool editable, TNod* owner,
                       uint32_t title_prefix_id, uint32_t label_id);
// A row choosing one attribute number for a number node: a selection list named by the node's path (with
// "---" first when none may be chosen), only the attributes of the allowed set (nullptr: all).
void WriteAttribChoiceRow(TNodAttribFolder* folder, TNod* number, TNodPropAttribSet* allowed, bool close_row,
                          bool open_row, uint32_t label_id, bool offer_none, bool editable);
// The grid of check boxes of the folder's items, five to a row, checked for the property's set.
void WriteAttribSetEditor(TNodAttribFolder* folder, TNodPropAttribSet* property, std::string_view title,
                          bool allow_class_groups, bool editable, int page_size);
// Applies the posted set editor actions to the property (clear all, select all, sort order, check boxes,
// store). False when the request may not write the property.
bool ApplyAttribSetForm(TNod* node, TNodPropAttribSet* property);
// The paired group editor of a user's page: for each group two check boxes, set A (what the user may see)
// and set B (what the user may command, log or receive), with select and unselect buttons for each set.
void WriteUserGroupsEditor(TNodAttribFolderGroup* folder, TNodPropAttribSet* a, TNodPropAttribSet* b,
                           uint32_t text_b, uint32_t text_a, int32_t picture_b, int32_t picture_a);
// Applies it: a group set in B is set in A too. False when the request may not write the sets.
bool ApplyUserGroupsForm(TNod* node, TNodPropAttribSet* a, TNodPropAttribSet* b);
