// The build step machine of the DORIX client: the station's resource list and traces become ZEL-NET
// variables and imported trace blocks below the site.
#include <algorithm>

#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "nodes/values.h"
#include "resources/registry.h"
#include "resources/view.h"
#include "services/dorix/client_items.h"
#include "services/dorix/dorix_points.h"
#include "services/dorix/dorix_site.h"
#include "services/dorix/dorix_texts.h"
#include "services/histories/trace_blocks.h"

namespace {

// Must equal the count written as text in the RESS? request, since block_ advances by this amount
// after each data answer.
constexpr int32_t kBuildBlockSize = 10;
// The place of the built trace blocks on the resource's schematic diagram (column "|" row).
constexpr const char* kBuiltTracePosition = "33|6";
// Each code takes four fields in a list line, the label being the last.
constexpr size_t kBuildRecordFields = 4;
// Start, the two Ready phases and Done are acted on by the next tick, while List, Describe and
// Traces wait for answers. Only site kind 7 goes through the describe phases. Other kinds pass
// from the list straight to the traces.
constexpr uint8_t kPhaseStart = 0, kPhaseList = 1, kPhaseDescribeReady = 2, kPhaseDescribe = 3,
                  kPhaseTracesReady = 4, kPhaseTraces = 5, kPhaseDone = 10;

// Byte n (1-based) of a byte string; 0 past its end.
uint8_t ByteAt(std::string_view bytes, size_t n) {
  // Missing bytes read as 0, so the bit tests on a short or undecodable description need no length
  // checks.
  return n >= 1 && n <= bytes.size() ? static_cast<uint8_t>(bytes[n - 1]) : 0;
}

// The types whose description marks the variable writable, with the test that decides it.
bool WritableType(int32_t type, std::string_view f6) {
  switch (type) {
    case 2:
    case 3:
    case 6:
    case 7:
    case 10:
    case 15:
    case 17:
    case 19:
    case 21:
    case 24:
    case 25:
    case 26:
    case 31:
    case 32:
    case 34:
    case 36:
    case 37:
    case 40:
    case 41:
    case 42:
    case 47:
    case 59:
    case 64:
    case 65:
    case 67:
      return true;
    case 5:
      // A description shorter than 11 bytes leaves a type 5 variable import-only.
      return (ByteAt(f6, 11) & 0x01) != 0;
    case 4:
      // Either the flag in byte 9 is set or bytes 14 and 15 are both zero. An empty description
      // meets the second test, so a type 4 variable then counts as writable.
      return (ByteAt(f6, 9) & 0x02) != 0 || (ByteAt(f6, 14) == 0 && ByteAt(f6, 15) == 0);
    default:
      return false;
  }
}

}  // namespace

std::string TItemBuildBrik::StepName(int32_t step) const {
  switch (step) {
    case 1:
      return "RESS Read";
    case 2:
      return "TRACE Read";
    case 4:
      return "R Read";
    default:
      return "??? Code " + IntToStr(step);
  }
}

bool TItemBuildBrik::IsActive() const {
  TNodRessIESiteZN* site = ZNSite();
  return site != nullptr && site->Building() && site->SiteKind() != 4;
}

// Clearing the site's build flag makes IsActive false, so later ticks do nothing until a build is
// requested again.
void TItemBuildBrik::Finish() {
  if (TNodRessIESiteZN* site = ZNSite()) SetChildBoolean(*site, kIESiteBuild, false);
  phase_ = kPhaseStart;
}

// Drives the build from session ticks, one queued step at a time. A start event sends an active
// build back to its beginning, and ticks count only once the session is logged in. Each phase is
// changed before its step is queued, so the next tick doesn't queue it twice.
void TItemBuildBrik::Event(uint8_t kind) {
  if (!IsActive()) return;
  if (kind == kTeleEventStart) {
    phase_ = kPhaseStart;
    return;
  }
  if (kind != kTeleEventTick || !Session().LoggedIn()) return;
  switch (phase_) {
    case kPhaseStart:
      block_ = 0;
      seen_.reset();
      // -1 means that no code has been described yet, so the first R? request starts its search at
      // code 0.
      cursor_ = -1;
      phase_ = kPhaseList;
      Enqueue(1, false);
      break;
    case kPhaseDescribeReady:
      phase_ = kPhaseDescribe;
      Enqueue(4, false);
      break;
    case kPhaseTracesReady:
      phase_ = kPhaseTraces;
      trace_ = 1;
      Enqueue(2, false);
      break;
    case kPhaseDone:
      Finish();
      break;
    default:
      break;
  }
}

// Writes the request for the current position. When a step has run out of work, it leaves the
// buffer untouched and moves the phase on, and the next tick carries on from there.
void TItemBuildBrik::BuildRequest(int32_t step, std::string& buffer, int32_t& weight) {
  (void)weight;
  switch (step) {
    case 1:
      // block_ is the first code wanted: 20 asks for the ten codes from 20.
      buffer = "RESS?\t" + IntToStr(block_) + "\t10";
      break;
    case 2: {
      const int32_t last = SiteKindIs(9) || SiteKindIs(14) ? 999 : 99;
      if (trace_ > last) {
        phase_ = kPhaseDone;
        return;
      }
      const bool tp = SiteKindIs(5) || SiteKindIs(7) || SiteKindIs(9) || SiteKindIs(14);
      buffer = (tp ? "TP?\t" : "TRACE?\t") + IntToStr(trace_);
      break;
    }
    case 4:
      if (phase_ != kPhaseDescribe) return;
      // The search resumes after the last described code and skips those the list did not name.
      // With codes 3 and 7 seen, successive calls ask for 003 and 007, then reach the end and
      // release the traces. Moving on here also means a repeated step asks for the next code, not
      // the same one.
      cursor_ = cursor_ < 0 ? 0 : cursor_ + 1;
      while (cursor_ < kCodes && !seen_.test(static_cast<size_t>(cursor_))) ++cursor_;
      if (cursor_ >= kCodes) {
        phase_ = kPhaseTracesReady;
        return;
      }
      buffer = "R?\t" + PadLeft(IntToStr(cursor_), 3, '0');
      break;
    default:
      break;
  }
}

// Turns one answer into variables or trace blocks and sets retry to have the same step run again
// from the advanced position. In the list and trace steps an answer of kind kAnswerNone leaves
// retry as the caller set it.
void TItemBuildBrik::TakeAnswer(std::string_view keyword, int32_t& step, bool& retry, uint8_t kind,
                                std::string_view line) {
  const bool kind7 = SiteKindIs(7);
  std::vector<std::string_view> f;
  auto field = [&f](size_t n) { return n >= 1 && n <= f.size() ? f[n - 1] : std::string_view(); };
  switch (step) {
    case 1:
      if (kind == dorix::kAnswerData) {
        if (phase_ == kPhaseDone) break;
        dorix::SplitFields(line, f);
        int32_t code = StrToInt(field(2));
        if (IsDigits(field(2)) && code >= 0 && code < kCodes) {
          // Field 2 gives the code of the first record and records start at field 3. With 20 in
          // field 2, field 6 is the label of code 20 and field 10 that of code 21. An incomplete
          // last record is dropped.
          for (size_t m = 3; m + kBuildRecordFields - 1 <= f.size() && code < kCodes;
               m += kBuildRecordFields, ++code) {
            const std::string_view label = field(m + 3);
            // An empty label means nothing to build for that code, but the loop still counts it,
            // so later labels keep their codes.
            if (label.empty()) continue;
            // For kind 7 the list only marks the codes. The variables are created in step 4, when
            // the R= line supplies label and type.
            if (!kind7) FindOrCreateVariable(code, label, false);
            seen_.set(static_cast<size_t>(code));
          }
        }
        block_ += kBuildBlockSize;
        // The list ends with the last code there can be, whatever the station answers.
        retry = block_ < kCodes;
        if (!retry) phase_ = kind7 ? kPhaseDescribeReady : kPhaseTracesReady;
      } else if (kind == dorix::kAnswerEnd || kind == dorix::kAnswerParameter) {
        phase_ = kind7 ? kPhaseDescribeReady : kPhaseTracesReady;
        retry = false;
      } else if (kind != dorix::kAnswerNone) {
        retry = false;
      }
      break;
    case 2:
      if (kind == dorix::kAnswerData) {
        dorix::SplitFields(line, f);
        const TNodClass* cls = nullptr;
        std::string title;
        if (SiteKindIs(5) || kind7 || SiteKindIs(9) || SiteKindIs(14)) {
          if (!field(3).empty()) {
            // This form carries its own title in field 4, and a "1" in field 10 makes the trace
            // digital.
            title = GetText(kTextDorixHistorical) + " " + std::string(field(4));
            cls = field(10) == "1" ? &ClassTNodFnctTraceIEDigital : &ClassTNodFnctTraceIEAnalog;
          }
        } else if (field(4).find_first_not_of('0') != std::string_view::npos) {
          title = GetText(kTextDorixHistorical) + " " + PadLeft(IntToStr(trace_), 3, '0');
          // Without a type in the answer, the number decides: traces 1 to 16 are digital, 17 and
          // up analog.
          cls = trace_ > 16 ? &ClassTNodFnctTraceIEAnalog : &ClassTNodFnctTraceIEDigital;
        }
        // Must come before trace_ is incremented, because the block takes its number from trace_.
        if (cls != nullptr) FindOrCreateTrace(*cls, title);
        ++trace_;
        retry = true;
      } else if (kind == dorix::kAnswerEnd) {
        ++trace_;
        retry = true;
      } else if (kind == dorix::kAnswerParameter) {
        trace_ = 999;
        retry = true;
      } else if (kind != dorix::kAnswerNone) {
        retry = false;
      }
      break;
    case 4:
      if (kind == dorix::kAnswerData && keyword == "R=") {
        dorix::SplitFields(line, f);
        const int32_t code = StrToInt(field(2));
        const int32_t type = StrToInt(field(3));
        std::string f5, f6;
        // A failed decode may leave some bytes behind, so the text is emptied and ByteAt then
        // reads zeros.
        if (!dorix::DecodeHexPairs(field(5), f5)) f5.clear();
        if (!dorix::DecodeHexPairs(field(6), f6)) f6.clear();
        if (IsDigits(field(2)) && code >= 0 && code < kCodes && type >= 1 && type <= 70) {
          const bool actif = (type >= 4 && type <= 7) || type == 19;
          if (TNodRessImportExport_* v = FindOrCreateVariable(code, field(8), actif)) {
            // FindOrCreateVariable has just made the variable import-only, so the details must
            // follow it to open the writable types.
            ApplyResourceDetails(*v, type, f5, f6);
            if (auto* znr = dynamic_cast<TNodRessZNR*>(v)) znr->ParseRLine(line, v->ImportNo());
          }
        }
        // Also set when the line was rejected, so one bad description does not stop the others.
        retry = true;
      } else if (kind == dorix::kAnswerData || kind == dorix::kAnswerParameter ||
                 kind == dorix::kAnswerNone) {
        retry = true;
      } else {
        retry = false;
      }
      break;
    default:
      break;
  }
  (void)step;
}

// Returns the site's ZEL-NET variable for the code, creating it if needed, or null without a site
// or registry. A variable found again gets the new label and goes back to import-only, so building
// twice refreshes it instead of duplicating it.
TNodRessImportExport_* TItemBuildBrik::FindOrCreateVariable(int32_t code, std::string_view label,
                                                            bool cmd_actif) {
  TNod* site = GetSite();
  TNodFolderRessource* registry = ResourceRegistry();
  if (site == nullptr || registry == nullptr) return nullptr;
  TNodRessImportExport_* v = FindDorixVariable(site, code);
  // The class must match exactly. A variable of another class, even a derived one, is replaced.
  if (v != nullptr && &v->Class() != &ClassTNodRessIEZelNet) {
    v->FreeLater(true);
    // Marked variables no longer answer for their code.
    if (auto* address = dynamic_cast<TNodPropIEAddressZN*>(v->ChildById(kIEAddress))) address->SetAddress(0);
    v = nullptr;
  }
  if (v == nullptr)
    v = dynamic_cast<TNodRessImportExport_*>(registry->CreateResource(ClassTNodRessIEZelNet, site));
  if (v == nullptr) return nullptr;
  if (auto* address = dynamic_cast<TNodPropIEAddressZN*>(v->ChildById(kIEAddress))) {
    SetChildText(*v, kRessTitle, CutText(label, 63));
    address->SetAddress(code);
    address->SetCmdActif(cmd_actif);
    SetChildLong(*v, kIEKind, kIEImportOnly);
  }
  return v;
}

TNodFnctTraceIE* TItemBuildBrik::FindOrCreateTrace(const TNodClass& cls, std::string_view title) {
  auto* site = dynamic_cast<TNodRess*>(GetSite());
  TNod* folder = site != nullptr ? site->FnctFolder() : nullptr;
  if (folder == nullptr) return nullptr;
  const std::string number = PadLeft(IntToStr(trace_), 3, '0');
  // The padded number, such as "007", identifies the block, so a later build finds it again
  // whatever its name or title.
  TNodFnctTraceIE* block = FindImportedTrace(site, number);
  if (block == nullptr) {
    std::string name;
    // Takes the first free name: with F1 and F2 in use, the block becomes F3. If all 9999 are
    // taken, no block is made.
    for (int n = 1; n <= 9999 && name.empty(); ++n)
      if (folder->FindChildByName("F" + IntToStr(n)) == nullptr) name = "F" + IntToStr(n);
    if (name.empty()) return nullptr;
    block = dynamic_cast<TNodFnctTraceIE*>(folder->FindOrCreateChild(&cls, name, true));
    if (block == nullptr) return nullptr;
  }
  // The title is replaced only when it is empty or contains a question mark, so one given by hand
  // survives a rebuild.
  const std::string& current = block->Title();
  if (!title.empty() && (current.empty() || current.find('?') != std::string::npos) && current != title)
    SetChildText(*block, kTraceTitle, CutText(title, 63));
  // Built blocks stand together at one place of the resource's schematic diagram.
  if (TNodView* view = block->View()) {
    TZODValue position;
    ValueFromStr(position, kBuiltTracePosition);
    view->SetValue(position);
  }
  // Stores the number that FindImportedTrace is given in the next build.
  SetChildText(*block, kTraceAddress, number);
  return block;
}

void TItemBuildBrik::ApplyResourceDetails(TNodRessImportExport_& variable, int32_t type, std::string_view f5,
                                          std::string_view f6) {
  (void)f5;
  // The class is byte 2 of the decoded field 6, or 0 when that is missing. A type 5 variable whose
  // byte 11 is 0x01 becomes kIEBoth, and with 0x02 it stays import-only.
  SetChildLong(variable, kRessClass, ByteAt(f6, 2));
  SetChildLong(variable, kIEKind, WritableType(type, f6) ? kIEBoth : kIEImportOnly);
}
