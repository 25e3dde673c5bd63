// The tagged text exchange of the web service ("ZEL_ASCII"): every element is a line. An element opens with
// "<" + name + ">" and closes with "</" + name + ">"; an attribute line is "<!" + name + a tab + value + ">";
// every line ends with CR LF. Names are picked by their 1-based position in the lists below. Blobs travel
// as Base64 without padding (the last group filled with blanks).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class TBuffer;

// Name lists of the exchange.
enum TExchangeList : uint8_t {
  kExchangeDocument,     // ZEL_ASCII
  kExchangeSections,     // SYSTEM TRACE JRNL BIN ZOD
  kExchangeParts,        // STRUCT DATA INFO LIST DATA64 ERROR
  kExchangeMethods,      // GET PUT LIST
  kExchangeTraceParams,  // DATE_START DATE_END HEADER NB_PAS INFO TRACEALIAS
  kExchangeTraceHeader,  // TYPE FORMAT HEADETAT NAME HEADSTEPTIME MOY MINMAX CAPTION
  kExchangeTraceTypes,   // Bool Real Str
  kExchangeTraceInfo,    // CMD SEEK_END SEEK_DATE DATE_END NB_PAS HEADER
  kExchangeSystem,       // Libelle
};

// Positions in the lists.
enum : int { kSectionSystem = 1, kSectionTrace = 2, kSectionJrnl = 3, kSectionBin = 4, kSectionZod = 5 };
enum : int { kPartStruct = 1, kPartData = 2, kPartInfo = 3, kPartList = 4, kPartData64 = 5, kPartError = 6 };
enum : uint8_t { kServiceGet = 1, kServicePut = 2, kServiceList = 3 };
enum : int {
  kTraceParamDateStart = 1,
  kTraceParamDateEnd = 2,
  kTraceParamHeader = 3,
  kTraceParamNbPas = 4,
  kTraceParamInfo = 5,
  kTraceParamAlias = 6
};
enum : int { kTraceHeadType = 1, kTraceHeadName = 4, kTraceHeadCaption = 8 };
enum : int {
  kTraceInfoCmd = 1,
  kTraceInfoSeekEnd = 2,
  kTraceInfoSeekDate = 3,
  kTraceInfoDateEnd = 4,
  kTraceInfoNbPas = 5,
  kTraceInfoHeader = 6
};

// The name at the 1-based position of the list; empty outside it.
std::string_view ExchangeName(TExchangeList list, int position);

// "<name>" or "</name>" and CR LF.
void WriteExchangeTag(TBuffer& out, TExchangeList list, int position, bool closing);
// "<!" + name + tab ... ">" and CR LF.
void WriteExchangeAttrOpen(TBuffer& out, TExchangeList list, int position);
void WriteExchangeAttrClose(TBuffer& out);
void WriteExchangeAttr(TBuffer& out, TExchangeList list, int position, std::string_view value);

// Finds "<tag>" from the start of the source and the next "</tag>" after it. When both are found: with the
// destination being the source, everything outside the content is removed in place; otherwise the content
// goes into the destination (created when none is given), cut out of the source with both tags when `cut`.
// `found` tells whether both tags were found. Answers the buffer holding the content (the destination, the
// created buffer through `created`, or nullptr when nothing was found).
TBuffer* ExtractTaggedContent(TBuffer& source, std::string_view tag, TBuffer* destination, bool& found,
                              bool cut, std::unique_ptr<TBuffer>* created = nullptr);
// The value of "<!" + name up to the next ">" (a tab after the name is part of it), cut to max characters.
bool ReadTagAttribute(const TBuffer& buffer, std::string_view name, std::string& out, size_t max);

// "<BIN>", "<DATA64>", the blob in Base64, "</DATA64>", "</BIN>".
void WriteBase64Element(TBuffer& out, const TBuffer* blob);
// The decoded content of "DATA64" (CR and LF removed); nullptr when there is none.
std::unique_ptr<TBuffer> ReadBase64Element(TBuffer& document);
// Base64 as the exchange writes it: no "=", the last group computed with blanks for the missing bytes.
void AppendExchangeBase64(TBuffer& out, const uint8_t* bytes, uint32_t n);
// Decodes groups of four characters; a character outside the alphabet counts as absent.
void DecodeExchangeBase64(std::string_view text, TBuffer& out);
