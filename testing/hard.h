// The hardware object and the machine identity of node tests and fuzz targets: the application file kept in
// memory (writes counted, refused on demand), restarts counted, and the pass phrase setting of the file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kernel/hard.h"

class TMemHard : public THard {
 public:
  bool ReadAppFile(TBuffer& buffer) override;
  bool WriteAppFile(TBuffer& buffer) override;
  void Restart() override { ++Restarts; }
  // The setting SYSTEM.ZQ7Key answers the pass phrase when one is set; every setting else its default.
  std::string ConfigReadStr(const std::string& section, const std::string& key,
                            const std::string& def) override;

  std::vector<uint8_t> File;
  int Writes = 0;
  int Restarts = 0;
  bool RefuseWrites = false;
  std::string PassPhrase;  // the setting SYSTEM.ZQ7Key; empty: not set
};

// The machine identity the application file tests work with: the default record of product kind 19.
void UseTestIdentity();
