/*
 * Carries calls and events between a page and the program as text. A page's folivant.call posts
 * JSON that parseBridgeMessage checks and turns into a BridgeMessage; resolveScript builds the
 * script that settles the call with that id, and emitScript the one that reaches listeners. The
 * runtime script must run in the page first, since both built scripts do nothing without
 * window.folivant.
 */
#include "platform/shell/bridge.h"

#include <cmath>

#include "base/json_value.h"

namespace folivant::platform::shell {

namespace {

base::Error bad(std::string_view what) { return base::Error("bridge message: " + std::string(what)); }

// A JSON string literal of any text; also a valid script literal.
std::string literal(std::string_view text) { return base::JsonCompact(base::Json(std::string(text))); }

// A second run returns at once, keeping the first run's pending calls and listeners. A call enters
// pending before its message is posted, and a post that throws removes it and rejects the promise.
// __settle removes the entry first, so a second answer to one id is ignored. __emit walks a copy
// of the list, so a listener may unsubscribe while it runs.
constexpr std::string_view kRuntime = R"JS((function () {
  "use strict";
  if (window.folivant) return;
  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.folivant;
  var pending = new Map();
  var listeners = new Map();
  var nextID = 1;
  function post(message) { handler.postMessage(JSON.stringify(message)); }
  var api = {
    call: function (name) {
      var args = Array.prototype.slice.call(arguments, 1);
      return new Promise(function (resolve, reject) {
        var id = nextID++;
        pending.set(id, { resolve: resolve, reject: reject });
        try { post({ type: "call", id: id, name: String(name), args: args }); }
        catch (e) { pending.delete(id); reject(e); }
      });
    },
    on: function (name, fn) {
      var list = listeners.get(name) || [];
      list.push(fn);
      listeners.set(name, list);
      return function () {
        var now = listeners.get(name) || [];
        var i = now.indexOf(fn);
        if (i >= 0) now.splice(i, 1);
      };
    },
    ready: function () { post({ type: "ready" }); },
    __settle: function (id, ok, text) {
      var p = pending.get(id);
      if (!p) return;
      pending.delete(id);
      if (ok) {
        var value;
        try { value = JSON.parse(text); } catch (e) { p.reject(e); return; }
        p.resolve(value);
      } else {
        p.reject(new Error(text));
      }
    },
    __emit: function (name, text) {
      var payload = text === null ? undefined : JSON.parse(text);
      (listeners.get(name) || []).slice().forEach(function (fn) {
        try { fn(payload); } catch (e) { console.error(e); }
      });
    }
  };
  Object.freeze(api);
  Object.defineProperty(window, "folivant", { value: api, writable: false, configurable: false });
})();
)JS";

}  // namespace

std::string_view bridgeRuntimeScript() { return kRuntime; }

base::Result<BridgeMessage> parseBridgeMessage(std::string_view text) {
  auto parsed = base::ParseJson(text, kMaxBridgeMessageBytes);
  if (!parsed) return base::Unexpected(base::Wrap(parsed.error(), "bridge message"));
  const base::Json& j = *parsed;
  if (!j.is_object()) return base::Unexpected(bad("not an object"));
  auto type = j.find("type");
  if (type == j.end() || !type->is_string()) return base::Unexpected(bad("missing type"));
  BridgeMessage m;
  const std::string& t = type->get_ref<const std::string&>();
  if (t == "ready") {
    m.type = BridgeMessage::Type::Ready;
    return m;
  }
  if (t != "call") return base::Unexpected(bad("unknown type"));
  m.type = BridgeMessage::Type::Call;
  auto id = j.find("id");
  if (id == j.end() || !id->is_number()) return base::Unexpected(bad("missing id"));
  double d = id->get<double>();
  // The range is checked before the cast below, because converting a double too large for uint64_t
  // is undefined. 0 fails the first test, 1e300 the second, 1.5 the third.
  if (!(d >= 1) || d > static_cast<double>(kMaxBridgeCallID) || std::floor(d) != d) {
    return base::Unexpected(bad("invalid id"));
  }
  m.ID = static_cast<uint64_t>(d);
  auto name = j.find("name");
  if (name == j.end() || !name->is_string() || name->get_ref<const std::string&>().empty()) {
    return base::Unexpected(bad("missing name"));
  }
  m.Name = name->get<std::string>();
  auto args = j.find("args");
  // Missing args keep the default "[]"; an explicit null is refused like any other non-array.
  if (args != j.end()) {
    if (!args->is_array()) return base::Unexpected(bad("args is not an array"));
    m.ArgsJSON = base::JsonCompact(*args);
  }
  return m;
}

// A JSON result is encoded twice: the page's script engine undoes the string literal, __settle
// parses the JSON inside. With ok false the text becomes the Error's message unparsed.
std::string resolveScript(uint64_t id, bool ok, std::string_view text) {
  return "window.folivant&&window.folivant.__settle(" + std::to_string(id) + "," + (ok ? "true" : "false") + "," +
         literal(text) + ");";
}

// No payload sends a bare null, and listeners get undefined; a payload whose text is null goes as
// the string "null" and reaches them as null.
std::string emitScript(std::string_view name, const std::optional<std::string>& payload) {
  return "window.folivant&&window.folivant.__emit(" + literal(name) + "," +
         (payload ? literal(*payload) : std::string("null")) + ");";
}

}  // namespace folivant::platform::shell
