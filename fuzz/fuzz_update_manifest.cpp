// The update feed's manifest as the check reads it, served by a stand-in
// client (status 200, the input as the body, in chunks). A check that
// succeeds gives a result whose JSON form must read back to the same text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/context.h"
#include "fuzz/fuzz_support.h"
#include "platform/http/client.h"
#include "update/update.h"

using namespace folivant;

namespace {

class FeedClient : public platform::http::Client {
 public:
  explicit FeedClient(std::string_view body, bool declare_length) : body_(body), declare_(declare_length) {}

  base::Status Do(const base::Context&, const platform::http::Request&, const platform::http::HeadFunc& on_head,
                  const platform::http::BodyFunc& on_body) const override {
    platform::http::ResponseHead head;
    head.status = 200;
    head.status_line = "200 OK";
    head.content_length = declare_ ? static_cast<int64_t>(body_.size()) : -1;
    FV_TRY(on_head(head));
    for (std::size_t at = 0; at < body_.size(); at += kChunk) {
      FV_TRY(on_body(body_.substr(at, std::min(kChunk, body_.size() - at))));
    }
    return base::Ok();
  }

 private:
  // Small chunks, so the size check meets a body that grows across them.
  static constexpr std::size_t kChunk = 4096;
  std::string_view body_;
  bool declare_;
};

// True when s is well-formed UTF-8 (no check of overlong forms: enough to
// see a sequence cut short).
bool isUTF8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += n;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  for (bool declare : {true, false}) {
    FeedClient client(text, declare);
    auto r = update::checkAt(base::Context::Background(), "https://updates.invalid/products/folivant/latest.json",
                             "1.4.0", client);
    if (!r) {
      fuzz::NoPanic(r.error());
      continue;
    }
    (void)update::CanInstall(&*r);
    (void)update::artifactName(r->latestVersion);
    // Compared from the second writing on: the first may still turn bytes
    // that are not UTF-8 into U+FFFD.
    auto back = update::ParseResultJson(update::ResultJson(*r));
    if (!back) fuzz::Fail("a check result does not read back", back.error().Message());
    const std::string json = update::ResultJson(*back);
    auto again = update::ParseResultJson(json);
    if (!again) fuzz::Fail("a check result does not read back", again.error().Message());
    if (update::ResultJson(*again) != json) fuzz::Fail("a check result changes when read back");
    if (r->notes.size() > update::kMaxNotesBytes && !isUTF8(r->notes)) {
      fuzz::Fail("notes were cut inside a character");
    }
  }
  return 0;
}
