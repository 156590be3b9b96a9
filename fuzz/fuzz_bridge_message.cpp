// Messages a page posts to the window shell's bridge: any text is either a
// well-formed call or ready message, or an error; an accepted call carries a
// valid id, a name and a JSON array of arguments, and the answer scripts
// built from it stay single string literals.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/json_value.h"
#include "fuzz/fuzz_support.h"
#include "platform/shell/bridge.h"

using namespace folivant;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto m = platform::shell::parseBridgeMessage(text);
  if (!m) return 0;
  if (m->type == platform::shell::BridgeMessage::Type::Call) {
    if (m->ID == 0 || m->ID > platform::shell::kMaxBridgeCallID) fuzz::Fail("call id out of range", text);
    if (m->Name.empty()) fuzz::Fail("call without a name", text);
    auto args = base::ParseJson(m->ArgsJSON, platform::shell::kMaxBridgeMessageBytes);
    if (!args || !args->is_array()) fuzz::Fail("arguments are not a JSON array", m->ArgsJSON);
    std::string script = platform::shell::resolveScript(m->ID, false, m->Name);
    if (script.find('\n') != std::string::npos) fuzz::Fail("an answer script spans lines", script);
  }
  return 0;
}
