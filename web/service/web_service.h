// TNodWebService: the node "WebService" of the web root. A request names a section (SYSTEM, TRACE, JRNL, BIN,
// ZOD) and a method (GET, PUT, LIST) as query parameters; the answer is the tagged text exchange
// "ZEL_ASCII" (web/service/exchange.h) instead of an HTML page. It reads trace samples, lists the traces or
// the typed-value files of the tree, and reads or writes the value of a node as Base64 text.
//
// Rights: every node it reads needs the user's read level on that node and the session's access to it;
// writing a blob needs the write level and write permission on the target; secrets are never read out.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "kernel/buffer.h"
#include "nodes/named.h"

class THTMLBuffer;

// The trace request record, zeroed at the start of each request.
struct TTraceServiceRequest {
  uint8_t Command = 1;  // 1 GET, 2 PUT, 3 LIST
  bool SeekEnd = false;
  bool Info = false;
  int32_t Start = 0;  // local seconds since 2000, 0 = none
  int32_t End = 0;
  int32_t Count = 0;  // 0 = the default count
  bool Header = false;
  std::string Alias;  // name of a session variable, 255 characters
};

// A history as the web service reads it (the trace blocks implement it).
class TServiceTrace {
 public:
  virtual ~TServiceTrace() = default;
  // Writes the "TRACE" element for the request into the page buffer.
  virtual void WriteServiceAnswer(THTMLBuffer& page, const TTraceServiceRequest& request) = 0;
  virtual uint32_t ServiceSampleCount() = 0;
};

class TNodWebService : public TNodFolder {
 public:
  const TNodClass& Class() const override;
  // Stored as the plain folder it always was, so that application files keep their layout.
  uint32_t GetClassId() const override;
  // Any logged-in user reaches the service; each node it reads or writes is checked on its own.
  int8_t GetReadLevel() const override { return 1; }
  void WritePage() override;

  const TTraceServiceRequest& Request() const { return request_; }

 private:
  void WriteTraceRequest(THTMLBuffer& page);
  void WriteBlobRequest(THTMLBuffer& page);
  void WriteListing(THTMLBuffer& page);
  bool MayRead(THTMLBuffer& page, TNod& node) const;

  uint8_t section_ = 0;
  std::string path_;
  TTraceServiceRequest request_;
  std::unique_ptr<TBuffer> posted_;
};

ORVO_NOD_CLASS(TNodWebService);

// "/" put in front of a path that lacks one, turned into a node path and found from the root.
TNod* FindNodeByUrlPath(TNod* root, std::string_view path);
