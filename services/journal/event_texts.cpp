/*
 * Turns journal events into message text and maps event kinds to and from one-letter codes. Real
 * events and the preview's sample share one expansion step, so both fill the tags alike. The tag
 * help rows follow the same numbering. Nothing is kept between calls.
 */
#include "services/journal/event_texts.h"

#include <string>

#include "kernel/binding.h"
#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kit/page_buffer.h"

namespace {

// The sample event of the preview.
constexpr int32_t kSampleId = 54728;
constexpr const char* kSampleUrl = "/orvo/RESS/Ress0001";

std::string TenDigits(int32_t id) {
  return PadLeft(std::to_string(id), 10, '0');
}

// args[0] fills ^1 and so on up to args[7] for ^8, so this order must match the help texts. The
// date arrives already formatted.
std::string ExpandEventTags(const TJrnlEvent& event, const std::string& date, std::string_view text) {
  TTemplateArgs args;
  ClearTemplateArgs(args);
  args[0] = TenDigits(event.ID);
  args[1] = date;
  args[2] = event.Site.Str();
  args[3] = event.Caption.Str();
  args[4] = event.State.Str();
  args[5] = EventTypeText(event.Kind);
  args[6] = event.URL.Str();
  args[7] = SiteSettings().Identity;
  return ExpandTemplate(text, args);
}

}  // namespace

std::string FormatEventText(const TJrnlEvent& event, std::string_view text) {
  return ExpandEventTags(event, FormatSecs(event.DateOrg, 2), text);
}

std::string FormatSampleEventText(std::string_view text) {
  TJrnlEvent sample;
  sample.ID = kSampleId;
  sample.Site.Set("Site");
  sample.Caption.Set("Ress0001");
  sample.State.Set("ON");
  sample.Kind = kJrnlApparition;
  sample.URL.Set(kSampleUrl);
  return ExpandEventTags(sample, FormatSecs(NowLocal(), 2), text);
}

void WriteEventTagHelp() {
  THTMLBuffer* page = CurrentPageBuffer;
  if (page == nullptr) return;
  std::string tag = "^1";
  for (uint32_t i = 0; i < 8; ++i) {
    tag[1] = static_cast<char>('1' + i);
    // The help text ids must stay consecutive: i = 7 gives "^8" and text 958137.
    page->WriteLabelNoteRow(GetText(static_cast<int32_t>(kTextTagHelpFirst + i)), tag);
  }
}

std::string EventTypeText(uint8_t kind) {
  switch (kind) {
    case kJrnlPulse:
      return GetText(kTextEventPulse);
    case kJrnlApparition:
      return GetText(kTextEventApparition);
    case kJrnlDisappearance:
      return GetText(kTextEventDisappearance);
    case kJrnlSystem:
      return GetText(kTextSystemEvent);
    default:
      return std::string();
  }
}

char EventTypeChar(const TJrnlEvent& event) {
  static constexpr char kLetters[] = {'?', '.', 'A', 'D', '#'};
  // The table is indexed by kind, so its order follows the kind numbers; the bound is tested
  // before the lookup.
  return event.Kind <= kJrnlSystem ? kLetters[event.Kind] : '?';
}

// Kind 0 does not survive the round trip: EventTypeChar writes "?", which reads back as a pulse.
uint8_t EventTypeFromLetter(char letter) {
  switch (letter) {
    case '#':
      return kJrnlSystem;
    case 'A':
      return kJrnlApparition;
    case 'D':
      return kJrnlDisappearance;
    default:
      return kJrnlPulse;
  }
}

// The caller must know which set the text uses: "." is a pulse in the newer set but a
// disappearance in the older one.
uint8_t EventTypeFromText(std::string_view text, bool newer_set) {
  if (text.empty()) return kJrnlKindNone;
  const char c = text[0];
  if (newer_set) return EventTypeFromLetter(c);
  switch (c) {
    case '!':
    case 'C':
    case 'P':
    case 'c':
      return kJrnlPulse;
    case '+':
    case '-':
    case 'A':
      return kJrnlApparition;
    case '.':
    case '=':
    case 'D':
      return kJrnlDisappearance;
    default:
      return kJrnlSystem;
  }
}

std::string EventSiteLabelPadded(const TJrnlEvent& event) {
  // Control characters go first, otherwise the result could end up shorter than 15.
  return PadRight(RemoveControlChars(event.Site.View()), 15);
}
