// A folder with its own read and write levels ("ReadAcces", "WriteAcces", user kinds 0..4): the nodes below
// it that keep the inherited levels take its levels, and the HTTP server checks them before a page is
// written or a value changed. An administrator sets them on the folder's page.
#pragma once

#include <cstdint>

#include "nodes/named.h"

// Child ids of the access folder.
enum : int32_t { kAccessRead = 1, kAccessWrite = 2 };
constexpr int8_t kAccessDefaultLevel = 4;

class TNodFolderFireWall : public TNodFolder {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  TNodInfo GetInfo() const override;
  std::string GetChildName(int32_t id) const override;
  // The folder's own levels: it never defers to its parent.
  int8_t GetReadLevel() const override { return read_; }
  int8_t GetWriteLevel() const override { return write_; }
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void WritePage() override;

 protected:
  // The level property of the id (the children of a subclass may use the same ids).
  TNod* AccessProperty(int32_t id) const;

  int8_t read_ = kAccessDefaultLevel;
  int8_t write_ = kAccessDefaultLevel;
};

ORVO_NOD_CLASS(TNodFolderFireWall);
