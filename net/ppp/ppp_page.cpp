// PPP's page and its sections on the modem network's pages: the caption on the sub-protocols' summary, the
// settings form (compression, authentication, ACCM, hold times, addresses, byte counters with their reset)
// and the status lines (addresses set and agreed, PPP and IP byte counts).
#include "kernel/conversions.h"
#include "kernel/net_text.h"
#include "kernel/texts.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "net/ppp/ppp.h"
#include "nodes/values.h"

namespace {

// Ids given to GetText or to the row writers that take an id instead of a text, so a changed
// number puts other words beside the same value.
enum : uint32_t {
  kTextState = 8102,
  kTextSettings = 10149,
  kTextAddCompressRow = 120755,
  kTextProtCompressRow = 120863,
  kTextPapCanRow = 121035,
  kTextPapWantRow = 121200,
  kTextChapWantRow = 121347,
  kTextAccmRow = 120974,
  kTextHoldOutRow = 121498,
  kTextHoldInRow = 121683,
  kTextNoRxRow = 121866,
  kTextAddresses = 119916,
  kTextHoteIpRow = 120017,
  kTextDestIpRow = 120095,
  kTextStatistics = 20385,
  kTextRxRow = 120564,
  kTextTxRow = 120661,
  kTextResetCounters = 30105,
  kTextOwnAddressLine = 120180,
  kTextPeerAddressLine = 120368,
  kTextPppBytesLine = 121978,
  kTextIpBytesLine = 122160,
};

// Values of PageCode that WriteStatusPage tells apart, together with kSubProtocolStatusPage; under
// any other code this class adds nothing to what the base wrote.
constexpr int32_t kPageCaption = 0;
constexpr int32_t kPageSettings = 3;
// Ties the reset button to HandlePost: the form posts this number and HandlePost accepts no other.
constexpr int kActionResetCounters = 25;

// Puts two values on one status line, the set address before the agreed one and received bytes
// before sent ones: "12" and "7" give "12 / 7".
std::string Pair(const std::string& a, const std::string& b) {
  return a + " / " + b;
}

}  // namespace

void TNodProtocolPPP::WritePage() {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr) return;
  p->Clear(false);
  p->BeginHeaderForm(GetLabel(), static_cast<int32_t>(GetIconPos()), this, kPageDefault,
                     HeaderButtons({kActionRefresh, kActionBack}), true);
  p->CurrentNode = this;
  p->WriteLabelNoteRowById(kTextState, GetStatusText());
}

// The base part comes first whatever the page code, then one branch at most adds PPP's own rows to
// the page that is being built.
void TNodProtocolPPP::WriteStatusPage() {
  TNodSubProtocol::WriteStatusPage();
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr) return;
  // The page belongs to the modem network and goes on after this section, so the current node is
  // borrowed for the rows and put back at the end; an early return between the two would leave it
  // on PPP.
  TNod* saved = p->CurrentNode;
  p->CurrentNode = this;
  if (p->PageCode == kPageCaption) {
    p->WriteLabelNoteRow(GetText(kTextPppClass), GetStatusText());
  } else if (p->PageCode == kPageSettings) {
    const bool edit = p->WritePermission;
    p->BeginTitledSection(kTextSettings, 0);
    p->WriteLabelCheckBoxRow(GetText(kTextAddCompressRow), edit, ChildById(kPppAddCompress));
    p->WriteLabelCheckBoxRow(GetText(kTextProtCompressRow), edit, ChildById(kPppProtCompress));
    p->WriteLabelCheckBoxRow(GetText(kTextPapCanRow), edit, ChildById(kPppPAPCanAuth));
    p->WriteLabelCheckBoxRow(GetText(kTextPapWantRow), edit, ChildById(kPppPAPWantAuth));
    p->WriteLabelCheckBoxRow(GetText(kTextChapWantRow), edit, ChildById(kPppCHAPWantAuth));
    p->WriteChildTextInputRowById(kTextAccmRow, kPppACCM, 8);
    // The two hold times apply to a link with a modem mode of 0 or more that is not permanent. A
    // mode of -1, or a permanent link, gets the single kPppTimeNoRx row instead.
    if (ModemMode() >= 0 && !Permanent()) {
      p->WriteChildTextInputRowById(kTextHoldOutRow, kPppTimeHoldOut, 8);
      p->WriteChildTextInputRowById(kTextHoldInRow, kPppTimeHoldIn, 8);
    } else {
      p->WriteChildTextInputRowById(kTextNoRxRow, kPppTimeNoRx, 8);
    }
    p->EndTitledSection();
    p->BeginTitledSection(kTextAddresses, 0);
    p->WriteChildTextInputRowById(kTextHoteIpRow, kPppHoteIP, 16);
    p->WriteChildTextInputRowById(kTextDestIpRow, kPppDestIP, 16);
    p->EndTitledSection();
    p->BeginTitledSection(kTextStatistics, 0);
    // These totals are read from the child nodes, while the status lines further down show the
    // counters held in this object's own fields.
    p->WriteLabelNoteRowById(kTextRxRow, IntToStrGrouped(GetChildLong(*this, kPppCumulRxByte)));
    p->WriteLabelNoteRowById(kTextTxRow, IntToStrGrouped(GetChildLong(*this, kPppCumulTxByte)));
    if (edit) p->WriteSubmitButton(kActionResetCounters, GetText(kTextResetCounters));
    p->EndTitledSection();
  } else if (p->PageCode == kSubProtocolStatusPage) {
    p->WriteLabelNoteRowById(kTextOwnAddressLine,
                             Pair(GetChildText(*this, kPppHoteIP), IpToStr(own_address_)));
    p->WriteLabelNoteRowById(kTextPeerAddressLine,
                             Pair(GetChildText(*this, kPppDestIP), IpToStr(peer_address_)));
    p->WriteLabelNoteRowById(kTextPppBytesLine, Pair(IntToStrGrouped(ppp_rx_), IntToStrGrouped(ppp_tx_)));
    p->WriteLabelNoteRowById(kTextIpBytesLine, Pair(IntToStrGrouped(ip_rx_), IntToStrGrouped(ip_tx_)));
  }
  p->CurrentNode = saved;
}

bool TNodProtocolPPP::HandlePost(int action) {
  if (action != kActionResetCounters) return false;
  THTMLBuffer* p = CurrentPageBuffer;
  // The permission is checked again here because a post can arrive without the button having been
  // shown. Without it nothing is reset, yet the result is still true: the action was recognised,
  // and false is kept for other actions.
  if (p != nullptr && p->WritePermission) ResetCounters(action);
  return true;
}
