/*
 * Pins the text that crosses the bridge in both directions. Messages go through parseBridgeMessage
 * and are compared by field or by error text; answer and event scripts are compared character by
 * character, so a change in JSON escaping shows up here too. The runtime script isn't executed,
 * just searched for its message handler.
 */
#include "platform/shell/bridge.h"

#include <gtest/gtest.h>

namespace folivant::platform::shell {
namespace {

TEST(Bridge, ParsesCallsAndReady) {
  auto call = parseBridgeMessage(R"({"type":"call","id":7,"name":"SetLanguage","args":["de",1.5,{"a":null}]})");
  ASSERT_TRUE(call.has_value()) << call.error().Message();
  EXPECT_EQ(call->type, BridgeMessage::Type::Call);
  EXPECT_EQ(call->ID, 7u);
  EXPECT_EQ(call->Name, "SetLanguage");
  EXPECT_EQ(call->ArgsJSON, R"(["de",1.5,{"a":null}])");
  auto noArgs = parseBridgeMessage(R"({"type":"call","id":1,"name":"GetBuildInfo"})");
  ASSERT_TRUE(noArgs.has_value());
  EXPECT_EQ(noArgs->ArgsJSON, "[]");
  // A ready message returns before id is looked at, so a string id is accepted here.
  auto ready = parseBridgeMessage(R"({"type":"ready","id":"ignored"})");
  ASSERT_TRUE(ready.has_value());
  EXPECT_EQ(ready->type, BridgeMessage::Type::Ready);
}

// Cases follow the parser's order of checks. The first check that fails names the error, so each
// text must pass those before the one it tests.
TEST(Bridge, RefusesMalformedMessages) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "bridge message: "},
      {"[]", "bridge message: not an object"},
      {R"({"id":1})", "bridge message: missing type"},
      {R"({"type":"eval"})", "bridge message: unknown type"},
      {R"({"type":"call","name":"X"})", "bridge message: missing id"},
      {R"({"type":"call","id":"1","name":"X"})", "bridge message: missing id"},
      {R"({"type":"call","id":0,"name":"X"})", "bridge message: invalid id"},
      {R"({"type":"call","id":1.5,"name":"X"})", "bridge message: invalid id"},
      {R"({"type":"call","id":1e300,"name":"X"})", "bridge message: invalid id"},
      {R"({"type":"call","id":1})", "bridge message: missing name"},
      {R"({"type":"call","id":1,"name":""})", "bridge message: missing name"},
      {R"({"type":"call","id":1,"name":"X","args":{}})", "bridge message: args is not an array"},
  };
  for (const auto& [text, want] : cases) {
    auto m = parseBridgeMessage(text);
    ASSERT_FALSE(m.has_value()) << text;
    // Only the start is compared: for the empty text, what follows the prefix is the JSON parser's
    // own wording.
    EXPECT_TRUE(m.error().Message().starts_with(want)) << text << " -> " << m.error().Message();
  }
}

TEST(Bridge, AnswersTravelAsDataNeverAsScript) {
  // A result or payload that looks like script stays a string literal the
  // page parses with JSON.parse.
  EXPECT_EQ(resolveScript(3, true, R"({"v":"</script>"})"),
            R"(window.folivant&&window.folivant.__settle(3,true,"{\"v\":\"\u003c/script\u003e\"}");)");
  // The quotes inside the message come out escaped, so the literal doesn't end early and alert
  // stays text.
  EXPECT_EQ(resolveScript(4, false, "x\");alert(1);(\""),
            R"(window.folivant&&window.folivant.__settle(4,false,"x\");alert(1);(\"");)");
  // A null without quotes means no payload; the "[1]" below is a string for the page to parse.
  EXPECT_EQ(emitScript("app:degraded", std::nullopt), R"(window.folivant&&window.folivant.__emit("app:degraded",null);)");
  EXPECT_EQ(emitScript("e", std::string("[1]")), R"(window.folivant&&window.folivant.__emit("e","[1]");)");
  EXPECT_NE(bridgeRuntimeScript().find("messageHandlers.folivant"), std::string_view::npos);
}

}  // namespace
}  // namespace folivant::platform::shell
