// The files of the web tree as the layers below the web see them (the formulas' web file functions, the FTP
// server and the FTP resources). A file or folder node of the web tree (web/files: TNodForWEB and its
// classes) implements TWebFile; the web's files install TWebFileHooks once, through which those layers find
// and make such nodes. While the hooks are empty (a program without the web) nothing is found or made.
//
//   TWebFile* file = AsWebFile(node);                            // nullptr: not a web file or folder
//   TNod* made = WebFileHooks.CreateFile(folder, "logo.gif");   // the node "logo~gif"
//
// A folder that keeps its files itself (the flash disk) is a TWebFileStore: a web file made in it is made by
// the store, so that whoever puts a file there (FTP, a page, a formula) puts it where the store's other users
// (the console, the pages, the protocol sites reading their files) find it; the store holds no folders.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kernel/hook.h"

class TNod;

class TWebFile {
 public:
  // The file's name: the node's name with "~" shown as "." unless a file name is stored.
  virtual std::string GetFileName() const = 0;
  // Keeps a file name for a node whose name cannot carry it; empty: the node's name again.
  virtual void SetFileName(std::string_view name) = 0;
  // A folder of web files, not a file.
  virtual bool IsWebFolder() const = 0;
  // Forgets the result code of the file's last transfer; nothing for a folder.
  virtual void ClearTransferResult() {}
  // The file's own time (its last write), local seconds since 2000; 0 when it keeps none.
  virtual int32_t FileDate() const { return 0; }

 protected:
  ~TWebFile() = default;
};

// The web file or folder a node is; nullptr for any other node (and for nullptr).
TWebFile* AsWebFile(TNod* node);

class TWebFileStore {
 public:
  // The store's file of the name, found or made and started; nullptr when the store refuses the name.
  virtual TNod* StoreFile(std::string_view name) = 0;

 protected:
  ~TWebFileStore() = default;
};

// The store a node is, or the nearest store above it; nullptr when there is none.
TWebFileStore* WebFileStoreOf(TNod* node);

struct TWebFileHooks {
  // The web file or folder of a name below a folder node: by its node name, else by its file name (without
  // regard to case); nullptr when there is none.
  THook<TNod*(TNod& folder, std::string_view name)> Find;
  // The web file of a name below a folder node, found or made and started (a picture file for a picture
  // extension, a flash file under the flash disk; the name kept as file name when it does not map cleanly
  // to a node name); nullptr when no node name is free.
  THook<TNod*(TNod& folder, std::string_view name)> CreateFile;
  // The web folder of a name below a folder node, found or made and started.
  THook<TNod*(TNod& folder, std::string_view name)> CreateFolder;
};

extern TWebFileHooks WebFileHooks;

// The node name of a web file name segment ("logo.gif" -> "logo~gif"): true when the name maps cleanly.
// A segment of 20 characters or more maps to no name. The extension is the text after the last "~" of
// the node name (clean) or after the last "." of the segment, cut to 7 characters.
bool WebFileNameToNodeName(std::string_view segment, std::string& node_name, std::string& extension);
