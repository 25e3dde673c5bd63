// The status row of a link sub-protocol on its network's monitor page.
#include "kit/page_buffer.h"
#include "net/core/page_hooks.h"
#include "net/core/sub_protocol.h"

namespace {

// The phase text on the status lines (page code 7), while the sub-protocol is switched on.
void WriteSubProtocolStatus(TNodSubProtocol& sub) {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr) return;
  p->CurrentNode = &sub;
  if (p->PageCode == kSubProtocolStatusPage && sub.Value())
    p->WriteLabelNoteRowById(kTextSubProtocolState, sub.GetStatusText());
}

// Installed once into the framework's page hooks.
struct TSubProtocolPageHooks {
  TSubProtocolPageHooks() { NetPageHooks.WriteSubProtocolStatus.Install(&WriteSubProtocolStatus); }
} SubProtocolPageHooks;

}  // namespace
