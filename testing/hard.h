// The hardware object and the machine identity of node tests and fuzz targets: the application file and the
// named files kept in memory (writes counted, refused on demand, a flash write shown as pending on demand),
// restarts counted, and the pass phrase setting of the file.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "kernel/hard.h"

class TMemHard : public THard {
 public:
  bool ReadAppFile(TBuffer& buffer) override;
  bool WriteAppFile(TBuffer& buffer) override;
  void Restart() override { ++Restarts; }
  // The setting SYSTEM.ZQ7Key answers the pass phrase when one is set, a key of Settings its value; every
  // setting else its default.
  std::string ConfigReadStr(const std::string& section, const std::string& key,
                            const std::string& def) override;
  // Named files: written whole, read back, deleted; refused while RefuseWrites.
  bool WriteFile(const std::string& name, TBuffer& buffer) override;
  bool ReadFile(const std::string& name, TBuffer& buffer) override;
  bool DeleteFile(const std::string& name) override;
  bool WritePending() override { return Pending; }

  std::vector<uint8_t> File;
  int Writes = 0;
  int Restarts = 0;
  bool RefuseWrites = false;
  std::string PassPhrase;                       // the setting SYSTEM.ZQ7Key; empty: not set
  std::map<std::string, std::string> Settings;  // "SECTION.KEY" -> value
  std::map<std::string, std::vector<uint8_t>> Files;
  int FileWrites = 0;
  bool Pending = false;  // what WritePending answers
};

// A storage that admits a fixed number of bytes into the tree and as files (what a writer asks of
// THard::StoreRoom).
class TRoomHard : public TMemHard {
 public:
  bool StorageReady() override { return true; }
  uint64_t StoreRoom(TStoreUse /*use*/) override { return Room; }
  uint64_t Room = 0;
};

// The machine identity the application file tests work with: the default record of product kind 19.
void UseTestIdentity();
