/*
 * Builds the addresses of hosted web applications, writes the page script that opens one in an
 * IFRAME, and ties their services and commands into the node tree. At creation the folder declares
 * the services that were linked in, and a command looks up the service above it, whose switch then
 * governs it. The launcher picks one of two address forms from the site settings and puts the
 * session and site parameters behind a "#".
 */
#include "web/ria/ria.h"

#include "kernel/binding.h"
#include "kernel/conversions.h"
#include "kernel/escaping.h"
#include "kernel/fields.h"
#include "kernel/identity.h"
#include "kernel/texts.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "nodes/root.h"
#include "nodes/values.h"
#include "web/files/user_files.h"

// The application services of the later subsystems; the folder declares those that are built.
extern const TNodClass ClassTNodRIASGrph __attribute__((weak));
// A weak symbol that nothing defines has a null address, so the program links without these
// classes and HandleStage can test for them.
extern const TNodClass ClassTNodRIASagenda __attribute__((weak));

ORVO_NOD_CLASS_DEFINE(TNodRIAServer, TNodFolder, NodInfoDefault(0, 0));
ORVO_NOD_CLASS_DEFINE(TNodRIAService_, TNodPropBoolean, NodInfoDefault(kKindBoolean, 0), nullptr);
ORVO_NOD_CLASS_DEFINE(TNodRIACmd_, TNodProperty, NodInfoDefault(0, 0), nullptr);

namespace {

// Texts (assets/texts/web/ria.txt).
constexpr int32_t kRiaTextApplicationAbsent = 987100;

std::string_view RiaWithoutTrailingSlash(std::string_view s) {
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return s;
}

std::string_view RiaWithoutOuterSlashes(std::string_view s) {
  while (!s.empty() && s.front() == '/') s.remove_prefix(1);
  return RiaWithoutTrailingSlash(s);
}

// The application's language parameter: the current language's two-letter code.
const char* RiaLanguageCode() {
  static constexpr const char* kCodes[] = {"fr", "en", "de", "it", "es", "en", "ca"};
  const int slot = CurrentLanguage();
  return slot >= 0 && slot < static_cast<int>(std::size(kCodes)) ? kCodes[slot] : "fr";
}

// A hosting root of "/apps/", application "Plan", version "/Latest/" and file "index.html" give
// "/apps/Plan/Latest/index.html"; the application and the file are joined as given.
std::string RiaHostedPath(std::string_view application, std::string_view version, std::string_view file) {
  return std::string(RiaWithoutTrailingSlash(SiteSettings().HostingRootDir)) + "/" +
         std::string(application) + "/" + std::string(RiaWithoutOuterSlashes(version)) + "/" +
         std::string(file);
}

// Whether the web root serves the file at the path.
bool RiaServedHere(const THTMLBuffer& page, const std::string& path) {
  TNod* root = page.SiteRoot != nullptr ? page.SiteRoot->Root() : nullptr;
  return root != nullptr && !path.empty() && path.front() == '/' && FindWebPathNode(path, root) != nullptr;
}

// Whether RootPath names this system's own origin: a path of its own, or the origin the page was asked on.
bool RiaRootPathIsOwnOrigin(const THTMLBuffer& page) {
  const std::string& root = SiteSettings().RootPath;
  if (root.empty()) return false;
  // A second slash makes the address scheme-relative: "//host/x" names a host of its own, while
  // "/" and "/x" stay on this one.
  if (root.front() == '/') return root.size() < 2 || root[1] != '/';
  return !page.HostText.empty() && SameText(RiaHostOrigin(root), "http://" + page.HostText);
}

}  // namespace

void TNodRIAServer::HandleStage(uint8_t stage) {
  TNodFolder::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  // These names and those in GetChildName are two copies and have to change together.
  if (&ClassTNodRIASGrph != nullptr) DeclareNamedChild(kRiaGrapher, ClassTNodRIASGrph, 0xB7, "Grph");
  if (&ClassTNodRIASagenda != nullptr) DeclareNamedChild(kRiaAgenda, ClassTNodRIASagenda, 0xB7, "Agenda");
}

std::string TNodRIAServer::GetChildName(int32_t id) const {
  if (id == kRiaGrapher) return "Grph";
  if (id == kRiaAgenda) return "Agenda";
  return TNodFolder::GetChildName(id);
}

bool TNodRIAService_::IsEnabled() {
  return GetAsBoolean(*this);
}

namespace {
constexpr size_t kRiaLauncherSettingMax = 255;
}  // namespace

bool TNodRIAService_::GetChildValue(int32_t id, TZODValue& value) {
  // Both ids are -1 until KeepLauncherSettings sets them, so without the test for a negative id a
  // request for -1 would match a setting.
  if (id < 0 || (id != page_id_ && id != version_id_)) return TNodPropBoolean::GetChildValue(id, value);
  ValueFromStr(value, id == version_id_ ? version_ : web_page_name_);
  return true;
}

bool TNodRIAService_::SetChildValue(int32_t id, const TZODValue& value) {
  if (id < 0 || (id != page_id_ && id != version_id_)) return TNodPropBoolean::SetChildValue(id, value);
  UpdateStringField(*this, id, ValueAsStr(value), id == version_id_ ? version_ : web_page_name_,
                    kRiaLauncherSettingMax);
  return true;
}

void TNodRIACmd_::HandleStage(uint8_t stage) {
  TNodProperty::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  // The walk stops at the first service, so the inner one of nested services wins. The pointer is
  // not owned; with no service above, it stays null and the command counts as disabled.
  for (TNod* up = Parent(); up != nullptr; up = up->Parent())
    if (auto* service = dynamic_cast<TNodRIAService_*>(up)) {
      service_ = service;
      break;
    }
}

bool TNodRIACmd_::IsEnabled() {
  return service_ != nullptr && service_->IsEnabled();
}

std::string RiaKindField(int kind) {
  static constexpr const char* kNames[] = {"-", "DIGITAL", "ANALOG", "STRING", "-"};
  return std::string("\"Kind\":\"") + kNames[kind >= 0 && kind <= 4 ? kind : 0] + "\"";
}

std::string RiaHostOrigin(std::string_view root_path) {
  size_t at = 0;
  for (int n = 0; n < 3; ++n) {
    at = root_path.find('/', n == 0 ? 0 : at + 1);
    if (at == std::string_view::npos) return std::string(root_path);
  }
  return std::string(root_path.substr(0, at));
}

std::string RiaHostOrigin() {
  return RiaHostOrigin(SiteSettings().RootPath);
}

std::string BuildRiaAppUrl(std::string_view application, std::string_view version, std::string_view file) {
  return std::string(RiaWithoutTrailingSlash(SiteSettings().RootPath)) +
         RiaHostedPath(application, version, file) + "?lang=" + RiaLanguageCode();
}

std::string BuildRiaHostedUrl(std::string_view application, std::string_view version) {
  // The lang parameter has already opened the query, so "&" replaces the suffix's first character.
  // substr(1) throws on an empty text: VersionSuffix must return at least one character.
  return RiaHostedPath(application, version, "index.html") + "?lang=" + RiaLanguageCode() + "&" +
         VersionSuffix().substr(1);
}

std::string BuildRiaParams(std::string_view route, std::string_view extra) {
  std::string session = SessionPrefixText();
  if (!session.empty() && session.front() == '/') session.erase(0, 1);
  const std::string site = IdToText(CurrentIdentity().Id);
  std::string wid;
  // The site id "#12" travels as "%2312", since a raw "#" is a delimiter in an address; other
  // characters pass unchanged.
  for (char c : site) wid += c == '#' ? std::string("%23") : std::string(1, c);
  return std::string(route) + "?wsid=" + session + "&wid=" + wid + std::string(extra);
}

void WriteRiaLauncherScript(THTMLBuffer& page, std::string_view application, std::string_view iframe_id,
                            std::string_view version, bool origin_flag, std::string_view container_id,
                            std::string_view extra, std::string_view route, std::string_view file) {
  std::string url;
  // The hosted form is tried first and always opens index.html; file matters only for the RootPath
  // form. If neither test holds, url stays empty and only the note is written.
  if (SiteSettings().OnPremises && RiaServedHere(page, RiaHostedPath(application, version, "index.html")))
    url = BuildRiaHostedUrl(application, version);
  else if (RiaRootPathIsOwnOrigin(page))
    url = BuildRiaAppUrl(application, version, file);
  if (url.empty()) {
    page.Write("<p class=\"WError\">");
    page.WriteEscaped(GetText(kRiaTextApplicationAbsent) + " (" + std::string(application) + ")");
    page.Write("</p>");
    return;
  }
  auto quoted = [](std::string_view s) { return Escape(s, kEscapeScriptString); };
  page.Write(
      "<script type=\"text/javascript\">(function(window) {window.addEventListener('load', function() {"
      "var origin=window.location.origin;"
      "if(!origin){ origin = window.location.protocol + \"//\" + window.location.hostname + "
      "(window.location.port ? \":\" + window.location.port: \"\") }"
      "var srcBase = '");
  page.Write(quoted(url) + "#");
  // Closes the script string, adds the origin known at run time and reopens it, so the origin
  // precedes the route; without the flag it goes last, as apiRoot.
  if (origin_flag) page.Write("/'+encodeURIComponent(origin)+'");
  page.Write(quoted(BuildRiaParams(route, extra)) + "';");
  if (!origin_flag) page.Write("srcBase += '&apiRoot=' + origin;");
  page.Write("var iframe = document.createElement('iframe');iframe.id = '" + quoted(iframe_id) +
             "';iframe.name = '" + quoted(iframe_id) +
             "';iframe.style.top = 0;iframe.style.bottom = 0;iframe.style.right = 0;iframe.style.left = 0;"
             "iframe.style.position = 'absolute';iframe.style.border = 0;iframe.style.borderRadius = 0;"
             "iframe.style.display = 'block';iframe.style.width = '100%';iframe.style.height = '100%';"
             "iframe.src = srcBase;");
  // The script waits for the load event, so elements that follow it in the page can be found; an
  // unknown id falls back to the body.
  if (!container_id.empty())
    page.Write("var container = document.getElementById('" + quoted(container_id) + "') || document.body;");
  else
    page.Write("var container = document.body;");
  page.Write("container.appendChild(iframe);});})(window);</script>");
}

void WriteRiaJsonAnswer(THTMLBuffer& page, std::string_view out) {
  // Held across BeginRawAnswer and put back, so the status set by the command does not depend on
  // what that call does to it.
  const uint16_t status = page.StatusOverride;
  page.BeginRawAnswer();
  page.StatusOverride = status;
  page.CorsAnswer = true;
  page.ExpiresStamp = 1;
  if (page.RequestMethod != kHttpOptions) {
    page.ContentKind = kContentJson;
    page.CharsetKind = kCharsetUtf8;
    page.AppendStr(out);
  }
  page.EndRawAnswer();
}
