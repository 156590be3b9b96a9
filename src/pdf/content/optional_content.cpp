/*
 * Works out which optional content of a PDF is switched off, and which named resources of a page
 * or form that hides. The catalog's default configuration is first reduced to a set of hidden
 * group numbers. That set is then passed to the later calls, which test a group or membership
 * dictionary against it, look up a layer name to report, and collect the hidden entries of a
 * resource dictionary. Groups are identified by object number throughout, so a reference must be
 * examined before it is resolved.
 */
#include "pdf/content/optional_content.h"

namespace folivant::pdf {

using platform::pdf::Value;

namespace {

bool isName(const Value* v, std::string_view name) {
  return v != nullptr && v->kind() == Value::Kind::Name && v->AsText() == name;
}

// Direct items are skipped, since without an object number they cannot be matched against the
// hidden set.
std::vector<int> referencesIn(const Value& array) {
  std::vector<int> out;
  for (const Value& item : array.Items()) {
    if (item.kind() == Value::Kind::Reference) out.push_back(item.AsRef().Num);
  }
  return out;
}

}  // namespace

// Accepts an array, a reference to an array, or a reference to one group; a direct value of
// another kind gives an empty list.
std::vector<int> refNumbers(const platform::pdf::Document& doc, const Value& object) {
  if (object.kind() == Value::Kind::Array) return referencesIn(object);
  if (object.kind() != Value::Kind::Reference) return {};
  const Value target = doc.Resolve(object);
  if (target.kind() == Value::Kind::Array) return referencesIn(target);
  // A reference to a single group dictionary stands for that group alone.
  return {object.AsRef().Num};
}

std::shared_ptr<const HiddenGroups> hiddenOCGs(const platform::pdf::Document& doc) {
  auto catalog = doc.Catalog();
  if (!catalog) return nullptr;
  const Value* ocPropsEntry = catalog->Find("OCProperties");
  if (ocPropsEntry == nullptr) return nullptr;
  const Value ocProps = doc.Resolve(*ocPropsEntry);
  if (ocProps.kind() != Value::Kind::Dictionary) return nullptr;
  const Value* dEntry = ocProps.Find("D");
  if (dEntry == nullptr) return nullptr;
  const Value d = doc.Resolve(*dEntry);
  if (d.kind() != Value::Kind::Dictionary) return nullptr;

  auto hidden = std::make_shared<HiddenGroups>();
  // With any other BaseState the set starts empty, so ON would have nothing to remove. With groups
  // 5, 6 and 7, BaseState OFF and ON [6], the set becomes {5, 7}.
  if (isName(d.Find("BaseState"), "OFF")) {
    if (const Value* ocgs = ocProps.Find("OCGs")) {
      for (int n : refNumbers(doc, *ocgs)) hidden->insert(n);
    }
    if (const Value* on = d.Find("ON")) {
      for (int n : refNumbers(doc, *on)) hidden->erase(n);
    }
  }
  // After ON, so a group listed in both ends up hidden.
  if (const Value* off = d.Find("OFF")) {
    for (int n : refNumbers(doc, *off)) hidden->insert(n);
  }
  // An empty set is reported as null, the same answer as for a document without optional content.
  if (hidden->empty()) return nullptr;
  return hidden;
}

bool isHiddenOC(const platform::pdf::Document& doc, const Value& object, const HiddenGroups* hidden) {
  static const HiddenGroups kNone;
  // Null counts as an empty set instead of ending the check, because AnyOff and AllOff can hide
  // content while no group is off.
  if (hidden == nullptr) hidden = &kNone;
  // Tested before resolving, as the resolved dictionary no longer tells its object number.
  if (object.kind() == Value::Kind::Reference && hidden->count(object.AsRef().Num) > 0) return true;
  const Value dict = doc.Resolve(object);
  if (dict.kind() != Value::Kind::Dictionary) return false;
  if (!isName(dict.Find("Type"), "OCMD")) return false;
  const Value* ocgs = dict.Find("OCGs");
  const std::vector<int> groups = ocgs == nullptr ? std::vector<int>{} : refNumbers(doc, *ocgs);
  // Without this, an empty list would satisfy 0 == 0 under AnyOn and hide content that belongs to
  // no group.
  if (groups.empty()) return false;
  size_t off = 0;
  for (int n : groups) off += hidden->count(n);  // a group listed twice counts twice
  std::string policy = "AnyOn";
  if (const Value* p = dict.Find("P"); p != nullptr && p->kind() == Value::Kind::Name && !p->AsText().empty()) {
    policy = p->AsText();
  }
  // Each line states when content is hidden, the reverse of the policy's visibility rule. For two
  // groups with one off, AllOn and AllOff hide, while AnyOff and AnyOn show.
  if (policy == "AllOn") return off > 0;
  if (policy == "AnyOff") return off == 0;
  if (policy == "AllOff") return off < groups.size();
  return off == groups.size();  // AnyOn and unknown policies
}

// Gives the first non-empty name among the hidden groups concerned, passing over visible ones. The
// result can be empty for hidden content too, for instance under AnyOff, where no listed group is
// off.
std::string hiddenLayerName(const platform::pdf::Document& doc, const Value& object, const HiddenGroups* hidden) {
  if (hidden == nullptr) return {};
  std::vector<int> groups;
  if (object.kind() == Value::Kind::Reference && hidden->count(object.AsRef().Num) > 0) {
    groups.push_back(object.AsRef().Num);
  } else {
    const Value dict = doc.Resolve(object);
    if (dict.kind() != Value::Kind::Dictionary || !isName(dict.Find("Type"), "OCMD")) return {};
    if (const Value* ocgs = dict.Find("OCGs")) groups = refNumbers(doc, *ocgs);
  }
  for (int n : groups) {
    if (hidden->count(n) == 0) continue;
    const Value group = doc.Resolve(Value::Reference(platform::pdf::Ref{n, 0}));
    if (group.kind() != Value::Kind::Dictionary) continue;
    if (const Value* name = group.Find("Name")) {
      if (auto text = doc.TextOf(*name); text && !text->empty()) return *text;
    }
  }
  return {};
}

std::optional<optionalContent> extractOptionalContent(const platform::pdf::Document& doc, const Value& resources,
                                                      const HiddenGroups* hidden) {
  // An empty set ends the work here, so membership policies are not evaluated at all in that case.
  if (hidden == nullptr || hidden->empty() || resources.kind() != Value::Kind::Dictionary) return std::nullopt;
  optionalContent oc;
  if (const Value* propsEntry = resources.Find("Properties")) {
    const Value props = doc.Resolve(*propsEntry);
    // Value dictionaries are ordered maps: the walk goes in sorted key order.
    for (const auto& [name, value] : props.Entries()) {
      if (props.kind() != Value::Kind::Dictionary) break;
      if (!isHiddenOC(doc, value, hidden)) continue;
      oc.properties.insert(name);
      // An entry without a layer name stays hidden and is merely absent from the layer map.
      if (std::string layer = hiddenLayerName(doc, value, hidden); !layer.empty()) {
        oc.propertyLayers.emplace(name, std::move(layer));
      }
    }
  }
  if (const Value* xobjEntry = resources.Find("XObject")) {
    const Value xobjects = doc.Resolve(*xobjEntry);
    if (xobjects.kind() == Value::Kind::Dictionary) {
      for (const auto& [name, value] : xobjects.Entries()) {
        auto stream = doc.StreamOf(value);
        if (!stream) continue;
        // The OC entry sits in the XObject's own stream dictionary, so the stream has to be opened
        // first; entries that are not streams are skipped.
        const Value* ocEntry = stream->second.Find("OC");
        if (ocEntry == nullptr || !isHiddenOC(doc, *ocEntry, hidden)) continue;
        oc.xobjects.insert(name);
        if (std::string layer = hiddenLayerName(doc, *ocEntry, hidden); !layer.empty()) {
          oc.xobjectLayers.emplace(name, std::move(layer));
        }
      }
    }
  }
  if (oc.empty()) return std::nullopt;
  return oc;
}

}  // namespace folivant::pdf
