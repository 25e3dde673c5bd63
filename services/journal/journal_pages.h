// What the journal pages give the other pages that show journal grids (the resource and user pages).
#pragma once

class THTMLBuffer;
class TNod;
class TNodJrnl;

// Serves "EvKill" (erases that event) and "EvKillAll" for a page showing a journal grid and removes both
// from the query; erasing needs level 4. True when an erase-all request may run.
bool HandleEventKillFields(THTMLBuffer& page, TNodJrnl& journal);
// Serves "EvAcq": acknowledges that event in the name of the session's user (level 2 and up) and removes
// the parameter.
void HandleEventAckField(THTMLBuffer& page, TNodJrnl& journal);
// The journal tab of a resource page: the events of the node, newest first, 8 a page, with the erase-all
// variant.
void WriteNodeJournalGrid(THTMLBuffer& page, TNod& node, bool erase_all);
