// The kept items of process-wide state (testing/process_state.h): a name and how to take, compare and put
// back each value.
#include "testing/process_state.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "functions/formula/evaluator.h"
#include "functions/formula/formula_property.h"
#include "functions/formula/function_hooks.h"
#include "kernel/binding.h"
#include "kernel/clock.h"
#include "kernel/hooks.h"
#include "kernel/texts.h"
#include "kit/flash_file_picker.h"
#include "kit/menu_entries.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "kit/picking.h"
#include "net/core/circuit.h"
#include "net/core/ip_network.h"
#include "net/core/line_host.h"
#include "net/core/page_hooks.h"
#include "net/core/remote_action.h"
#include "net/core/tele.h"
#include "net/core/trace_ring.h"
#include "net/dorix/server.h"
#include "net/dorix/session.h"
#include "net/ftp/ftp_server.h"
#include "net/host/host_sockets.h"
#include "net/modem/autoconf.h"
#include "net/smtp/smtp_client.h"
#include "net/tcpip/ip_node.h"
#include "net/tusca/session.h"
#include "net/zop/session.h"
#include "nodes/hard_node.h"
#include "nodes/journal_event.h"
#include "nodes/node.h"
#include "nodes/page_hooks.h"
#include "nodes/users.h"
#include "nodes/web_files.h"
#include "resources/journal_hooks.h"
#include "resources/registry.h"
#include "services/access/key_folder.h"
#include "services/journal/journal.h"
#include "services/users/user_hooks.h"
#include "shell/pc/flash_pages.h"
#include "shell/pc/hard_nodes.h"
#include "testing/clock.h"
#include "tree/attributes/alarm_zones.h"
#include "tree/system/display_preferences.h"
#include "tree/system/system_node.h"
#include "web/files/web_files.h"
#include "web/frameset/frameset.h"
#include "web/http_server.h"
#include "web/menus/menus.h"
#include "web/skins/skins.h"

namespace process_state {

// An object kept byte for byte: hooks, hook structs of hooks, pointers, plain settings structs.
template <class T>
TItem Bytes(std::string name, T& object) {
  // Take, Same and Restore below work on raw bytes, which is valid only for trivially copyable
  // types. With a std::string or std::function inside, a byte copy would duplicate ownership of
  // its memory, so such an object is refused here at compile time.
  static_assert(std::is_trivially_copyable_v<T>);
  // The three lambdas hold the object's address, not its value, so each call sees the object as it
  // is at that moment. The object must therefore outlive every snapshot that holds the item.
  T* at = &object;
  // The copy is made as a T and then handed on as shared_ptr<void>, which still remembers how to
  // delete a T. Same and Restore get back only a bare pointer, so they must be used with a copy
  // that this same item's Take made.
  return {std::move(name), [at] { return std::shared_ptr<void>(std::make_shared<T>(*at)); },
          [at](const void* kept) { return std::memcmp(at, kept, sizeof(T)) == 0; },
          [at](const void* kept) { std::memcpy(static_cast<void*>(at), kept, sizeof(T)); }};
}

// A hook or hook struct that its service fills once for the process with free functions (the first node of
// the service installs them, none removes them): filling an empty one is no change; anything else is.
template <class T>
TItem InstalledOnce(std::string name, T& object) {
  // Take and Restore stay those of Bytes; only the comparison is replaced. Since a snapshot
  // restores just the items whose Same answers false, a first installation is neither reported nor
  // undone.
  TItem item = Bytes(std::move(name), object);
  item.Same = [at = &object](const void* kept) {
    const auto* bytes = static_cast<const unsigned char*>(kept);
    // The emptiness test looks at the kept copy, not at the live object. Kept all zero and now
    // filled counts as the same; kept filled and now cleared, or filled with other functions,
    // counts as a change and is put back.
    const bool was_empty = std::all_of(bytes, bytes + sizeof(T), [](unsigned char b) { return b == 0; });
    return was_empty || std::memcmp(at, kept, sizeof(T)) == 0;
  };
  return item;
}

// A value read and written through the owner's functions.
template <class T, class Get, class Set>
TItem Value(std::string name, Get get, Set set) {
  // T is named by the caller because it fixes the type of the kept copy, which Same and Restore
  // cast back to. It needs an operator==, and set must accept what get answered: with a kept time
  // zone of 1 and a current one of 2, Restore calls set(1).
  return {std::move(name), [get] { return std::shared_ptr<void>(std::make_shared<T>(get())); },
          [get](const void* kept) { return get() == *static_cast<const T*>(kept); },
          [set](const void* kept) { set(*static_cast<const T*>(kept)); }};
}

// The comparison decides whether the settings are restored at all: a difference in a field that is
// not listed here is not reported, and alone it does not lead to a restore. A new field of the
// settings belongs in this list too.
bool SameSiteSettings(const TSiteSettings& a, const TSiteSettings& b) {
  return a.Identity == b.Identity && a.Label == b.Label && a.Url == b.Url && a.Mail == b.Mail &&
         a.MailPassword == b.MailPassword && a.HelpLink == b.HelpLink && a.RootPath == b.RootPath &&
         a.OnPremises == b.OnPremises && a.HostingRootDir == b.HostingRootDir &&
         a.AutoLanguage == b.AutoLanguage;
}

// The clock source: a test's own source must be gone at its end (its object ends with the test); the
// machine's clocks and the shared test clock may be there (testing/clock.h: the test clock stays installed
// for every test that sets the uptime through it).
TItem ClockSourceItem() {
  // What is kept is the address of the current source, not a copy of it. Restore ignores that
  // address and hands SetClockSource a null pointer, so a kept source that has since been
  // destroyed is not installed again.
  return {"the clock source",
          [] { return std::shared_ptr<void>(std::make_shared<TClockSource*>(&CurrentClockSource())); },
          [](const void* kept) {
            // The kept pointer is only compared, never dereferenced, so it does no harm if its
            // source is gone. The casts to a pointer type give null for another kind of source
            // instead of throwing.
            TClockSource& now = CurrentClockSource();
            return &now == *static_cast<TClockSource* const*>(kept) ||
                   dynamic_cast<TSystemClockSource*>(&now) != nullptr || IsTestClock(now);
          },
          [](const void*) { SetClockSource(nullptr); }};
}

// Builds the list afresh for each snapshot; its order is the order in which changes are named and
// put back. State that has no entry here is not checked. A new global goes in with Bytes when it
// is trivially copyable, with Value when it is reached through functions, and with InstalledOnce
// when its first filling is meant to last.
std::vector<TItem> Items() {
  std::vector<TItem> items;
  items.push_back(Value<int>("the time zone", &GetTimeZoneHours, &SetTimeZoneHours));
  items.push_back(Value<bool>("the summer-time switch", &GetSummerTime, &SetSummerTime));
  items.push_back(Value<int>("the language", &CurrentLanguage, [](int slot) { SetLanguage(slot); }));
  // Written out by hand because SiteSettings() gives a reference to assign through and the
  // comparison is a function of its own. Take and Restore copy the whole struct, so once a listed
  // field differs, the unlisted ones come back with it.
  items.push_back({"the site settings",
                   [] { return std::shared_ptr<void>(std::make_shared<TSiteSettings>(SiteSettings())); },
                   [](const void* kept) {
                     return SameSiteSettings(SiteSettings(), *static_cast<const TSiteSettings*>(kept));
                   },
                   [](const void* kept) { SiteSettings() = *static_cast<const TSiteSettings*>(kept); }});
  items.push_back(Value<bool>("the monitor switch (SetNetMonitor)", &NetMonitorOn, &SetNetMonitor));
  items.push_back(ClockSourceItem());
  // For the entries made with Bytes, pointers are compared and put back as addresses: a change
  // inside what they point at goes unnoticed. The string is the name that Changed() answers.
  items.push_back(Bytes("TraceEnabled", TraceEnabled));
  items.push_back(Bytes("MakeTraceRing", MakeTraceRing));
  items.push_back(Bytes("NetTraceHook", NetTraceHook));
  items.push_back(Bytes("KernelHooks", KernelHooks));
  items.push_back(Bytes("IdleHook", IdleHook));
  items.push_back(Bytes("UserServices", UserServices));
  items.push_back(Bytes("UserSessionServices", UserSessionServices));
  items.push_back(Bytes("nodes WebFileHooks", ::WebFileHooks));
  items.push_back(Bytes("NodChangeLogHooks", NodChangeLogHooks));
  items.push_back(Bytes("EventSitesRegisteredHook", EventSitesRegisteredHook));
  items.push_back(Bytes("NodPageHooks", NodPageHooks));
  items.push_back(Bytes("FlashFilePickerHooks", FlashFilePickerHooks));
  items.push_back(Bytes("PictureHooks", PictureHooks));
  items.push_back(Bytes("MenuEntryHooks", MenuEntryHooks));
  items.push_back(InstalledOnce("SkinHooks", SkinHooks));  // what its functions read (ActiveSkin) is kept
  items.push_back(Bytes("SessionPageHooks", SessionPageHooks));
  items.push_back(Bytes("CurrentPageBuffer", CurrentPageBuffer));
  items.push_back(Bytes("GraphMenuUpdateHook", GraphMenuUpdateHook));
  items.push_back(Bytes("ClearJournalHook", ClearJournalHook));
  // Being InstalledOnce, a hook filled after an empty snapshot stays in place for the tests that
  // follow, even after Restore.
  items.push_back(InstalledOnce("TraceBlockBackupHook", TraceBlockBackupHook));
  items.push_back(Bytes("ResourceJournalHooks", ResourceJournalHooks));
  items.push_back(Bytes("ScriptRoutineHooks", ScriptRoutineHooks));
  items.push_back(Bytes("MonthPlanHooks", MonthPlanHooks));
  items.push_back(Bytes("FlashFileConfigHook", FlashFileConfigHook));
  items.push_back(Bytes("TraceExportHook", TraceExportHook));
  items.push_back(Bytes("StopSessionHook", StopSessionHook));
  items.push_back(Bytes("WritePublicVariableTreeHook", WritePublicVariableTreeHook));
  items.push_back(Bytes("FtpDiskFilesHook", FtpDiskFilesHook));
  items.push_back(Bytes("AutoConfSiteHooks", AutoConfSiteHooks));
  items.push_back(Bytes("IpNameServiceHooks", IpNameServiceHooks));
  items.push_back(Bytes("SmtpActionMailHook", SmtpActionMailHook));
  items.push_back(Bytes("TuscaClientHooks", TuscaClientHooks));
  items.push_back(Bytes("ZopPeerHooks", ZopPeerHooks));
  items.push_back(Bytes("DorixClientHooks", DorixClientHooks));
  items.push_back(Bytes("DorixActionHooks", DorixActionHooks));
  items.push_back(Bytes("DorixTraceHooks", DorixTraceHooks));
  items.push_back(Bytes("DorixPublicationHooks", DorixPublicationHooks));
  items.push_back(Bytes("DorixModemHooks", DorixModemHooks));
  items.push_back(Bytes("DorixKeyBoxHooks", DorixKeyBoxHooks));
  items.push_back(Bytes("AcceptLimits", AcceptLimits));
  items.push_back(Bytes("LineHostHooks", LineHostHooks));
  items.push_back(Bytes("RemoteActionHooks", RemoteActionHooks));
  items.push_back(Bytes("NetPageHooks", NetPageHooks));
  items.push_back(Bytes("SystemMenuFolder", SystemMenuFolder));
  // Kept with Bytes, so it returns to its old value even when SkinHooks, whose functions read it,
  // stays filled.
  items.push_back(Bytes("ActiveSkin", ActiveSkin));
  items.push_back(Bytes("HttpBodyLimit", HttpBodyLimit));
  items.push_back(Bytes("HttpHeldLimit", HttpHeldLimit));
  items.push_back(Bytes("WebSessionHooks", WebSessionHooks));
  items.push_back(Bytes("PictureLibraryNode", PictureLibraryNode));
  items.push_back(Bytes("SystemGuiNode", SystemGuiNode));
  items.push_back(Bytes("JournalPublishHooks", JournalPublishHooks));
  items.push_back(Bytes("UserJournalHooks", UserJournalHooks));
  items.push_back(Bytes("UserAgentHooks", UserAgentHooks));
  items.push_back(Bytes("KeyBoxImportHook", KeyBoxImportHook));
  items.push_back(Bytes("GlobalKeyBoxNode", GlobalKeyBoxNode));
  items.push_back(Bytes("ZoneKeyBoxHooks", ZoneKeyBoxHooks));
  items.push_back(Bytes("FlashImageFilesHook", FlashImageFilesHook));
  items.push_back(Bytes("FlashSettingsPageHook", FlashSettingsPageHook));
  return items;
}

}  // namespace process_state

// The copies are taken in the order of the items, so kept_[i] always belongs to items_[i]. Changed
// and Restore rely on this pairing.
TProcessStateSnapshot::TProcessStateSnapshot() : items_(process_state::Items()) {
  for (auto& item : items_) kept_.push_back(item.Take());
}

// Destroying a snapshot puts nothing back; the owner has to call Restore first, as
// TKeptProcessState does in its destructor.
TProcessStateSnapshot::~TProcessStateSnapshot() = default;

// Compares the live state with the copies without altering either, so it can be called repeatedly.
// An empty answer means that no item counts as changed by its own Same.
std::vector<std::string> TProcessStateSnapshot::Changed() const {
  std::vector<std::string> names;
  for (size_t i = 0; i < items_.size(); ++i)
    if (!items_[i].Same(kept_[i].get())) names.push_back(items_[i].Name);
  return names;
}

// Items that still count as the same are skipped, and this matters: an unconditional restore would
// empty hooks that InstalledOnce lets stay and would take away the shared test clock. The copies
// are not used up, so a later call restores the same state again.
void TProcessStateSnapshot::Restore() const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (!items_[i].Same(kept_[i].get())) items_[i].Restore(kept_[i].get());
}
