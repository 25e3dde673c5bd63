// The menu terminal's value page (7) and its traces pages (9 and 10).
#include <algorithm>

#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/texts.h"
#include "net/visual/visual.h"
#include "resources/points/local_points.h"
#include "resources/resource.h"
#include "services/histories/trace.h"
#include "services/histories/trace_blocks.h"
#include "terminals/text/menu_terminal.h"
#include "terminals/text/texts.h"
#include "tree/sets/node_sets.h"

namespace {

// Bounds the typed value: RenderValue cuts the current value to this length, and key 3 stops
// adding digits once it is reached.
constexpr size_t kVisualEditMax = 255;
constexpr int kVisualSampleFormat = 1;  // dd/mm/yy hh:mm

std::string Spaces(size_t n) {
  return std::string(n, ' ');
}

std::string Gl(std::initializer_list<int> slots) {
  std::string out;
  for (int slot : slots) out += VisualGlyph(slot);
  return out;
}

std::string FormattedRow(int row, std::string_view text) {
  std::string out = VisualCursorCode(row, 1);
  if (row == 1) out += kVisualLineOne;
  out += FormatVisualLine(text);
  return out;
}

// The digit entry one step down ("0" -> "," -> "9" -> "8" ...) or up ("9" -> "," -> "0" -> "1" ...).
std::string StepDigit(const std::string& entry, bool up) {
  // Only the first character counts and an empty entry steps from "0"; a character that is neither
  // a digit nor "," comes back as "0" in both directions.
  const char d = entry.empty() ? '0' : entry[0];
  if (up) {
    if (d == '9') return ",";
    if (d == ',') return "0";
    return std::string(1, d >= '0' && d < '9' ? static_cast<char>(d + 1) : '0');
  }
  if (d == '0') return ",";
  if (d == ',') return "9";
  return std::string(1, d > '0' && d <= '9' ? static_cast<char>(d - 1) : '0');
}

// The items are views into the list, so the caller's string must outlive them. An empty list gives
// no item, but a trailing bar gives an empty last one: "a|b|" yields three items.
std::vector<std::string_view> Items(std::string_view list) {
  std::vector<std::string_view> items;
  size_t start = 0;
  while (!list.empty() && start <= list.size()) {
    size_t end = list.find('|', start);
    if (end == std::string_view::npos) end = list.size();
    items.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return items;
}

// Drops every "#" in the text, not just the leading mark.
std::string WithoutHash(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c != '#') out += c;
  return out;
}

}  // namespace

// The "#" in front of an item marks the current one: "1=Off|#2=On" gives 2. With no marked item
// the result is one past the last, a number for which ChoiceLabel returns an empty label.
int TNodVisualStd::CurrentChoiceIndex(const std::string& list) {
  const std::vector<std::string_view> items = Items(list);
  for (size_t i = 0; i < items.size(); ++i)
    if (!items[i].empty() && items[i][0] == '#') return static_cast<int>(i) + 1;
  return static_cast<int>(items.size()) + 1;
}

// Splits an item at its first "=": for "#2=On" the value is "2" and the label "On". An item
// without "=" is all value and has an empty label. When n is out of range, *value is left as the
// caller set it.
std::string TNodVisualStd::ChoiceLabel(const std::string& list, int n, std::string* value) {
  const std::vector<std::string_view> items = Items(list);
  if (n < 1 || static_cast<size_t>(n) > items.size()) return {};
  const std::string_view item = items[static_cast<size_t>(n) - 1];
  const size_t eq = item.find('=');
  if (value != nullptr) *value = WithoutHash(item.substr(0, eq));
  return eq == std::string_view::npos ? std::string() : WithoutHash(item.substr(eq + 1));
}

// ---------------------------------------------------------------------------------------------------------
// Page 7: the value of a resource

void TNodVisualStd::RenderValue(TVisualStdSession& s, std::string& out) {
  TNodRess* r = s.CurrentResource;
  const std::vector<TNodRess*> list = ResourcesOf(s.CurrentSet);
  // The session holds a bare pointer, so it is only compared with the set's present list before
  // its first use; a resource that is no longer listed draws nothing.
  if (r == nullptr || std::find(list.begin(), list.end(), r) == list.end()) return;
  std::string text;
  uint8_t kind = 0;
  r->GetValueText(text, 255, kind);
  out += FormattedRow(1, r->GetLabel());
  if (s.DigitEntry.empty()) s.DigitEntry = "0";
  if (kind == 1) {
    // For a choice, edit_value_ holds the item number as text, not the value to write. Empty or
    // "0" means nothing picked yet, so the page opens on the marked item.
    if (edit_value_.empty() || edit_value_ == "0") edit_value_ = IntToStr(CurrentChoiceIndex(text));
    out += FormattedRow(2, GetText(kTextVisualNew) + " " + GetText(kTextVisualValue) + ":");
    out += FormattedRow(3, ChoiceLabel(text, StrToInt(edit_value_), nullptr));
    out += VisualCursorCode(4, 1) + Spaces(2) + Gl({1}) + Spaces(4) + Gl({2}) + Spaces(3) + Gl({3, 4}) +
           Spaces(3) + Gl({3, 5});
    return;
  }
  // A resource of another kind keeps its label on row 1 and gets no editor.
  if (kind != 2) return;
  const bool basic = dynamic_cast<TNodRessBasicAnalog_*>(r) != nullptr;
  if (basic) {
    const bool forced = !text.empty() && text[0] == '#';
    // The leading "#" tells forced from automatic and is not part of the figure: "#12.5" shows as
    // forced with the value 12.5.
    if (forced) text.erase(0, 1);
    out += FormattedRow(2, forced ? GetText(kTextVisualMode) + ":" + GetText(kTextVisualForced)
                                  : GetText(kTextVisualMode) + " : " + GetText(kTextVisualAutomatic));
    // Loaded only while empty, so that a redraw does not overwrite what is being typed. Digits are
    // then added to the end of the current value: "12" followed by "5" becomes "125".
    if (edit_value_.empty()) edit_value_ = CutText(text, kVisualEditMax);
    out += FormattedRow(3, GetText(kTextVisualValue) + ":" + edit_value_);
  } else {
    out += FormattedRow(3, GetText(kTextVisualNew) + " " + GetText(kTextVisualValue) + ":" + edit_value_);
  }
  // The soft keys follow line 3 without a cursor code.
  if (edit_mode_ == 1) {
    out += Spaces(2) + "-" + Spaces(2) + s.DigitEntry + Spaces(2) + "+" + Spaces(3) + Gl({2}) + Spaces(3) +
           "...";
  } else if (edit_mode_ == 2) {
    out += basic ? "Manu" + Spaces(2) + "Auto" + Spaces(1) + "RAZ" + Spaces(2) + "..."
                 : Spaces(2) + Gl({3, 4}) + Spaces(2) + Gl({3, 5}) + Spaces(8) + "...";
  } else if (basic) {
    out += Spaces(1) + Gl({3, 5}) + Spaces(3) + "...";
  }
}

void TNodVisualStd::LeaveValue(TSocketVisual& link, TVisualStdSession& s) {
  s.DigitEntry = "0";
  // Emptying the value makes the next RenderValue start from the resource shown then, not from
  // this entry.
  edit_value_.clear();
  s.Page = kVisualPageResources;
  link.RequestRedraw(false);
}

void TNodVisualStd::KeyValue(TSocketVisual& link, TVisualStdSession& s, uint8_t digit) {
  TNodRess* r = s.CurrentResource;
  const std::vector<TNodRess*> list = ResourcesOf(s.CurrentSet);
  // The check is repeated for keys because KeyChoiceValue and KeyAnalogValue dereference
  // CurrentResource without testing it.
  if (r == nullptr || std::find(list.begin(), list.end(), r) == list.end()) return;
  std::string text;
  uint8_t kind = 0;
  r->GetValueText(text, 255, kind);
  if (kind == 1) return KeyChoiceValue(link, s, digit);
  if (kind == 2) return KeyAnalogValue(link, s, digit, dynamic_cast<TNodRessBasicAnalog_*>(r) != nullptr);
}

void TNodVisualStd::KeyAnalogValue(TSocketVisual& link, TVisualStdSession& s, uint8_t digit, bool basic) {
  TNodRess& r = *s.CurrentResource;
  // Gives up the entry: nothing is written to the resource, and the mode goes back to 1 so that
  // the next edit starts with the digits.
  const auto back_to_list = [&] {
    s.DigitEntry = "0";
    edit_value_.clear();
    edit_mode_ = 1;
    s.Page = kVisualPageResources;
    link.RequestRedraw(true);
  };
  if (edit_mode_ == 1) {
    if (digit == 1 || digit == 2) {
      s.DigitEntry = StepDigit(s.DigitEntry, digit == 2);
      link.RequestRedraw(true);
    } else if (digit == 3) {
      // The digit entry is kept after it is added, so pressing the key twice on "5" adds "55".
      if (edit_value_.size() < kVisualEditMax) edit_value_ += s.DigitEntry;
      link.RequestRedraw(true);
    } else if (digit == 4) {
      edit_mode_ = 2;
      link.RequestRedraw(basic);
    }
    return;
  }
  if (edit_mode_ == 2) {
    if (digit == 1) {
      // The "#" put in front is the same mark RenderValue reads as forced; key 2 below writes the
      // text without it for the automatic mode.
      r.SetValueFromText(basic ? "#" + edit_value_ : edit_value_);
      return LeaveValue(link, s);
    }
    if (digit == 2 && basic) {
      r.SetValueFromText(edit_value_);
      return LeaveValue(link, s);
    }
    // Only a resource that is not a basic analog gets here, since the basic case has returned just
    // above.
    if (digit == 2) return back_to_list();
    if (digit == 3 && basic) {
      // Must be "0" and not empty: RenderValue would refill an empty value from the resource and
      // undo the reset.
      edit_value_ = "0";
      link.RequestRedraw(true);
    } else if (digit == 4) {
      // The modes go round 1, 2, 3, 1 for a basic analog and 1, 2, 1 for the others.
      edit_mode_ = basic ? 3 : 1;
      link.RequestRedraw(false);
    }
    return;
  }
  if (!basic) return;
  if (digit == 1) return back_to_list();
  if (digit == 2) {
    edit_mode_ = 1;
    link.RequestRedraw(false);
  }
}

void TNodVisualStd::KeyChoiceValue(TSocketVisual& link, TVisualStdSession& s, uint8_t digit) {
  std::string text;
  uint8_t kind = 0;
  s.CurrentResource->GetValueText(text, 255, kind);
  const int at = StrToInt(edit_value_);
  switch (digit) {
    case 1:
    case 2: {
      const int n = digit == 1 ? at + 1 : at - 1;
      // An empty label stands for the end of the list. With three items, key 1 on item 3 tries 4
      // and lands on 1; key 2 on item 1 tries 0 and stays on 1, so stepping back does not wrap to
      // the last item.
      edit_value_ = IntToStr(!ChoiceLabel(text, n, nullptr).empty() ? n : 1);
      return link.RequestRedraw(true);
    }
    case 3: {
      std::string value;
      // The label is ignored here; what gets written is the part before "=", such as "2" for
      // "#2=On".
      ChoiceLabel(text, at, &value);
      s.CurrentResource->SetValueFromText(value);
      return LeaveValue(link, s);
    }
    case 4:
      return LeaveValue(link, s);
    default:
      return;
  }
}

// ---------------------------------------------------------------------------------------------------------
// Pages 9 and 10: the traces

void TNodVisualStd::RenderTraces(std::string& out) const {
  const TNodFnctTrace* trace = CurrentTrace();
  out += FormattedRow(1, GetText(kTextVisualTraces));
  out += FormattedRow(2, trace != nullptr ? trace->GetLabel() : std::string());
  out += FormattedRow(3, "");
  out += VisualCursorCode(4, 1) + Spaces(2) + Gl({1}) + Spaces(4) + Gl({2}) + Spaces(3) + Gl({3, 4}) +
         Spaces(3) + Gl({3, 5});
}

void TNodVisualStd::KeyTraces(TSocketVisual& link, TVisualStdSession& s, uint8_t digit) {
  switch (digit) {
    case 1:
    case 2:
      SelectTrace(digit == 1);
      break;
    case 3:
      // The sample has to be read on the way in, because RenderSamples is const and draws only
      // what the last read left in the members.
      ReadFirstSample();
      s.Page = kVisualPageSamples;
      break;
    case 4:
      s.Page = kVisualPageHome;
      break;
    default:
      return;
  }
  link.RequestRedraw(false);
}

void TNodVisualStd::ReadFirstSample() {
  // Cleared first so that every early return below leaves "no sample": RenderSamples then shows
  // only the title and the soft keys, and StepSample does nothing.
  sample_read_ = false;
  TNodFnctTrace* block = CurrentTrace();
  TTrace* trace = block != nullptr ? block->Trace() : nullptr;
  // The window holds the records after its start: it starts a second before the oldest one.
  if (trace == nullptr || !trace->SelectTimeWindow(trace->OldestSampleTime() - 1, trace->LastSampleTime(),
                                                   kTraceForward, kTraceWindowInside))
    return;
  if (trace->IsDigital()) {
    TTraceDigitalRecord d;
    sample_read_ = trace->ReadDigitalSample(d);
    last_sample_time_ = d.Time;
    last_digital_ = d.Value != 0;
  } else {
    TTraceAnalogRecord a;
    sample_read_ = trace->ReadAnalogSample(a);
    last_sample_time_ = a.Time;
    last_analog_ = a.Value;
    // This read brings no percentage, so one left by an earlier step must not be shown with the
    // first sample.
    last_percentage_ = 0;
  }
}

// Searches from the time of the sample on screen, so ReadFirstSample must have succeeded before.
// When the search finds nothing, the members are left alone and the display stays on the same
// sample.
void TNodVisualStd::StepSample(bool newer) {
  TNodFnctTrace* block = CurrentTrace();
  TTrace* trace = block != nullptr ? block->Trace() : nullptr;
  if (trace == nullptr || !sample_read_) return;
  if (trace->IsDigital()) {
    TTraceDigitalRecord d;
    if (!trace->FindDigitalSampleAt(d, last_sample_time_, !newer)) return;
    last_sample_time_ = d.Time;
    last_digital_ = d.Value != 0;
  } else {
    TTraceAnalogRecord a;
    double percentage = 0;
    if (!trace->FindAnalogSampleAt(a, percentage, last_sample_time_, !newer)) return;
    last_sample_time_ = a.Time;
    last_analog_ = a.Value;
    last_percentage_ = percentage;
  }
}

void TNodVisualStd::RenderSamples(std::string& out) const {
  const TNodFnctTrace* block = CurrentTrace();
  out += FormattedRow(1, block != nullptr ? block->GetLabel() : std::string());
  const TTrace* trace = block != nullptr ? block->Trace() : nullptr;
  if (trace != nullptr && sample_read_) {
    // Only the display is converted to local time; last_sample_time_ stays in UTC because
    // StepSample searches the trace with it.
    out += FormattedRow(2, FormatSecs(UtcToLocal(last_sample_time_), kVisualSampleFormat));
    if (trace->IsDigital()) {
      out += FormattedRow(3, last_digital_ ? "True" : "False");
    } else {
      const std::string figure = FloatToTextSep(last_percentage_, 2, '.', false);
      // The "+" is added only above zero; a negative figure brings its own sign and zero has none.
      out += FormattedRow(3, FloatToTextSep(last_analog_, 4, '.', false) +
                                 (last_percentage_ > 0 ? " (+" : " (") + figure + "%)");
    }
  }
  out += VisualCursorCode(4, 1) + Spaces(2) + Gl({1}) + Spaces(4) + Gl({2}) + Spaces(3) + "1er" + Spaces(3) +
         Gl({3, 5});
}

void TNodVisualStd::KeySamples(TSocketVisual& link, TVisualStdSession& s, uint8_t digit) {
  switch (digit) {
    case 1:
    case 2:
      StepSample(digit == 1);
      break;
    case 3:
      ReadFirstSample();
      break;
    case 4:
      // Leaves straight for the home page, not for the trace choice this page was opened from.
      s.Page = kVisualPageHome;
      break;
    default:
      return;
  }
  link.RequestRedraw(false);
}
