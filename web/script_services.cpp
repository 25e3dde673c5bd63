// The web services of the layers below the web: the web files of a web folder (found and made for the
// formulas' web file functions and the FTP server and resources) and the end of the session of the request
// being answered (for scripts).
#include "functions/formula/function_hooks.h"
#include "web/files/user_files.h"
#include "web/http_server.h"

namespace {

TNod* FindWebFile(TNod& folder, std::string_view name) {
  return FindWebFileNode(name, &folder);
}
TNod* CreateWebFile(TNod& folder, std::string_view name) {
  return CreateWebFileNode(name, &folder);
}
TNod* CreateWebFolder(TNod& folder, std::string_view name) {
  return CreateWebFolderNode(name, &folder);
}

void StopSession(THTMLBuffer& page) {
  WebSessionHooks.LogOff(page);
}

const bool ServicesInstalled =
    (WebFileHooks.Find.Install(&FindWebFile), WebFileHooks.CreateFile.Install(&CreateWebFile),
     WebFileHooks.CreateFolder.Install(&CreateWebFolder), StopSessionHook.Install(&StopSession), true);

}  // namespace
