/*
 * Runs a four-row menu terminal as a small state machine, where each session's Page selects both
 * the method that draws and the method that takes the keys. Keys change the session and request a
 * redraw; Render then builds the whole output string, and Tick adds the buzzer, the periodic
 * refresh and the return home after idle time. Access rests on the code kept in the session, which
 * AccessLevel compares with the two configured codes whenever a page or key asks. The selected
 * trace and the value being edited belong to the screen object and not to the session. The
 * settings are child properties of the screen, edited in a table that is written into a page of
 * the terminal module.
 */
#include "terminals/text/menu_terminal.h"

#include <algorithm>

#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kernel/timers.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "net/visual/texts.h"
#include "net/visual/visual.h"
#include "nodes/journal_event.h"
#include "nodes/properties.h"
#include "nodes/values.h"
#include "terminals/text/texts.h"
#include "tree/attributes/attribute_folders.h"
#include "tree/attributes/attribute_pages.h"
#include "tree/attributes/attributes.h"

ORVO_NOD_CLASS_DEFINE(TNodVisualStd, TNodScreen,
                      NodInfo(kKindBoolean, kClassIdVisualStd, kPicVisualScreen, kTextVisualStdClass));

namespace {

constexpr uint16_t kVisualBuzzerMs = 2000;
// The shorter interval applies to a new session and after Tick has requested a refresh; each
// Render then sets the 60 seconds. If no Render follows the request, Tick asks again after 10.
constexpr int32_t kVisualFirstRefreshSecs = 10;
constexpr int32_t kVisualRefreshSecs = 60;
// Leaves one column for the ">" before the menu item and for the blank after the title.
constexpr size_t kVisualHomeLabelWidth = 19;
// The child of the terminal module that asks for the buzzer.
constexpr int32_t kVisualModuleBeep = 45;

// The glyph images: set A (home and most pages) and set B (journal pages 1 and 2).
constexpr TVisualGlyph kGlyphSetA[kVisualGlyphSlots] = {
    {0x00, 0x00, 0x04, 0x0E, 0x1F, 0x0E, 0x04, 0x00}, {0x00, 0x1F, 0x1F, 0x0E, 0x0E, 0x04, 0x04, 0x00},
    {0x00, 0x04, 0x04, 0x0E, 0x0E, 0x1F, 0x1F, 0x00}, {0x00, 0x04, 0x0C, 0x1F, 0x0C, 0x04, 0x00, 0x00},
    {0x00, 0x02, 0x02, 0x1C, 0x00, 0x00, 0x00, 0x00}, {0x00, 0x00, 0x00, 0x1C, 0x02, 0x02, 0x02, 0x1C},
    {0x00, 0x01, 0x02, 0x04, 0x08, 0x11, 0x1A, 0x1C}, {0x10, 0x08, 0x04, 0x08, 0x10, 0x00, 0x00, 0x00},
};
// The two sets number their images differently, so a key row must use the numbers of the set
// loaded for its page. The image in slot 3 of set A, for example, is in slot 6 of set B, which is
// why the return key is {3, 5} on some pages and {6, 7} on others.
constexpr TVisualGlyph kGlyphSetB[kVisualGlyphSlots] = {
    {0x00, 0x00, 0x00, 0x03, 0x0C, 0x03, 0x00, 0x00}, {0x00, 0x06, 0x1A, 0x02, 0x02, 0x02, 0x1A, 0x06},
    {0x00, 0x0C, 0x0B, 0x08, 0x08, 0x08, 0x0B, 0x0C}, {0x00, 0x00, 0x00, 0x18, 0x06, 0x18, 0x00, 0x00},
    {0x00, 0x01, 0x02, 0x04, 0x08, 0x11, 0x1A, 0x1C}, {0x10, 0x08, 0x04, 0x08, 0x10, 0x00, 0x00, 0x00},
    {0x00, 0x04, 0x0C, 0x1F, 0x0C, 0x04, 0x00, 0x00}, {0x00, 0x00, 0x00, 0x1C, 0x02, 0x02, 0x02, 0x1C},
};

// The menu's items: "1=Journal|2=Zones" -> their labels in order.
std::vector<std::string> MenuLabels(const std::string& menu) {
  std::vector<std::string> labels;
  size_t start = 0;
  while (start < menu.size()) {
    // The last item has no bar after it and ends with the string. In "1=Journal|2=Zones" the first
    // item ends at position 9, the next starts at 10 and ends at 17.
    size_t end = menu.find('|', start);
    if (end == std::string::npos) end = menu.size();
    const std::string_view item(menu.data() + start, end - start);
    const size_t eq = item.find('=');
    // Only the text after "=" is kept, since sessions refer to an item by its place in the list.
    // An item without "=" is kept whole.
    labels.emplace_back(eq == std::string_view::npos ? item : item.substr(eq + 1));
    start = end + 1;
  }
  return labels;
}

std::string Blanks(size_t n) {
  return std::string(n, ' ');
}

}  // namespace

// An empty code passes, because all_of holds for an empty range. SetChildValue therefore lets an
// empty value through to be stored, and the code then counts as not set.
bool IsTypableCode(std::string_view code) {
  if (code.size() > kVisualCodeMax) return false;
  return std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Starts at the parent and climbs, so the module need not be the direct parent. The class is
// tested by name, which keeps this layer free of the module's header. Null means that the screen
// stands outside a terminal module, and callers must allow for it.
TNod* VisualModuleOf(const TNod& screen) {
  for (TNod* p = screen.Parent(); p != nullptr; p = p->Parent())
    if (NodClassInheritsNamed(&p->Class(), kVisualModuleClass)) return p;
  return nullptr;
}

// ---------------------------------------------------------------------------------------------------------
// Settings

void TNodVisualStd::HandleStage(uint8_t stage) {
  TNodScreen::HandleStage(stage);
  // The children are declared at the create stage only, after the base class has handled it.
  if (stage != kNodStageCreate) return;
  DeclareProperty(kVisualDelay, ClassTNodPropVirtualShort, kNodDeclared, 0);
  if (auto* group = dynamic_cast<TNodPropAttribSetGroupe*>(
          DeclareProperty(kVisualGroup, ClassTNodPropAttribSetGroupe, kNodDeclared, 0)))
    group->SelectAll();
  // The loop needs the eight flag ids to be consecutive, with the four enable flags before the
  // four protection flags. WriteSettingsTable counts on the same order.
  for (int32_t id = kVisualJrnlEnabled; id <= kVisualTraceCodeProtect; ++id)
    DeclareProperty(id, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
  DeclareProperty(kVisualCodeCons, ClassTNodPropVirtualString, kNodDeclared, 0);
  DeclareProperty(kVisualCodeComm, ClassTNodPropVirtualString, kNodDeclared, 0);
}

std::string TNodVisualStd::GetChildName(int32_t id) const {
  switch (id) {
    case kVisualDelay:
      return "Delay";
    case kVisualGroup:
      return "Group";
    case kVisualJrnlEnabled:
      return "JrnlEnabled";
    case kVisualZoneEnabled:
      return "ZoneEnabled";
    case kVisualEtatEnabled:
      return "EtatEnabled";
    case kVisualTraceEnabled:
      return "TraceEnabled";
    case kVisualJrnlCodeProtect:
      return "JrnlCodeProtect";
    case kVisualZoneCodeProtect:
      return "ZoneCodeProtect";
    case kVisualEtatCodeProtect:
      return "EtatCodeProtect";
    case kVisualTraceCodeProtect:
      return "TraceCodeProtect";
    case kVisualCodeCons:
      return "CodeCons";
    case kVisualCodeComm:
      return "CodeComm";
    default:
      return TNodScreen::GetChildName(id);
  }
}

// Gives reading and writing one shared map from child id to flag. Null means that the id is no
// flag, and the caller goes on to its other cases.
bool* TNodVisualStd::FlagOf(int32_t id) {
  switch (id) {
    case kVisualJrnlEnabled:
      return &flags_.JrnlEnabled;
    case kVisualZoneEnabled:
      return &flags_.ZoneEnabled;
    case kVisualEtatEnabled:
      return &flags_.EtatEnabled;
    case kVisualTraceEnabled:
      return &flags_.TraceEnabled;
    case kVisualJrnlCodeProtect:
      return &flags_.JrnlProtect;
    case kVisualZoneCodeProtect:
      return &flags_.ZoneProtect;
    case kVisualEtatCodeProtect:
      return &flags_.EtatProtect;
    case kVisualTraceCodeProtect:
      return &flags_.TraceProtect;
    default:
      return nullptr;
  }
}

bool TNodVisualStd::GetChildValue(int32_t id, TZODValue& value) {
  if (bool* flag = FlagOf(id)) {
    ValueFromBool(value, *flag);
    return true;
  }
  switch (id) {
    case kVisualDelay:
      ValueFromShort(value, static_cast<int16_t>(delay_));
      return true;
    case kVisualCodeCons:
      ValueFromStr(value, code_cons_);
      return true;
    case kVisualCodeComm:
      ValueFromStr(value, code_comm_);
      return true;
    default:
      return TNodScreen::GetChildValue(id, value);
  }
}

bool TNodVisualStd::SetChildValue(int32_t id, const TZODValue& value) {
  if (bool* flag = FlagOf(id)) {
    StoreChildBoolean(*this, id, value, *flag);
    return true;
  }
  switch (id) {
    case kVisualDelay: {
      // The store call works on a 16-bit variable, so the delay passes through a local copy. The
      // limits keep it from going negative, and 0 switches the return to the home page off.
      int16_t delay = static_cast<int16_t>(delay_);
      StoreChildShortClamped(*this, id, value, delay, 0, INT16_MAX);
      delay_ = delay;
      return true;
    }
    case kVisualCodeCons:
    case kVisualCodeComm: {
      // A code a terminal cannot type (not digits, longer than 15) is refused.
      std::string code = ValueAsStr(value);
      // True reports the id as handled, so a refused code leaves the old one in place and the base
      // class is not asked.
      if (!IsTypableCode(code)) return true;
      StoreChildString(*this, id, value, id == kVisualCodeCons ? code_cons_ : code_comm_, kVisualCodeMax);
      return true;
    }
    default:
      return TNodScreen::SetChildValue(id, value);
  }
}

// Numbers only the enabled items, without gaps: with the journal and the state lists on, the lists
// get number 2. The format is the one that MenuLabels takes apart.
std::string TNodVisualStd::BuildMenu() const {
  const struct {
    bool On;
    uint32_t Text;
  } entries[] = {{flags_.JrnlEnabled, kTextVisualJournal},
                 {flags_.ZoneEnabled, kTextVisualZones},
                 {flags_.EtatEnabled, kTextVisualEtats},
                 {flags_.TraceEnabled, kTextVisualTraces}};
  std::string menu;
  int n = 0;
  for (const auto& e : entries) {
    if (!e.On) continue;
    if (n > 0) menu += '|';
    menu += IntToStr(++n) + "=" + GetText(e.Text);
  }
  return CutText(menu, 255);
}

// The command code is tested first, so it wins if both codes are equal. With "12" to consult and
// "34" to command, an empty entry gives no access, "12" consult and "34" command. If only the
// command code is set, everyone may consult without typing; if neither is set, everyone has the
// command level.
uint8_t TNodVisualStd::AccessLevel(const TVisualStdSession& s) const {
  const bool cons = !code_cons_.empty();
  const bool comm = !code_comm_.empty();
  if (comm && s.EnteredCode == code_comm_) return kVisualLevelCommand;
  if (!cons && !comm) return kVisualLevelCommand;
  if (!cons) return kVisualLevelConsult;
  return s.EnteredCode == code_cons_ ? kVisualLevelConsult : kVisualLevelNone;
}

bool TNodVisualStd::CodeMatches(const std::string& code) const {
  // An empty code never matches: a code that is not set cannot be typed.
  if (code.empty()) return false;
  // Either code will do here. Which level it brings is left to AccessLevel, which reads the same
  // entry again from the session.
  return code == code_cons_ || code == code_comm_;
}

// ---------------------------------------------------------------------------------------------------------
// Sessions

bool TNodVisualStd::OpenSession(TSocketVisual&, std::unique_ptr<TScreenSession>& session) {
  auto s = std::make_unique<TVisualStdSession>();
  s->Menu = BuildMenu();
  // View counts menu items from 1, and 0 stands for an empty menu.
  s->View = s->Menu.empty() ? 0 : 1;
  // A delay of 0 leaves the idle timer alone; Tick tests the delay before it looks at the timer.
  if (delay_ != 0) SecTimerArm(s->IdleDeadline, delay_);
  SecTimerArm(s->RefreshDeadline, kVisualFirstRefreshSecs);
  MsTimerArm(s->BuzzerTimer, kVisualBuzzerMs);
  // The current trace is shared by the whole screen, so opening a session also moves it on for a
  // session already open.
  SelectTrace(true);
  session = std::move(s);
  return true;
}

std::string TNodVisualStd::Line(int row, std::string_view text) {
  std::string out = VisualCursorCode(row, 1);
  if (row == 1) out += kVisualLineOne;
  out += FormatVisualLine(text);
  return out;
}

std::string TNodVisualStd::RawLine(int row, std::string_view text) {
  return VisualCursorCode(row, 1) + std::string(text);
}

// The string begins with the clear code, so sending the glyphs also wipes the display. A partial
// redraw leaves them out and writes over the old text, which makes it unfit where a raw row gets
// shorter.
std::string TNodVisualStd::GlyphSet(bool set_b) {
  std::string out(1, kVisualClear);
  for (int slot = 0; slot < kVisualGlyphSlots; ++slot)
    out += VisualGlyphDefinition(slot, set_b ? kGlyphSetB[slot] : kGlyphSetA[slot]);
  return out;
}

std::string TNodVisualStd::Glyphs(std::initializer_list<int> slots) {
  std::string out;
  for (int slot : slots) out += VisualGlyph(slot);
  return out;
}

void TNodVisualStd::Render(TSocketVisual& link, TScreenSession& session, std::string& out, bool partial) {
  auto& s = static_cast<TVisualStdSession&>(session);
  out.clear();
  const bool set_b = s.Page == kVisualPageJournalChoice || s.Page == kVisualPageJournalEvent;
  // The period page loads its glyphs at every redraw, because KeyJournalChoice reaches it with a
  // partial redraw from a page that uses set B. Other pages rely on a full redraw whenever the set
  // changes.
  if (s.Page == kVisualPageJournalPeriod || !partial)
    out += GlyphSet(set_b && s.Page != kVisualPageJournalPeriod);
  // Armed at each redraw, whatever caused it, so a terminal in use is not refreshed more often
  // than needed.
  SecTimerArm(s.RefreshDeadline, kVisualRefreshSecs);
  switch (s.Page) {
    case kVisualPageHome:
      RenderHome(s, out);
      break;
    case kVisualPageJournalChoice:
      RenderJournalChoice(s, out);
      break;
    case kVisualPageJournalEvent:
      RenderJournalEvent(s, out);
      break;
    case kVisualPageJournalPeriod:
      RenderJournalPeriod(s, out);
      break;
    case kVisualPageZones:
      RenderZones(s, out);
      break;
    case kVisualPageSets:
      RenderSets(s, out);
      break;
    case kVisualPageResources:
      RenderResources(link, s, out);
      break;
    case kVisualPageValue:
      RenderValue(s, out);
      break;
    case kVisualPageCode:
      RenderCode(s, out);
      break;
    case kVisualPageTraces:
      RenderTraces(out);
      break;
    case kVisualPageSamples:
      RenderSamples(out);
      break;
    default:
      break;
  }
}

void TNodVisualStd::RenderHome(TVisualStdSession& s, std::string& out) const {
  const TNod* module = Parent();
  out += Line(
      1, FitVisualText(module != nullptr ? module->GetLabel() : std::string(), kVisualHomeLabelWidth) + " ");
  const std::vector<std::string> labels = MenuLabels(s.Menu);
  std::string item;
  // The view is checked against the list because it can be 0 for an empty menu; the row then shows
  // no item.
  if (s.View >= 1 && static_cast<size_t>(s.View) <= labels.size())
    item = labels[static_cast<size_t>(s.View) - 1];
  out += RawLine(2, ">" + (labels.empty() ? std::string() : FitVisualText(item, kVisualHomeLabelWidth)));
  out += Line(3, "");
  std::string keys =
      Blanks(2) + Glyphs({1}) + Blanks(4) + Glyphs({2}) + Blanks(3) + Glyphs({3, 4}) + Blanks(3);
  // The Q appears only while a typed code gives access, and tells the user that key 4 will drop
  // it.
  if (!s.EnteredCode.empty() && AccessLevel(s) != kVisualLevelNone) keys += "Q";
  out += RawLine(4, keys);
}

void TNodVisualStd::RenderCode(TVisualStdSession& s, std::string& out) const {
  out += Line(1, FormatSecs(NowLocal(), 6));
  // Shows one star for each digit and not the code. The raw row is not padded, which works because
  // the code only grows while this page is open, and leaving the page requests a full redraw.
  out += RawLine(2, GetText(kTextVisualCode) + ":" + std::string(s.EnteredCode.size(), '*'));
  out += Line(3, "");
  out += RawLine(4, Blanks(2) + "-" + Blanks(2) + s.DigitEntry + Blanks(2) + "+" + Blanks(3) + Glyphs({2}) +
                        Blanks(3) + Glyphs({3}));
}

// ---------------------------------------------------------------------------------------------------------
// Keys and time

void TNodVisualStd::StopBeep(TSocketVisual& link) {
  // The off code is sent at once, since Tick could take up to two seconds to send it. The screen's
  // own flag and the module's pin are then both cleared, so neither keeps asking for the buzzer.
  if (!BeepWanted()) return;
  link.SendText(kVisualBuzzerOff);
  SetBeepWanted(false);
  if (TNod* module = VisualModuleOf(*this)) SetChildBoolean(*module, kVisualModuleBeep, false);
}

void TNodVisualStd::Refuse(TSocketVisual& link) {
  link.SendText(kVisualErrorBeep);
}

void TNodVisualStd::HandleKey(TSocketVisual& link, TScreenSession& session, bool, uint8_t digit) {
  auto& s = static_cast<TVisualStdSession&>(session);
  // The key that silences the buzzer is not swallowed; it still acts on the page shown.
  StopBeep(link);
  if (delay_ != 0) SecTimerArm(s.IdleDeadline, delay_);
  switch (s.Page) {
    case kVisualPageHome:
      return KeyHome(link, s, digit);
    case kVisualPageJournalChoice:
      return KeyJournalChoice(link, s, digit);
    case kVisualPageJournalEvent:
      return KeyJournalEvent(link, s, digit);
    case kVisualPageJournalPeriod:
      return KeyJournalPeriod(link, s, digit);
    case kVisualPageZones:
      return KeyZones(link, s, digit);
    case kVisualPageSets:
      return KeySets(link, s, digit);
    case kVisualPageResources:
      return KeyResources(link, s, digit);
    case kVisualPageValue:
      return KeyValue(link, s, digit);
    case kVisualPageCode:
      return KeyCode(link, s, digit);
    case kVisualPageTraces:
      return KeyTraces(link, s, digit);
    case kVisualPageSamples:
      return KeySamples(link, s, digit);
    default:
      return;
  }
}

void TNodVisualStd::KeyHome(TSocketVisual& link, TVisualStdSession& s, uint8_t digit) {
  const int count = static_cast<int>(MenuLabels(s.Menu).size());
  switch (digit) {
    case 1:
      // Moves round the menu: with three items, 3 is followed by 1. With an empty menu the view
      // stays 0, and key 2 gives the same result because count is 0.
      s.View = s.View >= count ? (count > 0 ? 1 : 0) : s.View + 1;
      link.RequestRedraw(true);
      return;
    case 2:
      s.View = s.View > 1 ? s.View - 1 : count;
      link.RequestRedraw(true);
      return;
    case 3:
      OpenItem(link, s);
      // Reset only after OpenItem has read the view to find the item. The journal event page uses
      // the same field, where 2 would open it in its label view.
      s.View = 1;
      link.RequestRedraw(false);
      return;
    case 4:
      if (CodeMatches(s.EnteredCode)) {
        s.EnteredCode.clear();
        // Has to be a full redraw: the key row is written raw, so a partial one would leave the Q
        // on the display.
        link.RequestRedraw(false);
      }
      return;
    default:
      s.Page = kVisualPageHome;
      return;
  }
}

// A protected page needs some level, and consult is enough; the page itself checks for command
// where it changes something. If protection is on but no code is set, AccessLevel gives command
// and the page opens directly. Otherwise the target is kept in ReturnPage for KeyCode.
void TNodVisualStd::Guard(TVisualStdSession& s, uint8_t page, bool protect) {
  if (!protect || AccessLevel(s) != kVisualLevelNone) {
    s.Page = page;
    return;
  }
  s.Page = kVisualPageCode;
  s.ReturnPage = page;
  s.DigitEntry = "0";
}

void TNodVisualStd::OpenItem(TSocketVisual&, TVisualStdSession& s) {
  const std::vector<std::string> labels = MenuLabels(s.Menu);
  if (s.View < 1 || static_cast<size_t>(s.View) > labels.size()) return;
  // The item is recognised by its text and not by its number, because the numbers shift with the
  // enabled flags: number 2 can be the zones or the state lists.
  const std::string& label = labels[static_cast<size_t>(s.View) - 1];
  if (label == GetText(kTextVisualJournal)) {
    // Without a running journal the page stays at home, as the journal pages would have nothing to
    // read.
    if (RunningJournal() != nullptr) Guard(s, kVisualPageJournalChoice, flags_.JrnlProtect);
  } else if (label == GetText(kTextVisualZones)) {
    Guard(s, kVisualPageZones, flags_.ZoneProtect);
  } else if (label == GetText(kTextVisualEtats)) {
    Guard(s, kVisualPageSets, flags_.EtatProtect);
  } else if (label == GetText(kTextVisualTraces)) {
    Guard(s, kVisualPageTraces, flags_.TraceProtect);
  }
}

void TNodVisualStd::KeyCode(TSocketVisual& link, TVisualStdSession& s, uint8_t digit) {
  char d = s.DigitEntry.empty() ? '0' : s.DigitEntry[0];
  // Any entry that is not a digit counts as 0, so the steps below start from a valid character.
  // They wrap both ways, 0 down to 9 and 9 up to 0.
  if (d < '0' || d > '9') d = '0';
  switch (digit) {
    case 1:
      s.DigitEntry = std::string(1, d == '0' ? '9' : static_cast<char>(d - 1));
      link.RequestRedraw(true);
      return;
    case 2:
      s.DigitEntry = std::string(1, d == '9' ? '0' : static_cast<char>(d + 1));
      link.RequestRedraw(true);
      return;
    case 3:
      // Digits beyond the maximum length are dropped without a beep. The dialled digit stays as it
      // is, so pressing the key twice enters it twice.
      if (s.EnteredCode.size() < kVisualCodeMax) s.EnteredCode += d;
      link.RequestRedraw(true);
      return;
    case 4: {
      // Each terminal's link is its own client for the back-off.
      const TNod* cnx = link.ConnectionNode();
      // Links without a connection node share client 0, and so share one back-off.
      const uint32_t client = cnx != nullptr ? static_cast<uint32_t>(cnx->Serial()) : 0;
      const int64_t now_ms = ReadMonotonicMsNow();
      // While the wait runs, a correct code is refused as well, and the attempt is not counted as
      // a new failure. Confirming an empty entry outside the wait does count, because CodeMatches
      // rejects it.
      const bool may_try = backoff_.WaitMs(client, now_ms) == 0;
      if (may_try && CodeMatches(s.EnteredCode)) {
        backoff_.Succeeded(client);
        // The entered code stays in the session on success, because AccessLevel derives the level
        // from it at each later check.
        s.Page = s.ReturnPage;
      } else {
        if (may_try) backoff_.Failed(client, now_ms);
        Refuse(link);
        s.Page = kVisualPageHome;
        // Wiping the entry makes the next attempt start empty, and it also ends the access that an
        // earlier code in this session gave.
        s.EnteredCode.clear();
      }
      s.DigitEntry = "0";
      link.RequestRedraw(false);
      return;
    }
    default:
      return;
  }
}

void TNodVisualStd::Tick(TSocketVisual& link, TScreenSession& session) {
  auto& s = static_cast<TVisualStdSession&>(session);
  if (MsTimerRemaining(s.BuzzerTimer) == 0) {
    // The wanted state is repeated every two seconds, on or off, so a change made elsewhere
    // reaches the terminal within that time.
    link.SendText(BeepWanted() ? kVisualBuzzerOn : kVisualBuzzerOff);
    MsTimerArm(s.BuzzerTimer, kVisualBuzzerMs);
  }
  if (SecTimerExpired(s.RefreshDeadline)) {
    SecTimerArm(s.RefreshDeadline, kVisualFirstRefreshSecs);
    // The trace may have been removed from the tree since the last refresh; a new one is chosen
    // before the page is drawn again.
    if (CurrentTrace() == nullptr) SelectTrace(true);
    link.RequestRedraw(s.Page == kVisualPageHome);
  }
  if (delay_ != 0 && SecTimerExpired(s.IdleDeadline)) {
    s.Page = kVisualPageHome;
    // Clearing the code withdraws access, so the next user of the terminal has to type it again
    // for protected pages.
    s.EnteredCode.clear();
    // An edit left unfinished is dropped, so that its digits do not turn up when a value page is
    // next opened.
    edit_value_.clear();
    edit_mode_ = 1;
    s.CurrentSet = nullptr;
    if (CurrentTrace() == nullptr) SelectTrace(true);
    // Armed again, so an untouched terminal repeats this reset after each delay instead of at
    // every tick.
    SecTimerArm(s.IdleDeadline, delay_);
    // A full redraw: the page left may have defined the other glyph set and written a longer key row.
    link.RequestRedraw(false);
  }
}

// ---------------------------------------------------------------------------------------------------------
// Web pages

void TNodVisualStd::WritePage() {
  // The settings are written inside the page of the terminal module (its tabs 39 to 41).
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr) return;
  // A screen under a terminal module sends the browser to the module's settings tab. Only a screen
  // outside one shows the page of the base class.
  if (TNod* module = VisualModuleOf(*this)) {
    p->RedirectToNode(module, kVisualSettingsTab, "");
    return;
  }
  TNodScreen::WritePage();
}

void TNodVisualStd::WriteSettingsTable(THTMLBuffer& page) {
  // Below level 3 nothing is written. The return comes before the current node is changed, so
  // there is nothing to restore.
  if (!UserLevelAtLeast(3)) return;
  // Both the page's write permission and the node's write level are needed. Without them the rows
  // are still written, but as not editable, and the submit button is left out.
  const bool editable = page.WritePermission && UserLevelAtLeast(GetWriteLevel());
  TNod* saved = page.CurrentNode;
  // The rows are written with the screen as current node, although the page belongs to the module.
  // The saved node has to be put back at the end, or the rest of the module's page would be
  // written for the screen.
  page.CurrentNode = this;
  page.BeginTableRightColWide();
  page.WriteSubtitleRowById(kTextVisualDisplay);
  // The order must follow the child ids, because row i is paired with kVisualJrnlEnabled + i here
  // and with kVisualJrnlCodeProtect + i in the second loop. Row 2, for instance, joins the state
  // list text to the third id of each run.
  const uint32_t entries[] = {kTextVisualJournal, kTextVisualZones, kTextVisualEtat, kTextVisualTraces};
  for (int i = 0; i < 4; ++i)
    page.WriteLabelCheckBoxRow(GetText(entries[i]), editable, ChildById(kVisualJrnlEnabled + i));
  page.WriteSubtitleRowById(kTextVisualCodeProtection);
  for (int i = 0; i < 4; ++i)
    page.WriteLabelCheckBoxRow(GetText(entries[i]), editable, ChildById(kVisualJrnlCodeProtect + i));
  // The journal groups: their labels and the groups folder's editor in a popup.
  if (auto* groups = dynamic_cast<TNodPropAttribSet*>(ChildById(kVisualGroup));
      groups != nullptr && GroupFolder())
    WriteAttribSetRow(GroupFolder(), groups, editable, this, 0, kTextVisualJournalGroups);
  // The codes are never written into the page: a blank field keeps the code.
  page.WriteLabelTextInputRowById(kTextVisualCodeCons, 15, true, editable, ChildById(kVisualCodeCons), false,
                                  0, "off");
  page.WriteLabelTextInputRowById(kTextVisualCodeComm, 15, true, editable, ChildById(kVisualCodeComm), false,
                                  0, "off");
  // The delay in seconds: the unit is the first three letters of "Seconde".
  page.WriteLabelTextInputRow(GetText(kTextVisualDelay), 5, false, editable, ChildById(kVisualDelay),
                              "(" + GetText(kTextVisualSecond).substr(0, 3) + ")", "", "", false, "");
  page.EndTable();
  if (editable) page.WriteSubmitButton(kVisualActionRefresh, GetText(kTextVisualRefresh));
  page.CurrentNode = saved;
}
