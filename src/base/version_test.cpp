#include "base/version.h"

#include <string>

#include <gtest/gtest.h>

namespace folivant::base {
namespace {

TEST(VersionTest, BuildVersionAndProcessVersion) {
  // FOLIVANT_EXPECTED_VERSION is the FOLIVANT_VERSION the build was
  // configured with (empty when none was set).
  const std::string configured = FOLIVANT_EXPECTED_VERSION;
  EXPECT_EQ(BuildVersion(), configured.empty() ? "0.0.0" : configured);
  EXPECT_EQ(Version(), BuildVersion());

  SetVersion("1.4.2");
  EXPECT_EQ(Version(), "1.4.2");
  SetVersion("");
  EXPECT_EQ(Version(), "0.0.0");
  SetVersion(BuildVersion());
}

}  // namespace
}  // namespace folivant::base
