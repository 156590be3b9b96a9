// Addresses a page asks the desktop's browser to open: any text is either
// refused with one of the three reasons or is an https address with a host,
// no user information and no control characters.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/open_path.h"
#include "base/utf8.h"
#include "fuzz/fuzz_support.h"

using namespace folivant;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  base::Status st = app::validateExternalURL(text, "link");
  if (!st) {
    const std::string& m = st.error().Message();
    if (m != "link URL is required" && m != "link URL is invalid" && m != "link URL must be HTTPS") {
      fuzz::Fail("unexpected reason", m);
    }
    return 0;
  }
  std::string a(base::TrimSpace(text));
  std::string scheme = a.substr(0, 8);
  for (char& c : scheme) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (scheme != "https://") fuzz::Fail("accepted without https://", a);
  std::string_view host = std::string_view(a).substr(8);
  host = host.substr(0, host.find_first_of("/?"));
  if (host.empty()) fuzz::Fail("accepted without a host", a);
  if (host.find('@') != std::string_view::npos) fuzz::Fail("accepted with user information", a);
  for (char c : a) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) fuzz::Fail("accepted a control character", a);
  }
  return 0;
}
