// The family-name key through which every font name is compared.
//
// `NormalizeName` reads its text as UTF-8 code points and keeps only the ASCII
// letters and digits, upper-case letters lowered; everything else (spaces,
// hyphens, punctuation, non-ASCII letters, invalid bytes) is dropped. So
// "Noto Sans JP", "NotoSansJP" and "noto-sans-jp" all give "notosansjp", and a
// name written only in non-ASCII letters gives the empty key.
//
// Thread safety: pure; call from any thread.
#pragma once

#include <string>
#include <string_view>

namespace folivant::fontpkg {

// The family-name key of `name` (possibly empty).
std::string NormalizeName(std::string_view name);

}  // namespace folivant::fontpkg
