// The pages of the graphic panel terminal: the identity tab (the panel's ZID and version while connected,
// the application upload from a flash-disk file), the status, and the tab "Paramètres" (level 3): the
// connection, the menu entries and the home message, the delays and the list pages' refresh periods.
#include <string>

#include "kernel/conversions.h"
#include "kernel/texts.h"
#include "kit/emit.h"
#include "kit/flash_file_picker.h"
#include "kit/page_buffer.h"
#include "net/core/connection.h"
#include "net/core/protocols.h"
#include "net/pages/choice_rows.h"
#include "resources/kind_record.h"
#include "resources/resource_pages.h"
#include "terminals/panel/panel_terminal.h"
#include "terminals/panel/panel_texts.h"

namespace panel_terminal_pages {

// The flash disk's kind of panel application files.
constexpr int kPanelAppFileKind = 0;
constexpr int16_t kDelaySize = 5;
constexpr int16_t kMessageSize = 40;

}  // namespace panel_terminal_pages

void TNodRessVisual2::GetKindRecord(TKindRecord& record) {
  // The base fills the record first; the two texts set after it replace whatever it put in those
  // fields.
  FillKindRecordBase(record);
  record.NameText = kTextPanelClassName;
  record.CategoryText = kTextPanelCategory;
}

void TNodRessVisual2::AddPageTabs(THTMLBuffer& page, int32_t service) {
  TNodRess::AddPageTabs(page, service);
  // The level and page tests made here are repeated in WritePageBody, because hiding a tab does
  // not stop its service number from being requested.
  if (UserLevelAtLeast(3)) page.WriteTabById(kTextPanelParameters, this, kPanelServiceParameters, "", 0);
  if (UserLevelAtLeast(3) && PageEnabled(kPanelPTesselList))
    page.WriteTabById(kTextPanelTessel, this, kPanelServiceTessel, "", 0);
}

void TNodRessVisual2::WriteIdentityRows(THTMLBuffer& page, bool editable) {
  page.BeginTableRightColWide();
  // The ZID and version rows depend on the live connection, while the upload row below depends on
  // the user's level alone, so a level 3 user sees it even with the panel disconnected.
  if (connected_) {
    page.WriteLabelNoteRow("ZID", IdToText(static_cast<int32_t>(panel_id_)));
    page.WriteLabelNoteRowById(kTextPanelVersion, version_text_);
  }
  if (UserLevelAtLeast(3)) {
    TFlashFilePicker picker;
    picker.StartCaption = GetText(kTextPanelStart);
    picker.RunningCaption = GetText(kTextPanelRunning);
    picker.Action = kPanelActionUpload;
    // The picker's running state is the request flag that ApplyFormField toggles, so one button
    // both starts and withdraws an upload.
    picker.Running = file_request_;
    picker.Enabled = editable;
    picker.Kinds = panel_terminal_pages::kPanelAppFileKind;
    picker.Bound = ChildById(kPanelFileUpd);
    picker.Current = file_upd_;
    WriteFlashFilePicker(page, GetText(kTextPanelUpdateRow), picker);
  }
  page.EndTable();
}

void TNodRessVisual2::WriteParameters(THTMLBuffer& page, bool editable) {
  using panel_terminal_pages::kDelaySize;
  // Writes one child as an input or as plain text. The row writers receive only a child id, so the
  // page's current node must be the child's parent: the terminal for its delays, but a list page
  // for that page's refresh period. A null node writes no row.
  auto text = [&](int32_t label, TNod* node, int16_t size) {
    if (node == nullptr) return;
    TNod* saved = page.CurrentNode;
    page.CurrentNode = node->Parent();
    if (editable)
      page.WriteChildTextInputRowById(label, node->Id(), size);
    else
      page.WriteChildRowById(label, node->Id());
    // Without this restore, the rows that follow would look up their child ids under the wrong
    // parent.
    page.CurrentNode = saved;
  };
  page.BeginTableRightColWide();
  page.WriteSubtitleRowById(kTextPanelCommunication);
  // The set holds ZGP over IP alone, which limits the connection choice to that protocol.
  TSet48 protocols{};
  SetAdd(protocols, kProtocolZgpIp);
  WriteConnexionChoice(GetText(kTextPanelConnexion), ChildById(kPanelConnexion), protocols,
                       ClassTNodConnexion, nullptr, false);
  page.WriteSubtitleRowById(kTextPanelDisplay);
  // Each entry's node is the page child itself, whose boolean value is the one PageEnabled tests.
  // Clearing the Tessel box therefore also removes the Tessel tab.
  const struct {
    int32_t Label;
    int32_t Id;
  } entries[] = {{kTextPanelJournal, kPanelPJrnl},
                 {kTextPanelOngoing, kPanelPEnCours},
                 {kTextPanelStates, kPanelPEtats},
                 {kTextPanelTessel, kPanelPTesselList}};
  for (const auto& e : entries)
    if (TNod* node = ChildById(e.Id)) page.WriteLabelCheckBoxRow(GetText(e.Label), editable, node);
  text(kTextPanelHomeMessage, ChildById(kPanelMessHome), panel_terminal_pages::kMessageSize);
  page.WriteSubtitleRowById(kTextPanelDelays);
  text(kTextPanelTimeOut, ChildById(kPanelTimeOut), kDelaySize);
  text(kTextPanelTempoRetro, ChildById(kPanelTempoRetro), kDelaySize);
  text(kTextPanelTempoExtinc, ChildById(kPanelTempoExtinc), kDelaySize);
  // The refresh periods are the `Refresh` of the states and journal pages.
  if (TNodVisual2_Page* states = Page(kPanelPEtats))
    text(kTextPanelStatesRefresh, states->ChildById(1), kDelaySize);
  if (TNodVisual2_Page* journal = Page(kPanelPJrnl))
    text(kTextPanelJournalRefresh, journal->ChildById(1), kDelaySize);
  page.EndTable();
}

void TNodRessVisual2::WritePageBody(THTMLBuffer& page, int32_t service) {
  // A lower level can still read the identity and status, but gets no editable rows.
  const bool editable = PageMayEdit(page) && UserLevelAtLeast(3);
  // The row writers work on the page's current node, so it is pointed at this terminal and put
  // back at the end. A return added in between would leave the caller with the wrong node.
  TNod* saved = page.CurrentNode;
  page.CurrentNode = this;
  if (service == kRessServiceState) {
    page.BeginTableRightColWide();
    page.WriteLabelNoteRowById(kTextPanelStateLabel, GetStateText());
    page.EndTable();
  } else if (service == kPanelServiceParameters) {
    if (UserLevelAtLeast(3)) WriteParameters(page, editable);
  } else if (service == kPanelServiceTessel) {
    if (UserLevelAtLeast(3) && PageEnabled(kPanelPTesselList)) WriteTesselTab(page, editable);
  } else {
    // The base writes its body first, and on the identity tab the panel's rows follow it. The
    // status and the two panel tabs never reach the base.
    TNodRess::WritePageBody(page, service);
    if (service == kRessServiceIdentity) WriteIdentityRows(page, editable);
  }
  page.CurrentNode = saved;
}

bool TNodRessVisual2::ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                                     std::string_view value) {
  // The upload button toggles the request; a level below 3 cannot press it.
  if (service == kRessServiceIdentity && THTMLBuffer::PostedActionCode(name) == kPanelActionUpload) {
    if (UserLevelAtLeast(3) && PageMayEdit(page)) RequestFileUpload(!file_request_);
    // The button counts as handled even when the user may not press it, so the refused field does
    // not go on to the base class.
    return true;
  }
  // A field taken by the Tessel tab stops here, with false as the result, unlike the upload
  // button's true.
  if (service == kPanelServiceTessel && ApplyTesselField(page, name, value)) return false;
  return TNodRess::ApplyFormField(page, service, name, value);
}

bool TNodRessVisual2::HandlePageAction(THTMLBuffer& page, int32_t service) {
  // The Tessel actions are tried whatever the service is, and the base sees the request only when
  // they did not answer it.
  if (HandleTesselAction(page)) return true;
  return TNodRess::HandlePageAction(page, service);
}
