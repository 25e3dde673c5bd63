/*
 * Holds the fixed catalogue of what each meter kind can report and turns the module's raw bytes
 * into values. A kind and an entry index select a group, which goes out as the request, and a
 * field, which picks a part of the reply. Received bytes are gathered until a whole answer stands
 * at the front; that answer and the field number then go to the value reader. The catalogue is
 * constant, while the gathering buffer keeps state and must be cleared by its owner once an answer
 * is taken.
 */
#include "fieldbus/meters/tic_client/frames.h"

#include <algorithm>

#include "fieldbus/meters/texts.h"
#include "kernel/conversions.h"

namespace ticclient {

namespace {

constexpr uint8_t kN = kEntryNumber;
constexpr uint8_t kT = kEntryText;

// One group answers with several values separated by colons, and the second number is the 1-based
// place among them. The position in this table is the entry index that names the site's variables,
// so a row inserted in the middle would shift the meaning of every later index.
constexpr TEntry kYellow[] = {
    {0, 1, kN, "JAUNE.Heure"},
    {0, 2, kN, "JAUNE.Minute"},
    {0, 3, kN, "JAUNE.Jour"},
    {0, 4, kN, "JAUNE.Mois"},
    {0, 5, kT, "JAUNE.Poste Tarifaire"},
    {0, 6, kT, "JAUNE.Indic. Depassement"},
    {0, 7, kN, "JAUNE.Puissance Atteinte"},
    {0, 8, kN, "JAUNE.Coefficient KDC"},
    {1, 1, kN, "ENERG.HPH Heure Pleine Hiver"},
    {1, 2, kN, "ENERG.HCH Heure Creuse Hiver"},
    {1, 3, kN, "ENERG.HPE Heure Pleine Eté"},
    {1, 4, kN, "ENERG.HCE Heure Cleine Eté"},
    {2, 1, kN, "PERCC.Glissem. Jour  /FF"},
    {2, 2, kN, "PERCC.Glissem. Mois  /FF"},
    {2, 3, kN, "PERCC.Glissem. Heure /FF"},
    {2, 4, kN, "PERCC.Glissem. Code  /FF"},
    {3, 1, kN, "PMAXC.SB P.Max Atteinte"},
    {3, 2, kN, "PMAXC.SH P.Max Atteinte"},
    {4, 1, kN, "TDEPA.SB Duree Depassee"},
    {4, 2, kN, "TDEPA.SH Duree Depassee"},
    {5, 1, kN, "PERCP.Glissem. Jour  /FF (-1)"},
    {5, 2, kN, "PERCP.Glissem. Mois  /FF (-1)"},
    {5, 3, kN, "PERCP.Glissem. Heure /FF (-1)"},
    {5, 4, kN, "PERCP.Glissem. Code  /FF (-1)"},
    {6, 1, kN, "PMAXP.SB P.Max Atteinte (-1)"},
    {6, 2, kN, "PMAXP.SH P.Max Atteinte (-1)"},
    {7, 1, kN, "PSOUSC.SB Puiss. Souscrit"},
    {7, 2, kN, "PSOUSC.SH Puiss. Souscrit"},
    {8, 1, kN, "PSOUSP.SB Puiss. Souscrit (-1)"},
    {8, 2, kN, "PSOUSP.SH Puiss. Souscrit (-1)"},
    {9, 1, kN, "FCOU.Heure de Debut"},
    {9, 2, kN, "FCOU.Minute de Debut"},
    {9, 3, kN, "FCOU.Duree en Minute"},
};

// The groups every blue meter sends first; the single-phase and three-phase meters go on differently.
constexpr TEntry kBlueHead[] = {
    {0, 0, kN, "ADCO.Adresse du compteur"},        {1, 0, kT, "OPTARIF.Option tarifaire"},
    {2, 0, kN, "ISOUSC.Intensite souscrite"},      {3, 0, kN, "BASE.Index option Base"},
    {4, 0, kN, "HCHC.Index Heures Creuses"},       {5, 0, kN, "HCHP.Index Heures Pleines"},
    {6, 0, kN, "EJPHN.Index EJP Heures Normales"}, {7, 0, kN, "EJPHPM.Index EJP Pointe Mobile"},
    {8, 0, kN, "BBRHCJB.Index HC Jours Bleus"},    {9, 0, kN, "BBRHPJB.Index HP Jours Bleus"},
    {10, 0, kN, "BBRHCJW.Index HC Jours Blancs"},  {11, 0, kN, "BBRHPJW.Index HP Jours Blancs"},
    {12, 0, kN, "BBRHCJR.Index HC Jours Rouges"},  {13, 0, kN, "BBRHPJR.Index HP Jours Rouges"},
    {14, 0, kN, "PEJP.Preavis Debut EJP"},         {15, 0, kT, "PTEC.Periode Tarifaire"},
    {16, 0, kT, "DEMAIN.Couleur du lendemain"},
};

// Continues the head's numbering: the head ends at group 16, so this starts at 17 and index and
// group stay equal.
constexpr TEntry kBlueSingleTail[] = {
    {17, 0, kN, "IINST.Intensite Instant."}, {18, 0, kN, "ADPS.Avert. Depassement"},
    {19, 0, kN, "IMAX.Intensite maximale"},  {20, 0, kN, "PAPP.Puissance apparente"},
    {21, 0, kT, "HHPHC.Horaire HP/HC"},      {22, 0, kN, "MOTDETAT.Mot d'etat"},
};

// The same group number means something else here than in the single-phase tail: group 20 is IMAX1
// here and PAPP there.
constexpr TEntry kBlueThreeTail[] = {
    {17, 0, kN, "IINST1.Intensite Instant. Ph1"}, {18, 0, kN, "IINST2.Intensite Instant. Ph2"},
    {19, 0, kN, "IINST3.Intensite Instant. Ph3"}, {20, 0, kN, "IMAX1.Intensite maximale Ph1"},
    {21, 0, kN, "IMAX2.Intensite maximale Ph2"},  {22, 0, kN, "IMAX3.Intensite maximale Ph3"},
    {23, 0, kN, "PMAX.Puissance maximale"},       {24, 0, kN, "PAPP.Puissance apparente"},
    {25, 0, kT, "HHPHC.Horaire HP/HC"},           {26, 0, kN, "MOTDETAT.Mot d'etat"},
    {27, 0, kN, "PPOT.Presence des potentiels"},  {28, 0, kN, "ADIR1.Avert. Depassement Ph1"},
    {29, 0, kN, "ADIR2.Avert. Depassement Ph2"},  {30, 0, kN, "ADIR3.Avert. Depassement Ph3"},
};

// Numbered on its own from group 2 on: BASE is group 2 here but group 3 in the blue head, so the
// head cannot be shared.
constexpr TEntry kConcentrator[] = {
    {0, 0, kN, "ADCO.Adresse du compteur"},
    {1, 0, kT, "OPTARIF.Option tarifaire"},
    {2, 0, kN, "BASE.Index option Base"},
    {3, 0, kN, "HCHC.Index Heures Creuses"},
    {4, 0, kN, "HCHP.Index Heures Pleines"},
    {5, 0, kN, "EJPHN.Index EJP Heures Normales"},
    {6, 0, kN, "EJPHPM.Index EJP Pointe Mobile"},
    {7, 0, kN, "GAZ.Index Gaz"},
    {8, 0, kN, "AUTRE.Index Autre"},
    {9, 0, kT, "PTEC.Periode Tarifaire"},
    {10, 0, kN, "MOTDETAT.Mot d'etat"},
};

// A kind's entries: its head, then its tail (none for the kinds of one table).
struct TKindTable {
  const TEntry* Head;
  int HeadCount;
  const TEntry* Tail;
  int TailCount;
  uint32_t Name;
};

constexpr int kBlueHeadCount = static_cast<int>(std::size(kBlueHead));
// The row position is the kind. Kinds 4 and 5 reuse the tables of kinds 1 and 2 and differ only in
// their name text.
constexpr TKindTable kKinds[kKindLast + 1] = {
    {kYellow, std::size(kYellow), nullptr, 0, kTextMeterType0 + 0},
    {kBlueHead, kBlueHeadCount, kBlueSingleTail, std::size(kBlueSingleTail), kTextMeterType0 + 1},
    {kBlueHead, kBlueHeadCount, kBlueThreeTail, std::size(kBlueThreeTail), kTextMeterType0 + 2},
    {kConcentrator, std::size(kConcentrator), nullptr, 0, kTextMeterType0 + 3},
    {kBlueHead, kBlueHeadCount, kBlueSingleTail, std::size(kBlueSingleTail), kTextMeterType0 + 13},
    {kBlueHead, kBlueHeadCount, kBlueThreeTail, std::size(kBlueThreeTail), kTextMeterType0 + 14},
};

// An out-of-range kind takes the nearest row, -1 giving row 0 and 9 giving row 5, so callers
// always get a valid reference.
const TKindTable& KindTable(int kind) {
  return kKinds[std::clamp(kind, 0, kKindLast)];
}

bool IsNumberChar(char c) {
  return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.';
}

// Control characters blanked, leading blanks removed.
std::string Cleaned(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // The cast matters where char is signed: an accented letter's byte would be negative, compare
    // below 0x20 and be blanked.
    const char k = static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? ' ' : c;
    // Only leading blanks go. A status byte 0 in front therefore vanishes, while a CR at the end
    // stays as one trailing blank.
    if (k == ' ' && out.empty()) continue;
    out.push_back(k);
  }
  return out;
}

}  // namespace

int EntryCount(int kind) {
  const TKindTable& t = KindTable(kind);
  return t.HeadCount + t.TailCount;
}

const TEntry* Entry(int kind, int index) {
  const TKindTable& t = KindTable(kind);
  if (index < 0 || index >= t.HeadCount + t.TailCount) return nullptr;
  // Kind 1 with index 18 is past the 17 head entries, so it reads Tail[1], the ADPS entry.
  return index < t.HeadCount ? &t.Head[index] : &t.Tail[index - t.HeadCount];
}

uint32_t KindName(int kind) {
  return KindTable(kind).Name;
}

uint8_t ModuleMeterCode(int kind) {
  kind = std::clamp(kind, 0, kKindLast);
  return static_cast<uint8_t>(kind == 4 ? 1 : kind == 5 ? 2 : kind);
}

bool TAnswerBuffer::Append(std::span<const uint8_t> bytes) {
  // Answer() is empty unless this very call finds a whole answer. The answer's bytes stay in the
  // buffer, so without a Clear() the next call would find the same answer again.
  answer_size_ = 0;
  buffer_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (buffer_.empty()) return false;
  const auto first = static_cast<uint8_t>(buffer_[0]);
  // A status is complete as a single byte. Bit 7 is tested as a mask, so 0x81 counts as well as
  // 0x80.
  if (first == kStatusNotReady || first == kStatusNotAvailable || (first & kStatusNotConfigured) != 0) {
    answer_size_ = 1;
    return true;
  }
  if (first != kStatusValue) {
    buffer_.clear();
    return false;
  }
  const size_t cr = buffer_.find('\r');
  if (cr != std::string::npos) {
    // The CR belongs to the answer: the bytes 0, '4', '2', CR give a size of 4.
    answer_size_ = cr + 1;
    return true;
  }
  // Tested after the search for the CR, so a long value that ends in the same call is still
  // accepted. 1024 bytes without CR are kept, 1025 are dropped.
  if (buffer_.size() > kAnswerMax) buffer_.clear();
  return false;
}

bool ReadValue(std::string_view answer, uint8_t field, double& number, std::string& text) {
  std::string_view raw = answer;
  if (field > 0) {
    raw = {};
    size_t start = 0;
    // The field is tested before the loop ends on a missing colon, so the last field runs to the
    // end of the answer. With "12:30", field 2 gives "30", and field 3 leaves raw empty, which
    // ends as an empty text and false.
    for (uint8_t f = 1;; ++f) {
      const size_t colon = answer.find(':', start);
      if (f == field) {
        raw = answer.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start);
        break;
      }
      if (colon == std::string_view::npos) break;
      start = colon + 1;
    }
    text = Cleaned(raw);
  } else {
    text.assign(raw);
  }
  // Replaced before the filter below, because "FF" has no number character and would come back as
  // text.
  if (text == "FF") text = "255";
  std::string digits;
  // Number characters are collected wherever they stand, which also drops the status byte and the
  // CR of a whole answer. "012 kW" gives "012".
  for (char c : text)
    if (IsNumberChar(c)) digits.push_back(c);
  if (!digits.empty()) {
    number = StrToFloat(digits);
    return true;
  }
  // Needed for field 0, whose text still carries the status byte and the CR. The caller's number
  // is left untouched on this path.
  text = Cleaned(text);
  return false;
}

}  // namespace ticclient
