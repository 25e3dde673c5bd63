// The journal's filter menu: the trees of the selection panel in the menu frame. Every item links the
// journal page with one selection parameter (the "N" layer of the session); an item is shown selected when
// the session's pending value equals its value. The page code is 4 for the journal list, 5 for the ongoing
// one; the parameter names are JournalVarName(..., ongoing) + "N".
#pragma once

#include <cstdint>
#include <string_view>

class THTMLTree;
class TNod;
class TNodJrnl;
struct TTreeItem;

// A tree of a filter menu (the journal's, the status list's): named by its title text, targeting the main
// frame, drag-and-drop on, auto-send as asked; owned by the page.
THTMLTree* NewFilterMenuTree(TNod& owner, uint32_t title, bool auto_send);
void WriteJournalCancelTree(TNodJrnl& journal, int32_t page_code);
// Adds the sites (the system's own and every registered protocol site) under the parent and renders the tree.
void WriteJournalSiteItems(THTMLTree& tree, TTreeItem* parent, bool selected, std::string_view item_set_name,
                           int32_t page_code, TNodJrnl& journal, const TNod* chosen);
void WriteJournalAttributeTrees(TNodJrnl& journal, int32_t page_code, std::string_view group_name,
                                std::string_view zone_name, std::string_view equipment_name);
void WriteJournalEventTrees(TNodJrnl& journal, int32_t page_code, std::string_view ack_name,
                            std::string_view diffusion_name, std::string_view joint_files_name);
void WriteJournalYesNoTree(TNodJrnl& journal, int32_t page_code, uint32_t title, int32_t picture,
                           std::string_view name);
void WriteJournalDateTree(TNodJrnl& journal, int32_t page_code, std::string_view date_name);
