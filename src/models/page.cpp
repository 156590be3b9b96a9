#include "models/page.h"

#include <algorithm>

namespace folivant::models {

Page NewPage(std::string_view id, int64_t order) {
  Page p;
  p.ID = std::string(id);
  p.Order = order;
  return p;
}

void Page::AddElement(Element element) { Elements.push_back(std::move(element)); }

bool Page::RemoveElement(std::string_view id) {
  auto it = std::find_if(Elements.begin(), Elements.end(),
                         [&](const Element& e) { return e.ID == id; });
  if (it == Elements.end()) return false;
  Elements.erase(it);
  return true;
}

Element* Page::GetElement(std::string_view id) {
  for (Element& e : Elements) {
    if (e.ID == id) return &e;
  }
  return nullptr;
}

const Element* Page::GetElement(std::string_view id) const {
  return const_cast<Page*>(this)->GetElement(id);
}

void Page::ReorderElements() {
  // Same order as swapping neighbours only when the later one is strictly
  // smaller: a stable sort by z-index.
  std::stable_sort(Elements.begin(), Elements.end(),
                   [](const Element& a, const Element& b) { return a.ZIndex < b.ZIndex; });
}

}  // namespace folivant::models
