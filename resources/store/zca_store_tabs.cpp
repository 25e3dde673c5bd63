// The tabs a record store serves on its owner's page: the state rows, the settings tab with the clear,
// export and import of the structure, the structure report, the export download, the upload form and the
// choice of a record class. Every change needs a user of level 3 who may write.
#include <algorithm>
#include <memory>
#include <string>

#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/escaping.h"
#include "kernel/texts.h"
#include "kit/page_kit.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "resources/period_rows.h"
#include "resources/resource.h"
#include "resources/resource_pages.h"
#include "resources/store/data_storage.h"
#include "resources/store/zca_report_grid.h"
#include "resources/store/zca_store.h"
#include "resources/store/zca_texts.h"

namespace {

// Buttons posted on the settings tab.
constexpr int kClearStructureAction = 2;
constexpr int kExportAction = 3;
constexpr int kImportAction = 4;
constexpr int kTabDateFormat = 2;
constexpr int kDataCountShown = 100;
// An uploaded structure larger than this is refused unread (103 fields of a few hundred bytes each).
constexpr uint32_t kImportBytesMax = 65536;
constexpr uint32_t kScriptResourceClass = 335;
// The data-center client's page opens on its tab of the services it serves.
constexpr char kClientServicesQuery[] = "IdServiceRess=38&";

// Used both to draw the controls and, in HandleOwnerPost, to refuse a post before any service is
// looked at.
bool StoreChangesAllowed(const THTMLBuffer& page) {
  return page.WritePermission && page.UserLevel >= 3;
}

// Whether the posted body carries the button of the code (read without applying any field).
bool PostedStoreButton(THTMLBuffer& page, int code) {
  const std::string wanted = page.ButtonName(code);
  std::string name, value;
  page.Seek(0);
  bool found = false;
  while (page.NextPostedField(name, value, 255)) found = found || name == wanted;
  // Rewound after a full pass, because HandleOwnerPost may ask for several buttons in turn and
  // then look for an uploaded file in the same body.
  page.Seek(0);
  return found;
}

int StoreDataFieldCount(const TZCAFieldList& list) {
  // A list shorter than the step fields, such as the empty one of a failed import, counts as 0
  // rather than as a negative number.
  return std::max(0, static_cast<int>(list.size()) - kZCAStepFieldCount);
}

std::string OwnerLabel(const TNodZCA& store) {
  // The search starts at the store's parent, so the store itself is not considered. The cast drops
  // const only to call GetLabel.
  const TNodRess* owner = NearestResourceOf(store.Parent());
  return owner != nullptr ? const_cast<TNodRess*>(owner)->GetLabel() : store.GetName();
}

}  // namespace

int8_t TNodZCA::GetChildWriteLevel() const {
  // Children never ask for less than level 3: a store of level 1 gives 3, one of level 5 gives 5.
  return std::max<int8_t>(3, GetWriteLevel());
}

// The store becomes the page's current node while its rows are written and the former one is put
// back at the end. A return added in between would leave the caller's rows on the wrong node.
void TNodZCA::WriteSection(THTMLBuffer& p, bool with_period) {
  TNod* current = p.CurrentNode;
  p.CurrentNode = this;
  if (customer_ != -1) p.WriteLabelNoteRowById(kTextFluxCustomer, std::to_string(customer_));
  if (owner_ != nullptr) owner_->WriteZCAClassRow(p, StoreChangesAllowed(p));
  if (!event_description_.empty())
    p.WriteLabelNoteRowById(event_label_ != 0 ? event_label_ : int32_t{kTextFluxEventLabel},
                            event_description_);
  if (with_period) {
    // A label of 0 means that SetReadingTexts gave none, and the general text is used, as for the
    // event row above.
    const int32_t label = periodic_label_ != 0 ? periodic_label_ : int32_t{kTextFluxPeriod};
    const TPeriodRowLayout row{label, 0, kZCATopPeriodProp, kZCATopOffsetProp, kZCATopGMTProp, 4, 21};
    WritePeriodRow(p, *this, row);
  }
  // The capacity and persistence rows appear only for a store that has the matching child.
  if (TNod* capacity = ChildById(kZCACapacityProp)) {
    p.BeginLabelRow(GetText(kTextFluxCapacity));
    p.WriteNodeTextInput(8, false, capacity, "", "", false, "");
    p.Write(" (" + SizeKbText(GetSize()) + ")");
    p.EndLabelRow();
  }
  if (TNod* not_persist = ChildById(kZCANotPersistProp))
    p.WriteLabelCheckBoxRow(GetText(kTextFluxNotPersist), p.WritePermission, not_persist);
  p.CurrentNode = current;
}

// Writes the tab that belongs to the service number and nothing for a number it does not know. The
// state rows have no level test; settings, structure and editor stay empty below level 3.
void TNodZCA::WriteOwnerTab(THTMLBuffer& p, int32_t service) {
  switch (service) {
    case kZCATabState: {
      p.WriteSubtitleRowById(kTextFluxRecords);
      p.WriteLabelNoteRowById(kTextFluxHeld, std::to_string(Ring().Count()));
      p.WriteLabelNoteRowById(kTextFluxTotal, std::to_string(top_count_));
      // The dates are left out until a last or next record time is known. Times kept in GMT are
      // converted, so that they can be compared with the local clock in the heading.
      if (period_.Last != 0 || period_.Next != 0) {
        auto local = [&](int32_t t) {
          return FormatSecsOrEmpty(top_gmt_ ? UtcToLocal(t) : t, kTabDateFormat);
        };
        p.WriteSubtitleRow(GetText(kTextFluxLocalDates) + " (" + GetText(kTextFluxClock) + ": " +
                           FormatSecs(NowLocal(), kTabDateFormat) + ")");
        p.WriteLabelNoteRowById(kTextFluxLastRecord, local(period_.Last));
        p.WriteLabelNoteRowById(kTextFluxNextRecord, local(period_.Next));
      }
      return;
    }
    case kZCATabSettings: {
      if (p.UserLevel < 3) return;
      const bool may_change = editable_ && StoreChangesAllowed(p);
      p.BeginTableRightColWide();
      const bool script_owner = owner_ != nullptr && NodClassIdOf(owner_->Class()) == kScriptResourceClass;
      // An owner of the script class gets the section without its period row.
      WriteSection(p, !script_owner);
      // The heading counts data fields only and stops at 100, so 103 of them would still show 100.
      // It does not limit the structure itself.
      const int n = std::clamp(StoreDataFieldCount(fields_), 0, kDataCountShown);
      p.WriteSubtitleRow(GetText(kTextFluxTabStructure) + " (" + std::to_string(n) + " " +
                         GetText(n < 2 ? kTextFluxDatum : kTextFluxData) + ")");
      // Clearing and importing change the structure and need it editable, while the export below
      // is offered to a reader of level 3 too.
      if (may_change) {
        p.BeginLabelRow(GetText(kTextFluxClearStructure));
        p.WriteSubmitButton(kClearStructureAction, GetText(kTextFluxClearButton));
        p.EndLabelRow();
      }
      p.BeginLabelRow(GetText(kTextFluxExportStructure));
      p.WriteSubmitButton(kExportAction, GetText(kTextFluxExportButton));
      p.EndLabelRow();
      if (may_change && owner_ != nullptr) {
        p.BeginLabelRow(GetText(kTextFluxImportStructure));
        // The frame loads the import service, which HandleOwnerPost answers with an upload form.
        // That form posts its file to the settings tab, where the end of the same method takes it.
        p.WriteIFrameRow(owner_, kZCATabImport, 0, "", 600);
        p.EndLabelRow();
      }
      p.EndTable();
      return;
    }
    case kZCATabStructure: {
      if (p.UserLevel < 3) return;
      WriteFieldReport(p);
      return;
    }
    case kZCATabClassModel:
      WriteClassModelPage(p);
      return;
    case kZCATabEditor:
      if (p.UserLevel >= 3) WriteEditorPage(p);
      return;
    default:
      return;
  }
}

void TNodZCA::WriteFieldReport(THTMLBuffer&) {
  auto* grid = new THMLGridZCAFieldsReport(owner_ != nullptr ? static_cast<TNod*>(owner_) : this, fields_,
                                           owner_);  // owned by the page
  grid->Prepare();
  grid->Render();
}

// Shows the choice of a record class and, when the request has just posted one, sends the parent
// document to the structure tab.
void TNodZCA::WriteClassModelPage(THTMLBuffer& p) {
  if (owner_ == nullptr) return;
  TNod* class_prop = ChildById(kZCAClassProp);
  if (class_prop != nullptr && p.Posted(class_prop)) {
    // The class was taken from the posted choice: the owner shows its structure again.
    p.AddLoadScriptLine("ZEL.H.setUrl(parent.document,'" + p.NodeUrlWithParams(owner_, kZCATabStructure, "") +
                        "');");
  }
  p.BeginTableRightColWide();
  p.WriteSubtitleRowById(kTextFluxModelChoice);
  std::string choices;
  // Class numbers without a text are skipped. The entries are joined by bars with # before the
  // present class, so classes 1 and 2 with 2 chosen give "1=...|#2=...".
  for (int c = 1; c <= 21; ++c) {
    if (ZCAClassTextId(c) == 0) continue;
    if (!choices.empty()) choices += "|";
    choices += (c == record_class_ ? "#" : "") + std::to_string(c) + "=" + GetText(ZCAClassTextId(c));
  }
  if (StoreChangesAllowed(p))
    p.WriteLabelChoiceRow(GetText(kTextFluxModel), choices, 300, class_prop);
  else
    p.WriteLabelNoteRowById(kTextFluxModel,
                            record_class_ > 0 ? GetText(ZCAClassTextId(record_class_)) : "---");
  p.EndTable();
}

void TNodZCA::SetReadingTexts(int32_t event_label, int32_t periodic_label,
                              std::string_view event_description) {
  event_label_ = event_label;
  periodic_label_ = periodic_label;
  // The description is cut to its maximum length; an empty one makes WriteSection leave out the
  // event row.
  event_description_ = event_description.substr(0, kZCAEventDescriptionMax);
}

void AddExchangeClientButton(THTMLBuffer& page) {
  // The cast also gives null when no client is running, so one test covers that case and a client
  // that is not a resource.
  auto* client = dynamic_cast<TNodRess*>(RunningExchangeClient());
  if (client == nullptr || !client->InService()) return;
  const std::string url = page.NodeUrlWithParams(client, kRessServiceRestore, kClientServicesQuery);
  page.AddHeaderButton(kPicParameters, GetText(kTextFluxSeeResource) + ": " + client->GetLabel(),
                       "var MyCh=WAbsMainFrame().WChoice;if(MyCh){MyCh.location.href='" +
                           Escape(url, kEscapeScriptQuotes) + "';}");
}

void TNodZCA::WriteOwnerToolbar(THTMLBuffer& p, int32_t service) {
  if ((service != kZCATabSettings && service != kZCATabStructure) || p.UserLevel < 3) return;
  // An owner that hides these tabs writes its own buttons.
  if (owner_ != nullptr && owner_->HasOption(kHideZCATabs)) return;
  // The window's name contains the store's serial number, which keeps stores with different
  // numbers from sharing one window.
  p.AddHeaderPopupButton(kPicChoices, kTextFluxSeeRecords, "", "Frame_" + std::to_string(Serial()), 1000, 700,
                         true, this, 0);
  AddExchangeClientButton(p);
  if (owner_ != nullptr)
    p.AddHeaderPopupButton(kPicParameters, kTextFluxEditStructure, "", "frSCH" + std::to_string(Serial()),
                           1300, 680, true, owner_, kZCATabEditor);
}

// Returns true where it has filled the page itself, with the download or the upload form. It
// returns false after the other actions and refusals, whose result is seen in the tab written
// afterwards.
bool TNodZCA::HandleOwnerPost(THTMLBuffer& p, int32_t service) {
  if (!StoreChangesAllowed(p)) return false;
  if (service == kZCATabEditor) {
    HandleEditorPost(p);
    return false;
  }
  if (service == kZCATabSettings && PostedStoreButton(p, kClearStructureAction) && editable_) {
    // The structure is cleared by applying the class the store already has.
    ApplyClass(record_class_);
    return false;
  }
  if (service == kZCATabExport || (service == kZCATabSettings && PostedStoreButton(p, kExportAction))) {
    TBuffer text;
    ExportFieldList(text);
    // Emptied first so that the download contains the exported text and nothing of the page.
    p.Clear(true);
    p.Append(text.Data(), static_cast<uint32_t>(text.Size()));
    p.SetDownload(kContentText, "FLUX_" + OwnerLabel(*this), false, "Txt");
    return true;
  }
  if (service == kZCATabImport) {
    if (!editable_ || owner_ == nullptr) return false;
    p.Clear(false);
    p.WriteUploadForm(0, owner_, kZCATabSettings, kImportAction, 0, kTextFluxImportButton, 0, true, 400, "");
    return true;
  }
  // What is left is a post to the settings tab that may bring a file from the import frame. A post
  // without one ends at the null test below.
  if (service != kZCATabSettings || !editable_) return false;
  std::string name;
  std::unique_ptr<TBuffer> file = p.ExtractUploadedFile(name, 255);
  if (file == nullptr) return false;
  // A structure is taken only when it describes data fields; anything else leaves the store as it is.
  TZCAFieldList read;
  // A file of 65536 bytes is still read, one of 65537 is not. The list then stays empty and meets
  // the same refusal as a text without data fields.
  if (file->Size() <= kImportBytesMax) ReadZCAFieldList(file->View(), read);
  if (StoreDataFieldCount(read) == 0) {
    p.AddPostNote(GetText(kTextFluxImportRefused));
    return false;
  }
  // The list read above serves only as a test. The import starts again from the file's text, after
  // the checks have passed.
  ImportFieldList(file->View());
  return false;
}
