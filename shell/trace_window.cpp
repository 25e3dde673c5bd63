/*
 * Turns frames reported through the network trace hook into text lines for a scrolling list and,
 * when switched on, for the log and a file. FormEvent takes the hook and makes the list when the
 * form is created, and gives the hook up at close. In between, AddTraceLine filters a frame and
 * builds one shown line for these outputs. A list item starts with its direction digit, which
 * TraceItemLook later turns into a colour and a prefix.
 */
#include "shell/trace_window.h"

#include "host/log.h"
#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/hard.h"
#include "net/core/circuit.h"
#include "nodes/class_factory.h"
#include "nodes/node.h"
#include "shell/backends.h"

namespace {

// Class id of the LAN network class (the PC's sockets); its subclasses count as LAN too.
constexpr uint32_t kClassIdNetTCPEthernet = 513;

constexpr char kTraceFile[] = "MONITOR.Txt";

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// TWinScroll

void TWinScroll::SetMaxLines(int count) {
  // Clamped before the cast, which would turn 65537 into 1.
  if (count < 1) count = 1;
  if (count > kMaxLinesLimit) count = kMaxLinesLimit;
  max_lines_ = static_cast<uint16_t>(count);
}

bool TWinScroll::AddLine(uint8_t direction, std::string_view text) {
  if (Pause) return false;
  size_t keep = VAsc ? max_lines_ : static_cast<size_t>(height_ / kItemHeight);
  // At least one line is kept: a height below one row divides to 0, and the loop below would then
  // go on calling pop_front on an empty list.
  if (keep < 1) keep = 1;
  while (items_.size() >= keep) items_.pop_front();
  std::string item;
  item.reserve(text.size() + 10);
  item += static_cast<char>('0' + direction);
  if (TimeStamp) {
    UpdateClock();
    item += FormatSecs(NowLocal(), 6);
  }
  item += '|';
  for (char ch : text) {
    // Unsigned, so bytes from 128 up pass unchanged; as signed char they would be negative and end
    // up as '_'.
    uint8_t c = static_cast<uint8_t>(ch);
    if (c == 9) {
      item += '|';
    } else if (c == 13 || c == 10) {
      item += static_cast<char>(170);
    } else if (c < 32) {
      item += '_';
    } else {
      item += ch;
    }
  }
  items_.push_back(std::move(item));
  return true;
}

TTraceItemLook TraceItemLook(std::string_view item) {
  char first = item.empty() ? '\0' : item[0];
  switch (first) {
    case '0':
      return {0xC0C0C0, "TX "};
    case '1':
      return {0x808080, "RX "};
    case '2':
      return {0xFF0000, "## "};
    default:
      return {0xFFFFFF, "   "};
  }
}

std::string TraceItemText(std::string_view item) {
  std::string text = TraceItemLook(item).Prefix;
  // The direction digit is dropped: "0|abc" reads "TX |abc". An empty item is tested for first,
  // since substr(1) would throw on it.
  if (!item.empty()) text += item.substr(1);
  return text;
}

// ---------------------------------------------------------------------------------------------------------
// Lines

const char* TraceFilePrefix(uint8_t direction) {
  switch (direction) {
    case 0:
      return "<Tx ";
    case 1:
      return "Rx> ";
    case 2:
      return "Err.";
    default:
      return "--- ";
  }
}

std::string TraceFileLine(uint8_t direction, int32_t local_secs, std::string_view shown) {
  std::string line = TraceFilePrefix(direction);
  line += '\t';
  line += FormatSecs(local_secs, 2);
  line += '\t';
  line += shown;
  // Cut before the line end is added, so a long line still ends in CR LF and takes 255 bytes at
  // most.
  line = CutText(line, 253);
  line += "\r\n";
  return line;
}

std::string TraceShownLine(std::string_view net_name, int circuit, std::string_view text) {
  std::string line = "(";
  line += CutText(net_name, 19);
  line += ':';
  line += IntToStrPad(circuit, 3);
  line += ") ";
  line += text;
  return line;
}

// ---------------------------------------------------------------------------------------------------------
// TWMonitor

TWMonitor::~TWMonitor() {
  DestroyForm();
  // A trace window that was never put in the window list does not get event 4 when it is freed; the hook
  // must not outlive the window it calls.
  if (HoldsHook()) NetTraceHook.Remove();
}

bool TWMonitor::HoldsHook() const {
  return NetTraceHook.Holds(
      TNetTraceHook::Method::Bind<&TWMonitor::AddTraceLine>(const_cast<TWMonitor*>(this)));
}

void TWMonitor::FormEvent(int code) {
  switch (code) {
    case kEventCreate:
      // A hook already in use is left to its holder; this window then gets no lines from it.
      if (!NetTraceHook) NetTraceHook.Install<&TWMonitor::AddTraceLine>(this);
      list_ = std::make_unique<TWinScroll>();
      paused_ = saving_ = lan_only_ = false;
      break;
    case kEventClose:
      NetTraceHook.Remove();
      break;
    default:
      break;
  }
}

void TWMonitor::BpMonitorClearClick() {
  if (!list_) return;
  list_->Clear();
  if (auto* view = dynamic_cast<TMonitorView*>(View())) view->ListChanged();
}

void TWMonitor::AddTraceLine(TNetHost* net, uint8_t direction, TCnxPort* cnx, int circuit,
                             std::string_view text) {
  (void)cnx;
  TNod* node = net != nullptr ? net->HostNode() : nullptr;
  if (node == nullptr) return;
  // The two settings exclude each other: lan_only_ shows LAN networks alone, and without it they
  // are hidden.
  if (node->IsOfClass(NodClassById(kClassIdNetTCPEthernet)) != lan_only_) return;
  // paused_ stops the file too, while the list's own Pause makes AddLine answer false and leaves
  // the saving below running.
  if (!list_ || paused_) return;
  int32_t filter = StrToInt(cv_filter_);
  if (filter != 0 && filter != circuit) return;
  std::string shown = TraceShownLine(node->GetName(), circuit, text);
  auto* view = dynamic_cast<TMonitorView*>(View());
  // Set before AddLine, which may derive the number of lines to keep from it.
  if (view != nullptr) list_->SetHeight(view->ListHeight());
  if (list_->AddLine(direction, shown)) {
    if (view != nullptr) view->ListChanged();
    if (log_lines_ && list_->Count() > 0)
      ShellLog("trace: " + TraceItemText(list_->Item(list_->Count() - 1)));
  }
  if (saving_ && Hard() != nullptr) {
    UpdateClock();
    // Built from shown and not from the list item, so tabs and line ends in the frame are not
    // replaced here.
    Hard()->AppendTextToFile(TraceFileName(), TraceFileLine(direction, NowLocal(), shown));
  }
}

void TWMonitor::ShowWindow() {
  if (View() != nullptr) {
    View()->Show();
  } else if (log_lines_) {
    ShellLog("trace monitor: frames go to this log");
  }
}

std::string TWMonitor::TraceFileName() {
  // The program-file folder is empty in this edition: the file lies in the application folder.
  return kTraceFile;
}

std::unique_ptr<TWMonitor> CreateTraceWindow() {
  auto window = std::make_unique<TWMonitor>();
  window->SetCaption("WMonitor");
  window->SetBounds(0, 0, TWMonitor::kWidth, TWMonitor::kHeight);
  if (auto* backend = dynamic_cast<TShellBackend*>(FormBackend()))
    window->SetView(backend->CreateMonitorView(*window));
  // With no shell backend, or one whose CreateMonitorView gives null, the frames go to the log
  // instead.
  if (window->View() == nullptr) window->SetLogLines(true);
  return window;
}

std::unique_ptr<TMonitorView> TShellBackend::CreateMonitorView(TWMonitor&) {
  return nullptr;
}
