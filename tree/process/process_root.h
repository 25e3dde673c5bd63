// The process root ":orvo": the application's own folder. Its fixed children hold everything a user builds
// (resources, sets, synoptics, journal, ...); it also carries four Boolean compatibility settings.
// Children whose classes this build does not have yet are made as their placeholder classes (or as plain
// folders for classes without a stored class id) so that their saved content still round-trips.
#pragma once

#include "nodes/named.h"
#include "nodes/root.h"

class TNodProcess : public TNodFolder {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  TNodInfo GetInfo() const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  int8_t GetReadLevel() const override { return 1; }
  int8_t GetWriteLevel() const override { return 3; }
  // The frameset page of the GUI child comes with the web page kit.

  // Called while the standard children are declared, after "ZDCServer" and before "GUI".
  virtual void CreateExtraChildren() {}

  bool ZelNet() const { return zel_net_; }
  bool ZNProtocol() const { return zn_protocol_; }
  bool ZNDorixLF() const { return zn_dorix_lf_; }
  bool LockKeyBox() const { return lock_key_box_; }
  TNod* LibraryFolder() const { return library_; }
  TNod* Journal() const { return journal_; }
  TNod* LinkFolder() const { return link_folder_; }

 private:
  TNod* library_ = nullptr;
  bool zel_net_ = false;
  bool zn_protocol_ = false;
  bool zn_dorix_lf_ = false;
  bool lock_key_box_ = false;
  TNod* journal_ = nullptr;
  TNod* link_folder_ = nullptr;
};

// The folder serving the link chooser (its page: tree/process/link_chooser.cpp).
class TNodFolderLink : public TNodFolder {
 public:
  const TNodClass& Class() const override;
  void WritePage() override;
};

ORVO_NOD_CLASS(TNodProcess);
ORVO_NOD_CLASS(TNodFolderLink);

// The process root of the running tree; nullptr while there is none.
TNodProcess* ProcessRoot();
// Whether there is a process root and it has ZelNet on.
bool ZelNetOn();

// Makes the process root as child 4 "orvo" of the root (flags 0x87), freeing any earlier process root
// child first, and starts it when the root is already started.
TNodProcess* CreateProcessRoot(TNod& root);
