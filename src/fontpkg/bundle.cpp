#include "fontpkg/bundle.h"

namespace folivant::fontpkg {

const Binding* Bundle::FindBinding(std::string_view ref) const {
  auto it = bindings_.find(ref);
  return it == bindings_.end() ? nullptr : &it->second;
}

base::Result<PackagedFace> Bundle::FindFace(std::string_view id) const {
  auto it = faces_.find(id);
  if (it == faces_.end()) return base::Errorf("%w: %s", ErrPackagedFaceMissing, id);
  PackagedFace out{it->second, nullptr};
  if (auto f = files_.find(it->second.sha256); f != files_.end()) out.bytes = f->second;
  return out;
}

int64_t Bundle::ByteSize() const {
  int64_t total = 0;
  for (const auto& [hash, bytes] : files_) {
    if (bytes) total += static_cast<int64_t>(bytes->size());
  }
  return total;
}

std::pair<Binding, bool> BundleBinding(const BundlePtr& bundle, std::string_view ref) {
  if (!bundle) return {Binding{}, false};
  if (const Binding* b = bundle->FindBinding(ref)) return {*b, true};
  return {Binding{}, false};
}

base::Result<PackagedFace> BundleFace(const BundlePtr& bundle, std::string_view id) {
  if (!bundle) return ErrPackagedFaceMissing;
  return bundle->FindFace(id);
}

int64_t BundleByteSize(const BundlePtr& bundle) { return bundle ? bundle->ByteSize() : 0; }

std::size_t BundleLen(const BundlePtr& bundle) { return bundle ? bundle->Len() : 0; }

}  // namespace folivant::fontpkg
