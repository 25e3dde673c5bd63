// The rich web applications: the folder "RIA" of the process root that groups their services, the bases of
// a service and of one of its JSON commands, and the launcher a page writes to run an application in an
// IFRAME with the session and site identifiers it calls back with.
//
// The launcher only starts an application that this system serves itself (its files in the web root under
// HostingRootDirName, with OnPremisesEnabled on) or one whose RootPath has the origin of the page's own
// address: the application's address carries the session id, which never leaves the host. Any other
// application is shown as absent.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "nodes/named.h"
#include "nodes/properties.h"

class THTMLBuffer;

// Children of the folder.
enum : int32_t { kRiaGrapher = 1, kRiaAgenda = 2 };

class TNodRIAServer : public TNodFolder {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  // The services are properties: their names are the folder's.
  std::string GetChildName(int32_t id) const override;
  int8_t GetReadLevel() const override { return 0; }
};

// One web-application service; its Boolean value switches it on.
// NOLINTNEXTLINE(readability-identifier-naming): the base classes of the services keep their names with "_".
class TNodRIAService_ : public TNodPropBoolean {
 public:
  const TNodClass& Class() const override;
  bool IsEnabled();
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;

  // The launcher's page ("index.html") and the application's version folder ("Latest").
  const std::string& WebPageName() const { return web_page_name_; }
  const std::string& Version() const { return version_; }

 protected:
  // The children that hold the two launcher settings (texts of at most 255 characters); a service names
  // them once, and the base reads and writes them.
  void KeepLauncherSettings(int32_t page_id, int32_t version_id) {
    page_id_ = page_id;
    version_id_ = version_id;
  }

 private:
  int32_t page_id_ = -1;
  int32_t version_id_ = -1;
  std::string web_page_name_ = "index.html";
  std::string version_ = "Latest";
};

// One JSON command of a service; it finds its service (the nearest service above it) at creation.
// NOLINTNEXTLINE(readability-identifier-naming)
class TNodRIACmd_ : public TNodProperty {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  bool IsEnabled();
  TNodRIAService_* Service() const { return service_; }

 private:
  TNodRIAService_* service_ = nullptr;
};

ORVO_NOD_CLASS(TNodRIAServer);
ORVO_NOD_CLASS(TNodRIAService_);
ORVO_NOD_CLASS(TNodRIACmd_);

// The JSON member "Kind":"<name>" of a resource kind code (0..4; other codes as 0).
std::string RiaKindField(int kind);

// The scheme and host of an address: the part before its third "/" (the whole text when it has fewer).
std::string RiaHostOrigin(std::string_view root_path);
// The application host's origin (RootPath of the system node).
std::string RiaHostOrigin();
// RootPath, HostingRootDirName, the application, the version folder and the file, with single slashes, then
// "?lang=" and the current language's code.
std::string BuildRiaAppUrl(std::string_view application, std::string_view version, std::string_view file);
// The form for an application the system serves itself: HostingRootDirName, the application, the version
// folder, "/index.html?lang=" + the language's code + "&_=" + the page kit's version stamp.
std::string BuildRiaHostedUrl(std::string_view application, std::string_view version);
// The route, "?wsid=" + the session prefix without its "/", "&wid=" + the site id ("#" as "%23"), then the
// extra parameters.
std::string BuildRiaParams(std::string_view route, std::string_view extra);

// The answer of a JSON command, its body `out` made from the request beforehand: the status the command set,
// open to other origins, never cached; an OPTIONS request gets the headers only.
void WriteRiaJsonAnswer(THTMLBuffer& page, std::string_view out);

// Writes the launcher script of an application into the page, or the note that the application is absent
// when it is neither served here nor on the page's own origin.
void WriteRiaLauncherScript(THTMLBuffer& page, std::string_view application, std::string_view iframe_id,
                            std::string_view version, bool origin_flag, std::string_view container_id,
                            std::string_view extra, std::string_view route, std::string_view file);
