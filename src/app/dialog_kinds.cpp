/*
 * Answers questions about dialog kinds from one constant table. Each public function looks the
 * name up through the same exact-match search and has its own answer for an unknown name: no
 * value, false, or the general minimum height.
 */
#include "app/dialog_kinds.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace folivant::app {
namespace {

struct Kind {
  std::string_view name;
  // The opening size. For a content-sized kind the height is also the upper limit.
  dialogWindowSize size;
  bool contentSized;
};

// The count must match the rows: with fewer, the spare entries would have empty names and find("")
// would match one.
constexpr std::array<Kind, 18> kKinds{{
    {"settings", {1040, 760}, false},
    {"about", {920, 640}, false},
    {"preview", {1100, 820}, false},
    {"page-settings", {600, 680}, false},
    {"page-properties", {580, 780}, true},
    {"confirm", {460, 260}, true},
    {"prompt", {480, 300}, true},
    {"shortcuts", {760, 740}, true},
    {"update", {620, 640}, false},
    {"preflight", {760, 650}, true},
    {"pdf-security", {680, 820}, true},
    {"print", {600, 650}, true},
    {"mail-merge", {1050, 800}, false},
    {"progress", {480, 240}, true},
    {"new-document", {900, 760}, false},
    {"recovery", {650, 500}, true},
    {"new-template", {520, 420}, true},
    {"orvane-profile", {580, 650}, true},
}};

const Kind* find(std::string_view kind) {
  for (const Kind& k : kKinds) {
    if (k.name == kind) return &k;
  }
  return nullptr;
}

}  // namespace

std::optional<dialogWindowSize> dialogSize(std::string_view kind) {
  const Kind* k = find(kind);
  if (k == nullptr) return std::nullopt;
  return k->size;
}

bool dialogContentSized(std::string_view kind) {
  const Kind* k = find(kind);
  return k != nullptr && k->contentSized;
}

int dialogMinHeight(std::string_view kind) {
  return dialogContentSized(kind) ? kMinContentSizedDialogHeight : kMinDialogHeight;
}

std::optional<int> contentSizedDialogHeight(std::string_view kind, double contentHeight, double chromeHeight) {
  const Kind* k = find(kind);
  if (k == nullptr || !k->contentSized) return std::nullopt;
  double want = std::ceil(contentHeight + chromeHeight);
  // Must come before the clamp, which lets NaN through to a cast that is undefined for it.
  if (!std::isfinite(want)) return std::nullopt;
  // clamp needs its low bound not above the high one, so a content-sized row needs a height of at
  // least 160.
  want = std::clamp(want, static_cast<double>(kMinContentSizedDialogHeight), static_cast<double>(k->size.height));
  return static_cast<int>(want);
}

}  // namespace folivant::app
