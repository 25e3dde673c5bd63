/*
 * Turns a journal event into its fixed-offset byte record and back, and holds the pointer to the
 * running journal. Integers are split and joined by shifts, so the bytes do not depend on the
 * host's byte order or on struct padding. StoreEventRecord and LoadEventRecord must agree on every
 * field's offset and width. A destroyed TJrnlSource uses the journal pointer to have its events
 * removed.
 */
#include "nodes/journal_event.h"

#include <algorithm>
#include <cstring>

THook<bool()> EventSitesRegisteredHook;

namespace {

TJournal* TheJournal = nullptr;

void PutI32(uint8_t* out, size_t off, int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  // Lowest byte first: 1698 is 0x06A2 and is written as A2 06 00 00.
  for (size_t i = 0; i < 4; ++i) out[off + i] = static_cast<uint8_t>(u >> (8 * i));
}

void PutI16(uint8_t* out, size_t off, int16_t v) {
  const auto u = static_cast<uint16_t>(v);
  out[off] = static_cast<uint8_t>(u);
  out[off + 1] = static_cast<uint8_t>(u >> 8);
}

int32_t GetI32(const uint8_t* in, size_t off) {
  // Each byte is widened to unsigned before its shift, since 0x80 or more moved up 24 places would
  // not fit a signed int.
  return static_cast<int32_t>(static_cast<uint32_t>(in[off]) | (static_cast<uint32_t>(in[off + 1]) << 8) |
                              (static_cast<uint32_t>(in[off + 2]) << 16) |
                              (static_cast<uint32_t>(in[off + 3]) << 24));
}

int16_t GetI16(const uint8_t* in, size_t off) {
  // Bytes FF FF join to 0xFFFF, which the signed cast turns into -1, the Family of an event
  // without equipment.
  return static_cast<int16_t>(static_cast<uint16_t>(in[off] | (in[off + 1] << 8)));
}

// A text field: its length byte, its characters, then zeros up to the field's width.
template <size_t N>
void PutTextField(uint8_t* out, size_t off, const TJrnlText<N>& text) {
  out[off] = text.Length;
  std::memcpy(out + off + 1, text.Chars.data(), text.Length);
  // Length must not exceed N, or this unsigned difference wraps to a huge count; Set keeps to
  // that. The field fills N + 1 bytes: a 5-character URL at 12 has zeros from 18 to 139, and Site
  // starts at 140.
  std::memset(out + off + 1 + text.Length, 0, N - text.Length);
}

template <size_t N>
void GetTextField(const uint8_t* in, size_t off, TJrnlText<N>& text) {
  text.Set(std::string_view(reinterpret_cast<const char*>(in + off + 1), std::min<size_t>(in[off], N)));
}

void PutSet(uint8_t* out, size_t off, const TAttribSet& set) {
  const std::array<uint8_t, 128> bytes = set.ToBytes();
  std::memcpy(out + off, bytes.data(), bytes.size());
}

}  // namespace

TJournal* RunningJournal() {
  return TheJournal;
}

void SetRunningJournal(TJournal* journal) {
  // The pointer is not owned; it has to be reset to nullptr before the journal is destroyed,
  // because sources destroyed later call through it.
  TheJournal = journal;
}

TJrnlSource::~TJrnlSource() {
  // Only the address is compared: the node may be partly gone already.
  if (event_node_ != nullptr && TheJournal != nullptr) TheJournal->DeleteEventsOfNode(event_node_);
}

void ClearEvent(TJrnlEvent& event) {
  event = TJrnlEvent();
}

void StoreEventRecord(const TJrnlEvent& e, uint8_t* out) {
  using L = TJrnlEventLayout;
  PutI32(out, L::kOffID, e.ID);
  PutI32(out, L::kOffDateRec, e.DateRec);
  PutI32(out, L::kOffDateOrg, e.DateOrg);
  PutTextField(out, L::kOffURL, e.URL);
  PutTextField(out, L::kOffSite, e.Site);
  PutTextField(out, L::kOffCaption, e.Caption);
  PutTextField(out, L::kOffState, e.State);
  out[L::kOffKind] = e.Kind;
  PutSet(out, L::kOffGroups, e.Groups);
  PutI16(out, L::kOffFamily, e.Family);
  PutTextField(out, L::kOffZone, e.Zone);
  PutI16(out, L::kOffClass, e.Class);
  out[L::kOffDiffusion] = e.Diffusion;
  PutTextField(out, L::kOffConsigne, e.Consigne);
  PutI32(out, L::kOffArg, e.Arg);
  PutI32(out, L::kOffCode, e.Code);
  PutSet(out, L::kOffAckGroups, e.AckGroups);
  PutTextField(out, L::kOffAckInfo, e.AckInfo);
  PutTextField(out, L::kOffAction, e.Action);
  // The references mean nothing outside this process.
  PutI32(out, L::kOffSiteNode, 0);
  PutI32(out, L::kOffSourceNode, 0);
}

void LoadEventRecord(const uint8_t* in, TJrnlEvent& e) {
  using L = TJrnlEventLayout;
  e.ID = GetI32(in, L::kOffID);
  e.DateRec = GetI32(in, L::kOffDateRec);
  e.DateOrg = GetI32(in, L::kOffDateOrg);
  GetTextField(in, L::kOffURL, e.URL);
  GetTextField(in, L::kOffSite, e.Site);
  GetTextField(in, L::kOffCaption, e.Caption);
  GetTextField(in, L::kOffState, e.State);
  e.Kind = in[L::kOffKind];
  e.Groups = TAttribSet::FromBytes(in + L::kOffGroups);
  e.Family = GetI16(in, L::kOffFamily);
  GetTextField(in, L::kOffZone, e.Zone);
  e.Class = GetI16(in, L::kOffClass);
  e.Diffusion = in[L::kOffDiffusion];
  GetTextField(in, L::kOffConsigne, e.Consigne);
  e.Arg = GetI32(in, L::kOffArg);
  e.Code = GetI32(in, L::kOffCode);
  e.AckGroups = TAttribSet::FromBytes(in + L::kOffAckGroups);
  GetTextField(in, L::kOffAckInfo, e.AckInfo);
  GetTextField(in, L::kOffAction, e.Action);
  // Resets the references so that an event object used before does not keep pointers from its
  // earlier content.
  e.SiteNode = nullptr;
  e.SourceNode = nullptr;
}

uint8_t JournalKindOfLetter(char letter) {
  switch (letter) {
    case 'A':
      return kJrnlApparition;
    case 'D':
      return kJrnlDisappearance;
    case '#':
      return kJrnlSystem;
    // Letters are matched exactly, so a lower-case 'a' lands here too.
    default:
      return kJrnlPulse;
  }
}
