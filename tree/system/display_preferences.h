// The display preferences: the system node's child 19 "Pref". It keeps the site-wide choices that shape the
// browser interface (the trend-graph viewer, the synoptic work-area size, the server presence check) and
// two stored settings; its page also gathers switches that belong to other nodes.
//
// The graph kind and the work-area size are kernel-wide values (0 at start) that the virtual properties
// `Graph` and `ScSize` read and write, so they are restored from the application file through them.
#pragma once

#include <cstdint>
#include <string>

#include "kernel/hook.h"
#include "nodes/named.h"

class THTMLBuffer;

// Child ids of the preferences.
enum : int32_t {
  kPrefDefZOPPort = 1,
  kPrefDOTestDelay = 3,
  kPrefScSize = 4,
  kPrefPing = 5,
  kPrefGraph = 6,
};

// The preferences page: its button that numbers the traces from the resources' labels, and the control
// (page code and index) of its full-screen check box.
constexpr int kPrefButtonAssign = 25;
constexpr int32_t kPrefFullScreenCode = 0;
constexpr int32_t kPrefFullScreenField = 1;
// The banner picture of the active skin: its upload form (a frame of the page) posts the picture to the
// upload page code; its second button puts the default picture back.
enum : int32_t { kPrefPageBannerUpload = 9, kPrefPageBannerForm = 10 };
constexpr int kPrefButtonBannerUpload = 1;
constexpr int kPrefButtonBannerReset = 2;
// The widths offered for the right-hand panel of the frameset.
constexpr int16_t kPrefPanelWidths[] = {180, 250, 300};

// Graph kinds: 0 default (taken as 3), 1 "ActiveX", 2 "OrvoGraphX", 3 "HTML 5", 4 none.
enum : uint8_t {
  kGraphDefault = 0,
  kGraphHtml5 = 3,
  kGraphNone = 4,
};

class TNodSystemPreferences : public TNodProperty {
 public:
  const TNodClass& Class() const override;
  ~TNodSystemPreferences() override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void NodeChanged(TNod* node) override;
  void WritePage() override;

  bool Ping();

 private:
  // Applies an uploaded banner picture or its reset; false when the upload was refused.
  bool ApplyBanner(THTMLBuffer& page, bool& changed);
  void WriteBrowserSection(THTMLBuffer& page, TNod* gui);
};

ORVO_NOD_CLASS(TNodSystemPreferences);

// The preferences node of the running tree (nil while there is none).
TNodSystemPreferences* SystemPreferences();
// The kernel-wide values behind `Graph` (0..4) and `ScSize` (0..3).
uint8_t GraphKind();
uint8_t WorkAreaSize();
// The graph kind in use: the default 0 counts as 3 ("HTML 5").
uint8_t EffectiveGraphKind();

// The graph folder's web menu update, called with the graph kind after `Graph` changed: the "Graph
// generator" entry follows the graph mode in use. The graph folder installs it while it runs.
extern THook<void(uint8_t graph_kind)> GraphMenuUpdateHook;

// The trace-number assignment of the resource registry ("Affecter automatiquement"): numbers the traces from
// the resources' labels and appends its report lines; true when something was numbered. Empty until the
// resource core exists.
extern THook<bool(std::string& report)> NumberTracesFromLabelsHook;
