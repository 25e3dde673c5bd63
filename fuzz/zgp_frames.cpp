// The panel link's datagram parsing on any bytes: the header is read only from five bytes on, the events
// of the packet are taken apart within its own length, and every kept value stays within its bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "kit/panel/display.h"
#include "net/zgp/frames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> datagram(data, size);
  TZgpHeader header;
  if (ParseZgpHeader(datagram, header) != (size >= kPanelHeaderSize)) std::abort();
  TZUIDisplaySender display(kPanelWidth, kPanelHeight);
  display.Flush(datagram);
  std::string entry;
  if (PanelTakeEntry(entry, display) && entry.size() > kPanelEntryKeep) std::abort();
  TPanelIdent ident;
  if (PanelTakeIdent(ident, display) && ident.Text.size() > 31) std::abort();
  TPanelRequest request;
  if (PanelTakeRequest(request, display) && request.Text.size() > 255) std::abort();
  if (ZgpTraceText(datagram).size() > kZgpTraceBytes) std::abort();
  return 0;
}
