// What end-to-end tests read and write of a data folder the program left: its flash image file in a
// memory-only disk of the default geometry (files read and written as the program does, the image written
// back to the file), and an application file loaded in this process into a tree built as the program builds
// it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "nodes/root.h"
#include "shell/pc/flash_disk.h"
#include "shell/tree_link.h"
#include "testing/process_state.h"

class TImage {
 public:
  explicit TImage(const std::filesystem::path& image);
  ~TImage();
  TImage(const TImage&) = delete;
  TImage& operator=(const TImage&) = delete;

  // Size of the image file read (0 when it was missing).
  size_t FileSize() const { return size_; }
  // The content of a flash file; "<none>" when it is missing or unreadable.
  std::string File(const std::string& name);
  // Writes a flash file and reads it back; false when it did not come back as written.
  bool Write(const std::string& name, const std::string& content);
  // Writes a file that takes every free sector but `spare`, past the floors the program's writers keep (a
  // disk filled another way than through the program); false when it did not come back whole.
  bool Fill(const std::string& name, uint32_t spare);
  // Deletes a flash file; false when there is none.
  bool Delete(const std::string& name);
  // Discards the sector that holds the chunk of the file, as a flash that lost it would read.
  bool BreakChain(const std::string& name, uint16_t chunk);
  void SaveTo(const std::filesystem::path& image);

 private:
  TKeptProcessState kept_;  // the hardware node of the disk sets the monitor switch: back when the image goes
  size_t size_ = 0;
  TNod* top_ = nullptr;
  TNodFlashDisk* disk_ = nullptr;
};

// A configuration container loaded in this process into a tree built as the program builds it (the
// built-in nodes of the file load into the declared ones). The tree sets process-wide state (the local-time
// rule, the monitor switch, the site settings): it is put back when the object goes.
class TTree {
 public:
  explicit TTree(const std::string& container);
  bool Loaded() const { return loaded_; }
  // The process root ("orvo", child 4 of the root).
  TNod* Process() const { return root_->ChildById(4); }
  // Adds a folder named `marker` and, with `blob` bytes, a blob variable "Big" under the process root.
  bool Mark(const std::string& marker, size_t blob);
  bool Has(const std::string& marker) const;
  size_t BlobSize() const;
  // The tree as a sealed container; empty when it could not be saved.
  std::string Sealed();

 private:
  // The tree's system and hardware nodes set the local-time rule, the site settings and the monitor switch:
  // they come back when the tree goes.
  TKeptProcessState kept_;
  TTreeKernelLink link_;
  TNodRoot* root_ = nullptr;
  bool loaded_ = false;
};
