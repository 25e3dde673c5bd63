/*
 * Recognises web files and stores among tree nodes by dynamic_cast and maps file name segments to
 * node names.
 */
#include "nodes/web_files.h"

#include "kernel/zod.h"
#include "nodes/node.h"

// Constant initialisation means hooks installed by another file's static initialiser cannot be
// overwritten later.
constinit TWebFileHooks WebFileHooks;

TWebFile* AsWebFile(TNod* node) {
  return dynamic_cast<TWebFile*>(node);
}

TWebFileStore* WebFileStoreOf(TNod* node) {
  for (; node != nullptr; node = node->Parent())
    if (auto* store = dynamic_cast<TWebFileStore*>(node)) return store;
  return nullptr;
}

bool WebFileNameToNodeName(std::string_view segment, std::string& node_name, std::string& extension) {
  node_name.clear();
  extension.clear();
  if (segment.size() >= 20) {
    size_t dot = segment.rfind('.');
    if (dot != std::string_view::npos) extension = std::string(segment.substr(dot + 1, 7));
    return false;
  }
  std::string candidate(segment);
  for (char& c : candidate)
    if (c == '.') c = '~';
  // Any change made by the normalising shows as a difference from the candidate. The name is then
  // still returned, but with the answer false; only an overlong segment leaves it empty.
  node_name = MakeNodeName(candidate);
  bool clean = node_name == candidate;
  // The text after the last separator, or the whole name without one ("README").
  if (clean) {
    size_t tilde = node_name.rfind('~');
    extension = node_name.substr(tilde == std::string::npos ? 0 : tilde + 1, 7);
  } else {
    size_t dot = segment.rfind('.');
    extension = std::string(segment.substr(dot == std::string_view::npos ? 0 : dot + 1, 7));
  }
  return clean;
}
