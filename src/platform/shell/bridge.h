// The bridge between the interface's pages and the program, as text: the
// script every page gets before its own (window.folivant), the messages a
// page posts, and the scripts that answer calls and deliver events.
//
// A page calls   folivant.call("GetBuildInfo", arg1, ...) -> Promise
//                folivant.on("templates:ready", fn) -> unsubscribe function
//                folivant.ready()   (the page is up and its bridge works)
// and posts one JSON text per message:
//   {"type":"call","id":7,"name":"GetBuildInfo","args":[...]}
//   {"type":"ready"}
// Answers and events travel back as JSON texts that the page parses itself,
// so nothing the program sends is ever run as script.
//
// Thread safety: pure functions over their arguments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace folivant::platform::shell {

// Largest message a page may post (a whole template with embedded images
// may travel as an argument).
inline constexpr std::size_t kMaxBridgeMessageBytes = (std::size_t{512} << 20) + 4096;
// Call ids are positive integers a double holds exactly.
inline constexpr uint64_t kMaxBridgeCallID = (uint64_t{1} << 53);

struct BridgeMessage {
  enum class Type { Call, Ready };
  Type type = Type::Ready;
  uint64_t ID = 0;
  std::string Name;
  std::string ArgsJSON = "[]";  // compact JSON array
};

// Reads one posted message. Errors name what is wrong ("bridge message: ...").
[[nodiscard]] base::Result<BridgeMessage> parseBridgeMessage(std::string_view text);

// The script injected at the start of every page.
std::string_view bridgeRuntimeScript();
// Settles call `id`: ok with the result's JSON text, or failed with the error
// message.
std::string resolveScript(uint64_t id, bool ok, std::string_view text);
// Delivers an event with its payload (one JSON text) or none.
std::string emitScript(std::string_view name, const std::optional<std::string>& payload);

}  // namespace folivant::platform::shell
