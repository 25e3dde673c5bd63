// The grapher application's data: which curves exist (items) and their points. A curve is a history
// (trace block) or one data field of a record store. A curve is named by its series source name:
//
//   "TRA_:Proc.Boiler.Fn.T1"      the trace block at that absolute path
//   "ZCI_1234_Active_Power"       field "Active_Power" of the record store of serial number 1234
//
//   TSeriesSource s;
//   ParseSeriesSourceName("ZCI_1234_Active_Power", s);   // store 1234 (its serial number), field
//   std::string out;
//   WriteGrapherPoints(out, *root, s, from, to);                          // {"T":..,"V":..},...
//
// Items and points are written as JSON members in a fixed order, texts converted to UTF-8 and escaped.
// Times of the answers are UTC, written "YYYY-MM-DDThh:mm:ssZ".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "resources/point_codes.h"

class TNod;
class TNodFnctTrace;
class TNodZCA;

// At most this many points an answer.
constexpr int kGrapherPointsMax = 5000;
// The end of an interval given without one: 2059-12-31 23:59:59 UTC.
constexpr int32_t kGrapherOpenEnd = 1893455999;

// The "Kind" of a store field's type code: "-", "DIGITAL", "ANALOG" or "STRING".
std::string_view ZCAFieldKindName(uint8_t type);
// A time in the answers' form.
std::string GrapherDateText(int32_t utc);
// A date of a request in that form; 0 when it does not read.
int32_t ParseGrapherDate(std::string_view text);

// ---- items
// The item object of a trace block.
void WriteTraceItem(std::string& out, TNodFnctTrace& trace);
// The item object of data field n (4 and above) of a store.
void WriteStoreFieldItem(std::string& out, TNodZCA& store, int n);
// Every trace block under the root in pre-order, then every data field of each store registered with the
// data-center client, in its order; items separated by ",".
void WriteAllItemSchemas(std::string& out, TNod& root);
// The items of one series source name: the trace of the path, or the store's named data field (nothing for
// an unknown field or one of the first three), or all its data fields.
void WriteItemSchemasOf(std::string& out, TNod& root, const TSeriesSource& source);

// ---- points
// The points of the source in [from, to], oldest first, at most kGrapherPointsMax, separated by ","; the
// number written. Nothing when to is before from.
int WriteGrapherPoints(std::string& out, TNod& root, const TSeriesSource& source, int32_t from, int32_t to);
