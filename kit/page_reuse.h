// Reusing one page buffer for the requests of a kept-alive connection: the buffer and its head keep their
// storage, every field of the request, the session, the answer and the page frame goes back to the value
// of a new page buffer, so nothing of one request reaches the next.
#pragma once

class THTMLBuffer;

// Empties the page and gives every field its initial value; the storage of the page and its head stays.
// The controls of the page are freed and the shared script sections emptied (as by a full clear).
void ResetPageForNextRequest(THTMLBuffer& page);
