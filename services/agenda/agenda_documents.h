// The agenda's JSON documents, read and written by the agenda application of the data center: the
// resource description, the periods and the instructions. Each writer appends its text to the buffer in
// the documents' byte form: members and entries separated by "," and CR, members in a fixed order, dates
// "YYYY-MM-DDTHH:MM:SSZ" (UTC), values with a point. The reader of a posted periods text is the agenda's
// ReadAgendaPeriods (services/agenda/agenda.h).
#pragma once

#include <string>

class TBuffer;
class THTMLBuffer;
class TNodRessSetPointsPlannedList;

// The resource description. page (may be nullptr) is the request whose user's command groups decide "ro".
void WriteAgendaResourceInfo(TBuffer& out, TNodRessSetPointsPlannedList& agenda, const THTMLBuffer* page);
// The values table of the inputs; clears the agenda's values-to-resend flag.
void WriteAgendaValues(TBuffer& out, TNodRessSetPointsPlannedList& agenda);
void WriteAgendaPeriods(TBuffer& out, TNodRessSetPointsPlannedList& agenda);
void WriteAgendaInstructions(TBuffer& out, TNodRessSetPointsPlannedList& agenda);
// The parse errors of the last post as a JSON object {"errors":[{"code","text","idOrigin","idItem"}...]}.
void WriteAgendaParseErrors(TBuffer& out, const TNodRessSetPointsPlannedList& agenda);
