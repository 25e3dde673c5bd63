// The configuration node: the system node's child 21 "Config". It applies the machine settings of
// "Config.ini" once after start (the SYSTEM keys that describe the machine and the USER pairs of a node path
// and a value that preset the tree), and its page ("Config.ini" tab of the disk pages) lists and edits both
// sections and applies, deletes or regenerates the USER pairs.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "nodes/named.h"

class THTMLBuffer;

// The page's commands (query parameter "ValConf").
enum : int32_t { kConfigApply = 26, kConfigDeleteUser = 27, kConfigGenerate = 28 };
// Page codes: 0 the settings, 17 the upload form (a file posted to the page is refused).
constexpr int32_t kConfigPageUpload = 17;
// Columns of the controls: the page names them MakeControlName(row, column).
enum : int32_t { kConfigColEnabled = 2, kConfigColValue = 4, kConfigColPath = 6, kConfigColUserValue = 7 };
// The number of SYSTEM keys, and the USER entries past which the page offers no new row.
constexpr int kConfigSystemKeys = 11;
constexpr int kConfigMaxUserEntries = 1000;

// The SYSTEM key of a row (0..10), "" outside.
const char* ConfigSystemKey(int row);
// A USER line "KEY=VALUE[=...]" split into its key (before the first "=") and value (up to a second "=").
std::pair<std::string, std::string> SplitConfigEntry(const std::string& line);
// Whether the FILE_ZQ7 value is a plain file name of the flash disk (no folder, no "..").
bool IsPlainSettingsFileName(const std::string& name);

class TNodConfig : public TNodProperty {
 public:
  const TNodClass& Class() const override;
  ~TNodConfig() override;
  void HandleStage(uint8_t stage) override;
  void WritePage() override;

  void ApplySettings();
  void GenerateSettings();
  // Empties the USER section only (the SYSTEM keys stay).
  void DeleteUserSettings();
  // The USER entries the page shows (empty keys and SYSTEM key names skipped, cut to 127); with render,
  // the rows of the current page are written. The number of entries.
  uint16_t WriteUserRows(bool render);
  bool Applied() const { return applied_; }

 private:
  bool ApplyPostedEdits(THTMLBuffer& p);
  void WriteSystemTable(THTMLBuffer& p);
  void WriteUserTable(THTMLBuffer& p);
  void WriteUserRow(THTMLBuffer& p, uint16_t number, const std::string& key, const std::string& value,
                    bool is_new);
  void WriteFooter(THTMLBuffer& p, int32_t code);

  bool applied_ = false;
};

ORVO_NOD_CLASS(TNodConfig);

// The configuration node of the running tree (nil while there is none).
TNodConfig* ConfigNode();
