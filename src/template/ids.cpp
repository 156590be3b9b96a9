#include "template/ids.h"

#include <atomic>
#include <chrono>
#include <cstdint>

#include "template/timestamp.h"

namespace folivant::tmpl {
namespace {

// The last id issued, as nanoseconds of local wall-clock time since 1970.
// Comparing these orders the id texts, so "strictly greater than the last"
// means "never issued before".
std::atomic<int64_t> lastIssued{INT64_MIN};

int64_t localNanosNow() {
  Timestamp now = Timestamp::Now();
  return (now.unix_seconds + now.offset_seconds) * 1000000000 + now.nanos;
}

}  // namespace

std::string generateUUID() {
  int64_t candidate = localNanosNow();
  int64_t last = lastIssued.load(std::memory_order_relaxed);
  while (true) {
    int64_t next = candidate > last ? candidate : last + 1;
    if (lastIssued.compare_exchange_weak(last, next, std::memory_order_relaxed)) {
      candidate = next;
      break;
    }
  }
  // Format the local wall-clock value: a Timestamp at offset 0 whose instant
  // is the local time gives its digits.
  Timestamp t;
  t.unix_seconds = candidate / 1000000000;
  t.nanos = static_cast<int32_t>(candidate % 1000000000);
  t.offset_seconds = 0;
  std::string rfc = FormatTimestamp(t);  // "YYYY-MM-DDThh:mm:ss[.frac]Z"
  std::string out;
  out.reserve(24);
  for (std::size_t i = 0; i < 19; ++i) {
    char c = rfc[i];
    if (c >= '0' && c <= '9') out += c;
  }
  out += '.';
  std::string nanos = std::to_string(t.nanos);
  out.append(9 - nanos.size(), '0');
  out += nanos;
  return out;
}

std::string generatePageID() { return "page-" + generateUUID(); }

std::string generateElementID() { return "elem-" + generateUUID(); }

}  // namespace folivant::tmpl
