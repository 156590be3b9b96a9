/*
 * Runs a table of addresses through classifyNavigation and checks each verdict, covering letter
 * case, a missing path, foreign hosts, ports, user information, and web addresses with nothing
 * after the slashes or with a space inside.
 */
#include "platform/shell/navigation.h"

#include <gtest/gtest.h>

namespace folivant::platform::shell {
namespace {

TEST(Navigation, Table) {
  const std::pair<const char*, Navigation> cases[] = {
      {"folivant://app/", Navigation::Load},
      {"folivant://app/dialog/?id=1", Navigation::Load},
      {"FOLIVANT://APP/index.html", Navigation::Load},
      {"folivant://app", Navigation::Load},
      {"folivant://app#x", Navigation::Load},
      {"folivant://other/", Navigation::Refuse},
      {"folivant://app:80/", Navigation::Refuse},
      {"folivant://user@app/", Navigation::Refuse},
      {"folivant:app/", Navigation::Refuse},
      {"https://example.com/", Navigation::Browser},
      {"HTTP://example.com/a?b", Navigation::Browser},
      {"https:", Navigation::Refuse},
      {"https://", Navigation::Refuse},
      {"https://exa mple.com/", Navigation::Refuse},
      {"file:///etc/passwd", Navigation::Refuse},
      {"javascript:alert(1)", Navigation::Refuse},
      {"data:text/html,<b>x</b>", Navigation::Refuse},
      {"about:blank", Navigation::Refuse},
      {"", Navigation::Refuse},
      {"/relative", Navigation::Refuse},
  };
  for (const auto& [url, want] : cases) {
    // Comparing the names instead of the enum values makes a failure print words such as "load"
    // and "refuse", and exercises navigationName as well.
    EXPECT_EQ(navigationName(classifyNavigation(url)), navigationName(want)) << url;
  }
}

}  // namespace
}  // namespace folivant::platform::shell
