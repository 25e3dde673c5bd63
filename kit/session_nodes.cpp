/*
 * Keeps a node in a session variable as its URL path and turns that path back into a node of the
 * wanted class by a lookup from the page's current node.
 */
#include "kit/session_nodes.h"

#include <string>

#include "kernel/fields.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "nodes/paths.h"

bool SetSessionVarStr(THTMLBuffer& page, std::string_view name, std::string_view text) {
  return page.SetSessionVar(name, text);
}

bool SetSessionVarNode(THTMLBuffer& page, std::string_view name, const TNod* node) {
  // A null node with an empty name deletes the variable named by one space, because
  // DeleteSessionVar with an empty name would clear the whole session.
  if (node == nullptr) return page.DeleteSessionVar(name.empty() ? std::string_view(" ") : name);
  return page.SetSessionVar(name, GetUrlPath(node));
}

TNod* GetSessionVarNode(const THTMLBuffer& page, std::string_view name, const TNod* folder,
                        const TNodClass& cls) {
  if (page.CurrentNode == nullptr || name.empty()) return nullptr;
  std::string url;
  page.GetSessionVar(name, folder != nullptr ? GetUrlPath(folder) : std::string(), 255, url);
  if (url.empty()) return nullptr;
  return FindByPathOfClass(page.CurrentNode, UrlToNodePath(url), cls);
}

int32_t SessionStartTime(const THTMLBuffer& page) {
  return page.SessionId != 0 ? SessionPageHooks.StartTime(page) : 0;
}
