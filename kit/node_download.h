// The answer that downloads a subtree as a node file (nodes/node_files.h): a dated file named after the
// site (or "orvo-Data-PC" without a site name), then "-" and a suffix, with the extension "ZQ7".
#pragma once

#include <string>
#include <string_view>

class TNod;
class THTMLBuffer;

// Makes the page a download of the node's subtree; false (and an error page) when no container could be
// made.
bool AnswerNodeFile(THTMLBuffer& page, TNod* node, std::string_view suffix);
// The suffix the pages give a node's file: its path without the leading ":".
std::string NodeFileSuffix(const TNod& node);
