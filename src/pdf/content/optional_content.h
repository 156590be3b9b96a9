// Optional content (layers) that is off by default, so import can leave it
// out.
//
// Once per document `hiddenOCGs` works out which optional-content groups
// the default configuration turns off; then, per resource dictionary (a
// page's or a form XObject's), `extractOptionalContent` names the
// marked-content properties and XObjects that stand for hidden content.
// The interpreter paints nothing of a "BDC" tagged /OC with a hidden
// property name or of a "Do" of a hidden XObject name; their text goes to
// a hidden layer of the group's name.
//
// Only BaseState, ON and OFF of the default configuration are read; a
// membership dictionary's visibility expression (VE) is not evaluated.
// Entries are walked in sorted key order. Nothing here reports an error: a
// damaged configuration shows everything.
//
// Thread safety: pure functions over a document used by one thread at a
// time; the results are plain values.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pdf/document.h"

namespace folivant::pdf {

// Object numbers of the optional-content groups that are off.
using HiddenGroups = std::set<int>;

// The hidden names of one resource dictionary (names without "/"). Only
// ever made non-empty; an absent record hides nothing.
struct optionalContent {
  std::set<std::string> properties;
  std::set<std::string> xobjects;
  // The name of the layer (the first hidden group's Name) each hidden
  // property and XObject stands for, where the group gives one.
  std::map<std::string, std::string, std::less<>> propertyLayers, xobjectLayers;

  bool empty() const { return properties.empty() && xobjects.empty(); }
  bool hiddenProperty(std::string_view name) const { return properties.count(std::string(name)) > 0; }
  bool hiddenXObject(std::string_view name) const { return xobjects.count(std::string(name)) > 0; }
  // The layer a hidden name stands for; the name itself when its group
  // has none.
  std::string propertyLayer(std::string_view name) const { return layerIn(propertyLayers, name); }
  std::string xobjectLayer(std::string_view name) const { return layerIn(xobjectLayers, name); }

 private:
  static std::string layerIn(const std::map<std::string, std::string, std::less<>>& layers, std::string_view name) {
    auto it = layers.find(name);
    return it != layers.end() ? it->second : std::string(name);
  }
};

// The groups the default configuration turns off; null when none is.
std::shared_ptr<const HiddenGroups> hiddenOCGs(const platform::pdf::Document& doc);

// Whether an optional-content reference (a group, or a membership
// dictionary with its policy P over OCGs) is off.
bool isHiddenOC(const platform::pdf::Document& doc, const platform::pdf::Value& object, const HiddenGroups* hidden);

// The object numbers an OCGs entry names: a reference to an array (or an
// array) gives its elements that are references, in order; a reference to
// anything else gives its own number; anything else nothing.
std::vector<int> refNumbers(const platform::pdf::Document& doc, const platform::pdf::Value& object);

// The Name of the first group an optional-content reference (a group or a
// membership dictionary) names that is off; empty when none has one.
std::string hiddenLayerName(const platform::pdf::Document& doc, const platform::pdf::Value& object,
                            const HiddenGroups* hidden);

// The hidden property and XObject names of `resources`; none without a
// resource dictionary, without hidden groups, or when nothing is hidden.
std::optional<optionalContent> extractOptionalContent(const platform::pdf::Document& doc,
                                                      const platform::pdf::Value& resources,
                                                      const HiddenGroups* hidden);

}  // namespace folivant::pdf
