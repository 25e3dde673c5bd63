// Feeds arbitrary bytes to the HTTP server and to the request decoders.
//
// The first byte chooses the road:
//   0: the bytes go to an HTTP connection over a byte-string circuit, split in two deliveries at the position
//      given by the second byte, with a small node tree behind it; every answer must start with a status
//      line;
//   1: the bytes are a request head for the head parser;
//   2: the bytes are a query text: every lookup, rewrite and the application to a tree;
//   3: the bytes are a posted body: scan, actions and field lookups.
// Nothing may crash, and a rewritten query never grows past its 255 characters.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kernel/clock.h"
#include "kernel/escaping.h"
#include "nodes/named.h"
#include "nodes/values.h"
#include "nodes/variables.h"
#include "testing/loopback.h"
#include "testing/tree.h"
#include "testing/web_client.h"
#include "web/files/web_files.h"
#include "web/http_server.h"
#include "web/kit/emit.h"
#include "web/kit/page_buffer.h"

namespace {

void BindLevel(THTMLBuffer& page, int32_t id) {
  page.UserLevel = static_cast<uint8_t>(id & 3);
}

TTreeTop* Tree() {
  static TTreeTop* top = [] {
    auto* t = static_cast<TTreeTop*>(TNod::Create(ClassTTreeTop, ":", nullptr));
    t->SetReadLevel(0);
    t->SetWriteLevel(3);
    TNod* f = TNod::Create(ClassTNodFolder, "Plant", t);
    SetAsText(*TNod::Create(ClassTNodVarString, "Label", f), "x");
    TNod::Create(ClassTNodVarLong, "Count", f);
    TNod::Create(ClassTNodFolderWEB, "WEB", t);  // library files and pictures
    WebSessionHooks.BindSession.Install(&BindLevel);
    return t;
  }();
  return top;
}

void Fail() {
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 2, size - 2);
  switch (data[0] % 4) {
    case 0: {
      static loopback::TTestNet* net = new loopback::TTestNet;
      webtest::TSiteCnx cnx(Tree());
      if (net->OpenCv(&cnx, loopback::Record(kProtocolHttp)) != 0) Fail();
      auto* cv = static_cast<loopback::TCvLoop*>(net->FirstCv());
      size_t split = std::min<size_t>(data[1], bytes.size());
      cv->Deliver(std::string(bytes.substr(0, split)));
      cv->Deliver(std::string(bytes.substr(split)));
      net->RunCircuits();
      if (!cv->Wire.empty() && cv->Wire.rfind("HTTP/1.1 ", 0) != 0) Fail();
      net->CloseAll(17);
      while (net->FirstCv() != nullptr) net->CloseAll(17);
      break;
    }
    case 1: {
      THttpRequestHead head;
      if (ParseHttpRequestHead(bytes, head) && (head.Path.size() > 255 || head.Query.size() > 255)) Fail();
      break;
    }
    case 2: {
      THTMLBuffer b;
      TCurrentPageScope scope(&b);
      b.Query = std::string(bytes.substr(0, 255));
      b.CurrentNode = Tree();
      b.SiteRoot = Tree();
      b.UserLevel = data[1] & 3;
      std::string v;
      b.GetParam("Label", v);
      b.GetParamInt("PAGE");
      b.SetParam("x", std::string(bytes.substr(0, 40)));
      b.RemoveParam("Label");
      if (b.Query.size() > 255) Fail();
      b.ApplyQueryToNode();
      for (int set = kEscapeHtmlText; set <= kEscapeUrlBlanks; ++set) {
        if (Escape(bytes, static_cast<TEscapeSet>(set), 255).size() > 255) Fail();
      }
      UrlDecode(bytes);
      break;
    }
    default: {
      THTMLBuffer b;
      TCurrentPageScope scope(&b);
      b.SiteRoot = Tree();
      b.WritePermission = (data[1] & 1) != 0;
      b.UserLevel = data[1] & 3;
      b.AppendStr(bytes);
      b.ScanPostedFields();
      std::string v;
      b.FindPostedField("BP_5", v, 255);
      b.FindPostedControl(1, 2, v, 255);
      b.ScanPostedFields();
      b.LastPostedAction();
      break;
    }
  }
  return 0;
}
