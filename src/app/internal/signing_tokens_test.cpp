/*
 * Checks that tokens are distinct, give their path once and are void after a discard.
 */
#include "app/internal/signing_tokens.h"

#include <gtest/gtest.h>

namespace folivant::app::internal {
namespace {

TEST(SigningTokens, ATokenIsUsedUpOnceAndTokensNeverRepeat) {
  SigningTokens tokens;
  const std::string a = tokens.issue("/certs/a.p12");
  const std::string b = tokens.issue("/certs/a.p12");
  EXPECT_NE(a, b);
  // A UUID as text: 32 hexadecimal digits and 4 hyphens.
  EXPECT_EQ(a.size(), 36u);
  EXPECT_EQ(a.find("/certs"), std::string::npos);  // the path stays out of the token
  EXPECT_EQ(tokens.take(a), "/certs/a.p12");
  EXPECT_EQ(tokens.take(a), "");
  tokens.discard(b);
  // Discarding a token that was never issued does nothing.
  tokens.discard("unknown");
  EXPECT_EQ(tokens.take(b), "");
  EXPECT_EQ(tokens.take(""), "");
}

}  // namespace
}  // namespace folivant::app::internal
