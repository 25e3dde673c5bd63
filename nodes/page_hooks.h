// The pages of the object model's own classes. A node's page is written with the page kit, which lies above
// the object model: the web's default pages install these hooks once, and TNod::WritePage,
// TNodFolder::WritePage and the text blobs' WritePage call them. While a hook is empty (a program without the
// web) TNod and TNodFolder write nothing and a text blob shows the blob's default page.
//
//   // nodes: the base page
//   void TNod::WritePage() { NodPageHooks.DefaultPage(*this); }
//   // web: installed once
//   NodPageHooks.DefaultPage.Install(&WriteNodDefaultPage);
#pragma once

#include "kernel/hook.h"

class TNod;
class TNodFolder;
class TNodVarBLOBText;
struct TActorCall;

struct TNodPageHooks {
  // A node's value between two fixed tags, only inside the subtree the request is bound to and only when the
  // value is readable.
  THook<void(TNod& node)> DefaultPage;
  // A folder's children as a table of links.
  THook<void(TNodFolder& folder)> FolderPage;
  // A text blob's stored text as it is: text/plain, or JSON (gzip-encoded when stored compressed).
  THook<void(TNodVarBLOBText& node, bool json, bool gzipped)> BlobTextPage;
  // A web actor's call answered by a node whose class has no answer of its own (TNod::AnswerActorCall),
  // and by a date variable: the synoptic views draw the node's control. Empty: nothing is written.
  THook<void(TNod& node, TActorCall& call)> ActorAnswer;
  THook<void(TNod& node, TActorCall& call)> DateActorAnswer;
};

extern TNodPageHooks NodPageHooks;
