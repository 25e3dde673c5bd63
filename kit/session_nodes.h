// Variables of the bound web session that hold a text or a node (kept as the node's URL path), and the
// session's start time. Without a bound session every writer does nothing and every reader gives its
// default (see the page buffer's session readers).
#pragma once

#include <cstdint>
#include <string_view>

#include "kernel/hook.h"

class THTMLBuffer;
class TNod;
struct TNodClass;

bool SetSessionVarStr(THTMLBuffer& page, std::string_view name, std::string_view text);
// The node's URL path; no node deletes the variable.
bool SetSessionVarNode(THTMLBuffer& page, std::string_view name, const TNod* node);
// The node the variable names (default: the folder), looked up from the current node as a node of the
// class; nil when none.
TNod* GetSessionVarNode(const THTMLBuffer& page, std::string_view name, const TNod* folder,
                        const TNodClass& cls);
// Creation time of the bound session (local seconds since 2000), 0 without one (SessionPageHooks).
int32_t SessionStartTime(const THTMLBuffer& page);
