// Files and folders that users put into the web tree. A node name holds at most 19 characters of letters,
// digits, "_" and "~": a web file "logo.gif" is stored as the node "logo~gif"; a name that does not map
// cleanly is stored as a numbered node ("FILE0001~gif", "FOLDER01") that keeps the name as its file name.
// A file's content is its blob value, served with the content kind of its name (else of its content).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "nodes/properties.h"
#include "nodes/variables.h"
#include "nodes/web_files.h"

// A node whose blob value is served as a file; what the layers below the web see of it is TWebFile.
class TNodForWEB : public TNodVarBLOB, public TWebFile {
 public:
  const TNodClass& Class() const override;
  // The names of the file-name, size, date and expiry properties (ids 1..4).
  std::string GetChildName(int32_t id) const override;
  // Empties the content so that it can be written anew; true when the node holds content.
  virtual bool OpenContent() { return false; }
  // TWebFile
  std::string GetFileName() const override;
  void SetFileName(std::string_view name) override { (void)name; }
  bool IsWebFolder() const override { return false; }
  virtual uint32_t ContentSize() const { return 0; }
};

// The file-name property of a web file or folder (its value lives in the owner).
class TNodPropWEBFileName : public TNodPropVirtualString {
 public:
  const TNodClass& Class() const override;
};

// Child ids of web files and folders.
enum : int32_t { kWebFileName = 1, kWebFileSize = 2, kWebFileDate = 3, kWebFileExpires = 4 };
// Page codes of a web file: the picture view (2: at the full size of the window) and the information
// page; any other code serves the content.
enum : int32_t { kWebFilePagePicture = 1, kWebFilePagePictureFull = 2, kWebFilePageInfo = 3 };

class TNodWEBFolder : public TNodForWEB {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  TNodInfo GetInfo() const override;
  std::string GetLabel() const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  std::string GetFileName() const override;
  void SetFileName(std::string_view name) override;
  bool IsWebFolder() const override { return true; }

 private:
  std::string file_name_;
};

class TNodWEBFile : public TNodForWEB {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  TNodInfo GetInfo() const override;
  std::string GetLabel() const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  bool SetValue(const TZODValue& value) override;
  void WritePage() override;
  bool OpenContent() override;
  std::string GetFileName() const override;
  void SetFileName(std::string_view name) override;
  uint32_t ContentSize() const override { return GetSize(); }
  void ClearTransferResult() override { ResultCode = 0; }
  int32_t FileDate() const override { return Date(); }
  virtual uint8_t ContentKind();

  uint8_t ResultCode = 0;  // of the last transfer

 private:
  void WritePicturePage(int32_t code);
  void WriteInfoPage();
  int32_t Date() const;

  std::string file_name_;
  int32_t expires_ = 1893455999;  // 2059-12-31 23:59:59
  int32_t date_ = 0;              // 0: the change stamp
};

// A picture file: only its class information differs.
class TNodWEBFileImg : public TNodWEBFile {
 public:
  const TNodClass& Class() const override;
  TNodInfo GetInfo() const override;
};

// The content kind of a web file: by the extension of its name, else by its content (0 unknown).
uint8_t WebFileContentKind(std::string_view file_name, const TBuffer* content);
// The node of a web file path below the parent, found or created and started: a picture class for a
// picture extension; the file name kept when the name does not map cleanly. Nil when no name is free. In a
// file store (TWebFileStore, the flash disk) the store's own file; nil in a folder below a store.
TNod* CreateWebFileNode(std::string_view path, TNod* parent);
// Nil in or below a file store, which holds no folders.
TNod* CreateWebFolderNode(std::string_view name, TNod* parent);
// The web file of the path's last segment below the parent: by its node name, else by its file name.
TNodForWEB* FindWebFileNode(std::string_view path, TNod* parent);
// "FOLDER01".."FOLDER99" and "FILE0001~ext".."FILE9999~ext": the first name no child bears; empty when
// all are taken.
std::string FreeFolderNodeName(const TNod* parent);
std::string FreeFileNodeName(const TNod* parent, std::string_view extension);
// The node of a URL path walked from the top: each segment by its node name, else by the file name of a
// web file child (without regard to case). Segments "." and "..", and segments holding "\" or control
// characters, name nothing.
TNod* FindWebPathNode(std::string_view path, TNod* top);

ORVO_NOD_CLASS(TNodForWEB);
ORVO_NOD_CLASS(TNodPropWEBFileName);
ORVO_NOD_CLASS(TNodWEBFolder);
ORVO_NOD_CLASS(TNodWEBFile);
ORVO_NOD_CLASS(TNodWEBFileImg);
