/*
 * Ties the key box to a node of the tree, which stores it, shows its codes and shares it with
 * peers. Creation builds the box, registers the node globally and installs the hooks; until then,
 * and after the free stage, callers find no node. Received key lists and zone events are only
 * queued: the run stage works through the front text a few lines at a time, so a long list spreads
 * over several cycles. Zone changes travel by a time and a peer mask in each key: a local change
 * marks peers as pending, a received one clears the marks.
 */
#include "services/access/key_folder.h"

#include <algorithm>

#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/hooks.h"
#include "kernel/texts.h"
#include "kernel/zod.h"
#include "kit/menu_entries.h"
#include "nodes/class_factory.h"
#include "nodes/paths.h"
#include "nodes/persistence.h"
#include "nodes/properties.h"
#include "nodes/root.h"
#include "nodes/values.h"
#include "services/access/key_hooks.h"
#include "services/access/key_pages.h"
#include "services/access/key_texts.h"
#include "tree/attributes/alarm_zones.h"
#include "tree/attributes/attribute_folders.h"
#include "tree/process/process_root.h"

// Set in the create stage, cleared in the free stage or by the destructor. It does not own the
// node, so test it for null before use.
TNodEKeyFolder* GlobalKeyBoxNode = nullptr;

namespace {

constexpr uint32_t kPicKeyBox = 4201;
constexpr int8_t kKeySizeMax = 4;
constexpr int8_t kConversionMax = 12;
constexpr size_t kDisplayMax = 16;  // longer codes are shown as stored
constexpr char kDecimalMarker[] = "(D)";

// An empty text passes here, so CodeToDisplay tests for an empty code first.
bool IsKeyHexText(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return DecodeHexDigit(c, kHexAnyCase) >= 0; });
}

// Unlike the hex test, an empty text fails, so an empty part of a typed code is not converted to
// zero.
bool IsDecimalText(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string HexToDecimalText(std::string_view hex) {
  return Int64ToStr(static_cast<int64_t>(HexToInt64(hex)));
}

// At most 16 digits count; a longer text counts 0.
int64_t DecimalValue(std::string_view text) {
  return text.size() > 16 ? 0 : StrToInt64(text);
}

// Positions count from 1, and a first or length of 0 means the part is not configured. From
// "12345678", first 3 and length 4 give "3456"; first 7 and length 4 give just "78", because
// substr stops at the end.
std::string_view Part(std::string_view code, int first, int length) {
  if (first <= 0 || length <= 0 || static_cast<size_t>(first - 1) >= code.size()) return {};
  return code.substr(static_cast<size_t>(first - 1), static_cast<size_t>(length));
}

// The shifts fix the byte order whatever the machine: 0x12345678 is written as 78 56 34 12.
void AppendLE32(TBuffer& out, uint32_t n) {
  const uint8_t bytes[4] = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8),
                            static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 24)};
  out.Append(bytes, 4);
}

}  // namespace

ORVO_NOD_CLASS_DEFINE(TNodEKeyFolder, TNodVarBoolean, NodInfo(kKindBoolean, 14, kPicKeyBox, kTextKeyBox));

TNodEKeyFolder* KeyBoxNode() {
  return GlobalKeyBoxNode;
}

// Does nothing while there is no key box node. Mind the argument order: SetKeyZone takes the
// passage before the reader serial, the reverse of this function.
void EKeySetZone(TEKeyRec* key, uint32_t zone_serial, uint32_t reader_serial, uint8_t passage) {
  if (GlobalKeyBoxNode != nullptr) GlobalKeyBoxNode->SetKeyZone(key, zone_serial, passage, reader_serial);
}

TNodEKeyFolder::TNodEKeyFolder() = default;
// Covers a node destroyed without passing the free stage. The comparison with this keeps an old
// node from removing the registration and hooks of another one that has since taken its place.
TNodEKeyFolder::~TNodEKeyFolder() {
  if (GlobalKeyBoxNode == this) {
    GlobalKeyBoxNode = nullptr;
    RemoveKeyBoxHooks();
  }
}

// The base class handles each stage first. The box exists from the create stage to the free stage,
// and the methods that use it test box_ because they can be called outside that span.
void TNodEKeyFolder::HandleStage(uint8_t stage) {
  TNodVarBoolean::HandleStage(stage);
  switch (stage) {
    case kNodStageCreate:
      GlobalKeyBoxNode = this;
      box_ = std::make_unique<TEKeyBox>(TEKeyBox::kCapacity, this);
      box_->SetDefaultKind(kKeyKindWiegand);
      DeclareProperty(kEKeyExport, ClassTNodPropVirtualBLOB, kNodDeclaredCarried, 0);
      DeclareProperty(kEKeySize, ClassTNodPropVirtualSmall, kNodDeclared, 0);
      DeclareProperty(kEKeyCodeAsDec, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
      for (int32_t id = kEKeyConvSiteFChar; id <= kEKeyConvCodeLen; ++id)
        DeclareProperty(id, ClassTNodPropVirtualSmall, kNodDeclared, 0);
      // The size is held twice, here for the property and in the box, so whatever changes one must
      // pass it on to the other.
      key_size_ = kKeySizeMax;
      box_->SetKeySize(kKeySizeMax);
      InstallKeyBoxHooks();
      break;
    case kNodStageStart:
      AddNodeToGUIMenu(MenuEntryOf(this, kMenuGroupConfiguration, 4, 0, kKeyPageFrameset, kTextKeyBox));
      SetCyclic(true);
      break;
    case kNodStageRun:
      Cycle();
      break;
    case kNodStageStop:
      RemoveMenuEntriesOf(this);
      break;
    case kNodStageFree:
      // Texts still queued are discarded here, and a save they asked for does not take place.
      pending_.clear();
      box_.reset();
      if (GlobalKeyBoxNode == this) {
        GlobalKeyBoxNode = nullptr;
        RemoveKeyBoxHooks();
      }
      break;
    default:
      break;
  }
}

std::string TNodEKeyFolder::GetChildName(int32_t id) const {
  static constexpr const char* kNames[] = {"KeyExport",          "KeySize",
                                           "KeyCodeAsDec",       "KeyCodeConvSiteFChar",
                                           "KeyCodeConvSiteLen", "KeyCodeConvCodeFChar",
                                           "KeyCodeConvCodeLen"};
  // The names are picked by distance from kEKeyExport, so their order must follow the ids. A new
  // id inside this range needs its name at the same position in the table.
  if (id >= kEKeyExport && id <= kEKeyConvCodeLen) return kNames[id - kEKeyExport];
  return TNodVarBoolean::GetChildName(id);
}

// The stored key file is written whatever the node's state: a save while the tree stops still keeps the
// keys. It carries the confirmation codes only into the application file (while the tree is saved): any
// other reader of the property (pages, peers' reads of values, exports of the node) gets them empty.
bool TNodEKeyFolder::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kEKeyExport: {
      // The key file is built in the shared scratch buffer, so the call fails if that cannot be
      // reset or the box does not exist.
      if (!box_ || !ResetScratchBuffer()) return false;
      const TNodTreeState* tree = TreeState();
      box_->WriteKeyFile(false, ScratchBuffer(), false, tree != nullptr && tree->Saving);
      ValueFromBlob(value, ScratchBuffer());
      return true;
    }
    case kEKeySize:
      ValueFromSmall(value, key_size_);
      return true;
    case kEKeyCodeAsDec:
      ValueFromBool(value, code_as_dec_);
      return true;
    case kEKeyConvSiteFChar:
      ValueFromSmall(value, site_fchar_);
      return true;
    case kEKeyConvSiteLen:
      ValueFromSmall(value, site_len_);
      return true;
    case kEKeyConvCodeFChar:
      ValueFromSmall(value, code_fchar_);
      return true;
    case kEKeyConvCodeLen:
      ValueFromSmall(value, code_len_);
      return true;
    default:
      return TNodVarBoolean::GetChildValue(id, value);
  }
}

bool TNodEKeyFolder::GetChildRange(int32_t id, TChildRange& range) const {
  static constexpr TChildRangeRow kRanges[] = {
      {kEKeyConvSiteFChar, 0, kConversionMax},
      {kEKeyConvSiteLen, 0, kConversionMax},
      {kEKeyConvCodeFChar, 0, kConversionMax},
      {kEKeyConvCodeLen, 0, kConversionMax},
  };
  // The rows of this class win; an id without a row, such as kEKeySize, is left to the base class.
  // The conversion limits match the clamping in SetChildValue and must change together with it.
  return FindChildRange(kRanges, id, range) || TNodVarBoolean::GetChildRange(id, range);
}

bool TNodEKeyFolder::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kEKeyExport: {
      if (!box_) return true;
      // Reading merges: known keys are updated and unknown ones added, while keys absent from the
      // text stay unless a [CLEAR] line empties the box. An empty text gives false, as does a box
      // that already holds keys while the tree is loading.
      const bool read = box_->ReadKeyFile(ValueAsBuffer(value), false);
      ResetScratchBuffer();
      return read;
    }
    case kEKeySize:
      StoreChildSmallClamped(*this, id, value, key_size_, 0, kKeySizeMax);
      if (box_) box_->SetKeySize(static_cast<uint8_t>(key_size_));
      return true;
    case kEKeyCodeAsDec:
      StoreChildBoolean(*this, id, value, code_as_dec_);
      return true;
    case kEKeyConvSiteFChar:
      StoreChildSmallClamped(*this, id, value, site_fchar_, 0, kConversionMax);
      return true;
    case kEKeyConvSiteLen:
      StoreChildSmallClamped(*this, id, value, site_len_, 0, kConversionMax);
      return true;
    case kEKeyConvCodeFChar:
      StoreChildSmallClamped(*this, id, value, code_fchar_, 0, kConversionMax);
      return true;
    case kEKeyConvCodeLen:
      StoreChildSmallClamped(*this, id, value, code_len_, 0, kConversionMax);
      return true;
    default:
      return TNodVarBoolean::SetChildValue(id, value);
  }
}

// The new size must reach the box before the duplicates are checked, or they would be compared by
// the old one. A change of this child is finished here and not handed to the base class.
void TNodEKeyFolder::NodeChanged(TNod* node) {
  if (node != nullptr && node->Parent() == this && node->Id() == kEKeySize) {
    // The comparison keys of Wiegand codes depend on the significant characters.
    if (box_) {
      box_->SetKeySize(static_cast<uint8_t>(key_size_));
      box_->CheckDuplicates();
    }
    return;
  }
  TNodVarBoolean::NodeChanged(node);
}

bool TNodEKeyFolder::Locked() const {
  TNodProcess* process = ProcessRoot();
  return process != nullptr && process->LockKeyBox();
}

// ReadKeyFile asks this to refuse a key file for a box already filled while the tree loads.
// Without a root the answer is false.
bool TNodEKeyFolder::TreeLoading() const {
  TNodTreeState* tree = Root() != nullptr ? TreeState() : nullptr;
  return tree != nullptr && tree->Loading;
}

// Handles one portion of the front text per call, so queued texts are applied strictly in the
// order they arrived.
void TNodEKeyFolder::Cycle() {
  if (!box_) return;
  if (started_ == 0) {
    started_ = 1;
    box_->Recount();  // the loaded configuration may have filled the box
  }
  if (pending_.empty()) return;
  TBufferQJImport& pending = *pending_.front();
  if (pending.ZoneEvents != 0) {
    TNod* folder = ZoneFolder();
    // The base is looked up again in each cycle because the queue keeps only its serial: the node
    // may have gone since the text was queued. The zone folder then stands in for it.
    TNod* base = folder != nullptr ? FindBySerial(folder, static_cast<int32_t>(pending.BaseSerial)) : nullptr;
    ApplyZoneEvents(base != nullptr ? base : folder, pending);
  } else {
    ImportKeyChunk(pending);
  }
  if (pending.Size() > 0) return;
  // The flag is copied first because pop_front destroys the object that pending refers to. Saving
  // waits until the whole text is used up, so a long list causes one save and not one per portion.
  const bool save = pending.SaveAfter != 0;
  pending_.pop_front();
  if (save) SaveConfiguration(dynamic_cast<TNodRoot*>(Root()));
}

// ---- zones

TNodAttribZone* TNodEKeyFolder::FindZone(uint32_t serial) const {
  // Serial 0 stands for no zone. A serial that belongs to a node of another class also gives null,
  // through the cast.
  if (serial == 0) return nullptr;
  TNod* folder = ZoneFolder();
  if (folder == nullptr) return nullptr;
  return dynamic_cast<TNodAttribZone*>(FindBySerial(folder, static_cast<int32_t>(serial)));
}

bool TNodEKeyFolder::SetKeyZone(TEKeyRec* key, uint32_t zone_serial, uint8_t passage,
                                uint32_t reader_serial) {
  // Records a local change: the current time lets it win over older events, and the full mask
  // marks it pending for all 16 peer bits. The deadline is left as it was.
  if (key == nullptr) return false;
  key->ZoneSerial = zone_serial;
  key->ReaderSerial = reader_serial;
  key->PassageKind = passage;
  key->ZoneTime = NowUtc();
  key->PeerMask = 0xFFFF;
  zone_changed_ = 1;
  return true;
}

// Gives the node itself if it lies inside the zone folder, otherwise the folder, so zone paths are
// never taken from elsewhere in the tree. Null results only when there is no zone folder.
TNod* TNodEKeyFolder::ZoneBase(TNod* node) const {
  TNod* folder = ZoneFolder();
  if (node != nullptr && folder != nullptr && IsInside(node, folder)) return node;
  return folder;
}

// ---- decimal display

std::string TNodEKeyFolder::CodeToDisplay(std::string_view code, bool marker) const {
  // With the site at 1, length 4, and the badge at 5, length 4, "00120345" splits into 0012 and
  // 0345 and shows as "18-837", or "(D)18-837" with the marker. If neither part yields characters,
  // the whole code is converted as one number.
  if (!code_as_dec_ || code.empty() || code.size() > kDisplayMax || !IsKeyHexText(code))
    return CutText(code, kKeyTextMax);
  const std::string_view site = Part(code, site_fchar_, site_len_);
  const std::string_view badge = Part(code, code_fchar_, code_len_);
  std::string out = marker ? kDecimalMarker : "";
  if (!site.empty() || !badge.empty()) {
    if (!site.empty()) out += HexToDecimalText(site);
    if (!site.empty() && !badge.empty()) out += '-';
    if (!badge.empty()) out += HexToDecimalText(badge);
  } else {
    out += HexToDecimalText(code);
  }
  return CutText(out, kKeyTextMax);
}

// The reverse of CodeToDisplay: with both lengths 4, "(D)18-837" loses its marker, 18 becomes 0012
// and 837 becomes 0345, giving "00120345". The lengths passed to Int64ToHex keep the leading
// zeros, without which the badge would start at the wrong position.
std::string TNodEKeyFolder::CodeFromDisplay(std::string_view typed) const {
  std::string out = CutText(typed, kKeyTextMax);
  if (!code_as_dec_) return out;
  std::string_view work = typed;
  std::string upper(typed);
  // Upper case is used only for the search, so "(d)" counts as the marker too.
  for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  if (upper.find(kDecimalMarker) != std::string::npos) work.remove_prefix(std::min<size_t>(3, work.size()));
  size_t dash = std::string_view::npos;
  // A dash separates only when both parts are configured; otherwise it stays in the text, which
  // then fails the decimal test.
  if (site_fchar_ > 0 && site_len_ > 0 && code_fchar_ > 0 && code_len_ > 0) dash = work.find('-');
  std::string site, badge;
  if (site_fchar_ > 0 && site_len_ > 0) {
    const std::string_view s = dash != std::string_view::npos ? work.substr(0, dash) : work;
    if (IsDecimalText(s)) site = Int64ToHex(static_cast<uint64_t>(DecimalValue(s)), site_len_);
  }
  if (code_fchar_ > 0 && code_len_ > 0) {
    // Without a dash the text goes to one part only: the badge gets it just when no site was
    // converted.
    const std::string_view b = dash != std::string_view::npos ? work.substr(dash + 1)
                               : site.empty()                 ? work
                                                              : std::string_view();
    if (IsDecimalText(b)) badge = Int64ToHex(static_cast<uint64_t>(DecimalValue(b)), code_len_);
  }
  // If neither part was decimal, the typed text is returned as it is, so a code typed in hex such
  // as "ABCD" passes through.
  if (!site.empty() || !badge.empty()) out = CutText(site + badge, kKeyTextMax);
  return out;
}

// ---- key lists and zone events of the domain-sharing service

bool TNodEKeyFolder::ExportKeys(TBuffer* buffer) {
  // Here the confirmation codes are included, unlike in the KeyExport property outside a save.
  return box_ && buffer != nullptr && box_->WriteKeyFile(false, buffer, false, true);
}

// Swap takes over the content without copying and leaves the caller with the new, empty buffer.
// True means queued, not applied: Cycle does the work later, and the base is kept as a serial for
// that reason.
bool TNodEKeyFolder::QueueImport(TNod* node, TBuffer* buffer, bool save_after, bool zone_events) {
  if (buffer == nullptr) return false;
  auto pending = std::make_unique<TBufferQJImport>();
  pending->Swap(buffer);
  TNod* base = ZoneBase(node);
  pending->BaseSerial = base != nullptr ? static_cast<uint32_t>(base->Serial()) : 0;
  pending->ZoneEvents = zone_events ? 1 : 0;
  pending->SaveAfter = save_after ? 1 : 0;
  pending_.push_back(std::move(pending));
  return true;
}

// Moves a limited number of complete lines into a chunk of their own. Each call either consumes at
// least one line or empties the buffer, so Cycle comes to an end with any text.
void TNodEKeyFolder::ImportKeyChunk(TBuffer& pending) {
  if (!box_) {
    pending.Reset();
    return;
  }
  const std::string_view text = pending.View();
  TBuffer chunk;
  // This CR produces an empty line, which ReadKeyFile skips as too short to hold a code.
  chunk.AppendByte('\r');
  size_t at = 0;
  for (int lines = 0; lines < kImportLinesPerCycle; ++lines) {
    const size_t cr = text.find('\r', at);
    if (cr == std::string_view::npos) break;
    chunk.AppendStr(text.substr(at, cr - at));
    chunk.AppendByte('\r');
    at = cr + 1;
  }
  // An unfinished last line of a received text is dropped: it may be cut off.
  if (text.find('\r', at) == std::string_view::npos)
    pending.Reset();
  else
    pending.DeleteRange(0, static_cast<uint32_t>(at), false);
  // Comes after the trimming, which is possible because the chunk holds copies of the lines.
  // Counts and duplicates are brought up to date once per chunk, so the box is consistent between
  // cycles even when half a list is in.
  box_->ReadKeyFile(&chunk, false);
}

// Appends one line per key: code, passage, zone time, deadline, zone path and reader label, each
// closed by a tab, then a CR. Without all, a call stops after kZoneEventLinesPerCall lines. The
// peer marks are not touched here; ClearPendingPeers does that. The result tells whether the
// buffer holds anything, including what was in it before the call.
bool TNodEKeyFolder::ExportZoneEvents(TNod* base, TBuffer* buffer, int peer, bool all,
                                      TBuffer* acknowledgements) {
  if (!box_ || buffer == nullptr || !box_->BeginScan()) return false;
  base = ZoneBase(base);
  int lines = 0;
  while (all || lines < kZoneEventLinesPerCall) {
    TEKeyRec* key = box_->NextScan(all, peer);
    if (key == nullptr) break;
    IdleHook();
    ++lines;
    buffer->AppendStr(key->Code.View());
    buffer->AppendByte('\t');
    buffer->AppendStr(PassageKindName(key->PassageKind));
    buffer->AppendByte('\t');
    buffer->AppendStr(FormatSecsOrEmpty(key->ZoneTime, kKeyFileDateFormat));
    buffer->AppendByte('\t');
    buffer->AppendStr(FormatSecsOrEmpty(key->ZoneDeadline, kKeyFileDateFormat));
    buffer->AppendByte('\t');
    // The path is relative to the base, so the receiver can resolve it below its own base node. A
    // key in no zone leaves the field empty.
    if (TNodAttribZone* zone = FindZone(key->ZoneSerial); zone != nullptr && base != nullptr)
      buffer->AppendStr(GetPathFrom(zone, base, false));
    buffer->AppendByte('\t');
    TNod* reader = key->ReaderSerial != 0 && Root() != nullptr
                       ? FindBySerial(Root(), static_cast<int32_t>(key->ReaderSerial))
                       : nullptr;
    if (reader != nullptr && NodClassInheritsNamed(&reader->Class(), "TNodRess"))
      buffer->AppendStr(reader->GetLabel());
    // The tab after the last field is required: ApplyZoneEvents counts a field only when a tab
    // follows it and skips lines with fewer than six.
    buffer->AppendByte('\t');
    buffer->AppendByte('\r');
    if (acknowledgements != nullptr) {
      // Eight bytes for each line: the slot number, then the zone time that was sent.
      AppendLE32(*acknowledgements, key->Number);
      AppendLE32(*acknowledgements, static_cast<uint32_t>(key->ZoneTime));
    }
  }
  return buffer->Size() > 0;
}

// Reads the lines of ExportZoneEvents, a limited number per call. A remainder without a CR is
// dropped as incomplete.
void TNodEKeyFolder::ApplyZoneEvents(TNod* base, TBuffer& pending) {
  const std::string_view text = pending.View();
  size_t at = 0;
  for (int lines = 0; lines < kImportLinesPerCycle; ++lines) {
    const size_t cr = text.find('\r', at);
    if (cr == std::string_view::npos) {
      pending.Reset();
      return;
    }
    std::string_view line = text.substr(at, cr - at);
    at = cr + 1;
    std::string_view f[6];
    int n = 0;
    while (n < 6) {
      const size_t tab = line.find('\t');
      if (tab == std::string_view::npos) break;
      f[n++] = line.substr(0, tab);
      line.remove_prefix(tab + 1);
    }
    // The position has already moved on, so a malformed line is skipped and cannot hold up the
    // queue.
    if (n < 6 || !box_) continue;
    const std::string code = SanitizeKeyCode(f[0]);
    uint8_t passage = kPassageStd;
    PassageKindFromName(f[1], passage);
    const int32_t time = f[2].empty() ? 0 : ParseDateTime(f[2], kKeyFileDateFormat);
    const int32_t deadline = f[3].empty() ? 0 : ParseDateTime(f[3], kKeyFileDateFormat);
    uint32_t zone = 0;
    // An empty path, or one that leads to no zone below the base, leaves 0, and the key is then
    // recorded as being in no zone.
    if (base != nullptr && !f[4].empty())
      if (TNod* z = FindByPathOfClass(base, base->GetPath() + "." + std::string(f[4]), ClassTNodAttribZone))
        zone = static_cast<uint32_t>(z->Serial());
    for (uint32_t k = 1; k <= box_->Highest(); ++k) {
      TEKeyRec* key = box_->Slot(k);
      if (!key->InUse() || key->Code.View() != code) continue;
      // The newer event wins and a tie changes nothing, so receiving a line twice does no harm:
      // with 1000 stored, 900 and 1000 are ignored and 1001 is taken. Either way the search ends
      // at the first slot in use with this code.
      if (key->ZoneTime >= time) break;
      key->ZoneSerial = zone;
      key->ReaderSerial = 0;
      key->PassageKind = passage;
      key->ZoneTime = time;
      key->ZoneDeadline = deadline;
      // An empty mask keeps a received event from being marked for sending again, which would let
      // peers pass it back and forth.
      key->PeerMask = 0;
      break;
    }
  }
  pending.DeleteRange(0, static_cast<uint32_t>(at), false);
}

// Replaces the mask of each key in use instead of adding to it. The time is renewed as well,
// because a receiver ignores an event no newer than the one it holds.
void TNodEKeyFolder::MarkZoneEventsPending(uint16_t mask) {
  if (!box_) return;
  const int32_t now = NowUtc();
  for (uint32_t k = 1; k <= box_->Highest(); ++k)
    if (TEKeyRec* key = box_->Slot(k); key->InUse()) {
      key->PeerMask = mask;
      key->ZoneTime = now;
    }
}

void TNodEKeyFolder::ClearPendingPeers(uint16_t mask) {
  if (!box_) return;
  // Clears only the given bits: mask 0x0002 turns 0x0007 into 0x0005, so other peers stay pending.
  for (uint32_t k = 1; k <= box_->Highest(); ++k)
    if (TEKeyRec* key = box_->Slot(k); key->InUse()) key->PeerMask &= static_cast<uint16_t>(~mask);
}

// Not a plain query: the first call after SetKeyZone answers with the full mask, without a scan,
// and uses up the flag. Later calls collect the bits from the keys: with mask 0x0006, keys holding
// 0x0001 and 0x0004 give 0x0004.
uint16_t TNodEKeyFolder::PendingPeers(uint16_t mask) {
  if (!box_) return 0;
  if (zone_changed_ != 0) {
    zone_changed_ = 0;
    return mask;
  }
  uint16_t pending = 0;
  for (uint32_t k = 1; k <= box_->Highest(); ++k) {
    const TEKeyRec* key = box_->Slot(k);
    if (!key->InUse()) continue;
    pending |= static_cast<uint16_t>(mask & key->PeerMask);
    // Once all the requested bits are found, further keys cannot change the result.
    if (pending == mask) break;
  }
  return pending;
}
