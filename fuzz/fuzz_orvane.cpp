// What an Orvane instance sends back: every reply record the client decodes,
// the error body decoder, and the session header list; plus the two readers
// of user text around them, the base-address rules and the profile file.
// Whatever decodes must encode and decode again to the same text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "orvaneclient/client.h"
#include "orvaneclient/profile.h"

using namespace folivant;
namespace oc = orvaneclient;

namespace {

// Checks that encoding settles after one pass. Text that does not decode as R is passed over. The
// two encoded forms are compared with each other and not with the input, because accepted JSON may
// differ from the encoder's output in spacing alone. Fail must not return: the line after it
// dereferences the result.
template <class R>
void roundTrip(std::string_view text) {
  auto r = oc::FromJSON<R>(text);
  if (!r) return;
  std::string once = oc::ToJSON(*r);
  auto again = oc::FromJSON<R>(once);
  if (!again) fuzz::Fail("an encoded record does not decode", again.error().Message());
  if (oc::ToJSON(*again) != once) fuzz::Fail("a record changes when encoded and decoded", once);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  // No byte selects a type, so the same whole input is tried as each record.
  roundTrip<oc::Discovery>(text);
  roundTrip<oc::RenderJob>(text);
  roundTrip<oc::RenderJobPage>(text);
  roundTrip<oc::AuditEventPage>(text);
  roundTrip<oc::JobQueueSummary>(text);
  roundTrip<oc::APIClientList>(text);
  roundTrip<oc::CreatedAPIClient>(text);
  roundTrip<oc::TemplateCollectionPage>(text);
  roundTrip<oc::OrganizationTemplatePage>(text);
  roundTrip<oc::TemplateDraftPage>(text);
  roundTrip<oc::TemplateVersionPage>(text);
  roundTrip<oc::TemplatePublication>(text);

  // The body may be anything, even empty, yet the decoder must still yield an oc::Error with a
  // code and the status passed in.
  for (int status : {400, 404, 412, 503}) {
    base::Error e = oc::decodeTemplateLibraryError(status, text);
    const oc::Error* detail = base::As<oc::Error>(e);
    if (detail == nullptr || detail->Code.empty() || detail->HTTPStatus != status) {
      fuzz::Fail("an error body gave no usable error", e.Message());
    }
  }
  // For example, "a,,b" must not yield an empty middle item.
  for (const std::string& piece : oc::parseCSVHeader(text)) {
    if (piece.empty()) fuzz::Fail("an empty header item was kept");
  }

  for (bool allow : {false, true}) {
    auto url = oc::NormalizeBaseURL(text, allow);
    if (!url) continue;
    // The second pass keeps the same flag, since an address accepted under one setting may be
    // refused under the other.
    auto again = oc::NormalizeBaseURL(*url, allow);
    if (!again || *again != *url) fuzz::Fail("a canonical base address does not normalise to itself", *url);
  }

  static fuzz::MemFile file;
  auto store = oc::ProfileStore::Open(file.Write(text));
  if (store) {
    std::string listed = oc::ProfilesJSON((*store)->List());
    std::vector<oc::Profile> by_id;
    // Copies in the order List() gives; nothing is sorted here.
    for (const oc::Profile& p : (*store)->List()) by_id.push_back(p);
    // A second file keeps the rewritten profiles apart from the one the first store was opened on.
    static fuzz::MemFile copy;
    auto reopened = oc::ProfileStore::Open(copy.Write(oc::ProfilesJSON(by_id)));
    if (!reopened) fuzz::Fail("a written profile file does not open", reopened.error().Message());
    // Comparing the listings as text makes a changed order fail too.
    if (oc::ProfilesJSON((*reopened)->List()) != listed) fuzz::Fail("profiles change when written and read back");
  }
  return 0;
}
