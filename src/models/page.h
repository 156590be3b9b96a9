// A template page: its id, its position and its elements in stored order
// (drawing order is by z-index, see ReorderElements).
//
// Thread safety: a plain value without locks; changed by one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "models/element.h"

namespace folivant::models {

struct Page {
  std::string ID;     // "page-" + the template id generator's text for new pages
  int64_t Order = 0;  // the page's position, 0 for the first
  std::vector<Element> Elements;

  // Appends the element at the end of the list.
  void AddElement(Element element);
  // Removes the first element with that id, keeping the others' order; false
  // (nothing changed) when there is none.
  bool RemoveElement(std::string_view id);
  // The first element with that id, or nullptr. Valid until the list changes.
  Element* GetElement(std::string_view id);
  const Element* GetElement(std::string_view id) const;
  // Stable sort by ascending ZIndex: equal z-indices keep their order.
  void ReorderElements();
};

// A page with that id and order and an empty element list.
Page NewPage(std::string_view id, int64_t order);

}  // namespace folivant::models
