// The web services the script functions call: the web files of a web folder and the end of the session of
// the request being answered.
#include "functions/formula/function_hooks.h"
#include "web/files/user_files.h"
#include "web/http_server.h"

namespace {

TNod* FindWebFile(TNod& folder, std::string_view name) {
  return FindWebFileNode(name, &folder);
}

TNod* CreateWebFile(TNod& folder, std::string_view name, bool folder_kind) {
  return folder_kind ? CreateWebFolderNode(name, &folder) : CreateWebFileNode(name, &folder);
}

bool RenameWebFile(TNod& node, std::string_view name) {
  if (!node.IsOfClass(ClassTNodForWEB)) return false;
  static_cast<TNodForWEB&>(node).SetFileName(name);
  return true;
}

void StopSession(THTMLBuffer& page) {
  WebSessionHooks.LogOff(page);
}

const bool ScriptHooksInstalled =
    (FindWebFileHook.Install(&FindWebFile), CreateWebFileHook.Install(&CreateWebFile),
     RenameWebFileHook.Install(&RenameWebFile), StopSessionHook.Install(&StopSession), true);

}  // namespace
