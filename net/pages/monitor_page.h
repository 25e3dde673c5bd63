// The page of a trace ring (TNetMonitor): the owner's monitor pop-up with its export, clear and automatic
// refresh buttons, and the table of the newest lines.
#pragma once

class TNetMonitor;

// The table of the n newest lines (at most 1000) into the current page buffer.
void WriteMonitorTable(const TNetMonitor& monitor, int n);
// The page: export (action 25), clear (26) and automatic refresh (27), then the title and the table.
void WriteMonitorPage(TNetMonitor& monitor);
