// The diagram pages of a resource's view: frame, display, editor, live overlay and catalogue trees.
#include "kit/page_buffer.h"
#include "nodes/paths.h"
#include "resources/function_block.h"
#include "resources/resource.h"
#include "resources/view.h"

std::vector<TNodView*> TNodViewRess::DiagramViews() {
  std::vector<TNodView*> views;
  if (Kind() != kViewResource) return views;
  views.push_back(this);
  auto* resource = static_cast<TNodRess*>(Viewed());
  TNodFolder* folder = resource->FnctFolder();
  for (TNod* c = folder != nullptr ? folder->FirstChild() : nullptr; c != nullptr; c = c->NextSibling()) {
    if (auto* view = static_cast<TNodView*>(FirstChildOfClass(c, ClassTNodView))) views.push_back(view);
  }
  return views;
}

void TNodViewRess::WritePage() {
  TNodView::WritePage();
}
