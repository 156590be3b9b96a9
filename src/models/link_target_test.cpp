/*
 * One table test runs ValidateLinkTarget over accepted and refused link texts and compares
 * refusals by their whole message. The rows pass through the page-link check, the URI reader and
 * the scheme rules, so rewording an error in any of these makes rows here fail.
 */
#include <gtest/gtest.h>

#include "models/element.h"

namespace folivant::models {
namespace {

TEST(ValidateLinkTarget, Table) {
  struct Case {
    const char* target;
    const char* error;  // nullptr: accepted
  };
  const Case cases[] = {
      {"", nullptr},
      {"   ", nullptr},
      {"#page-3", nullptr},
      {"#page-+2", nullptr},
      {" https://example.com ", nullptr},
      {"http://user:pw@example.com:8080/a?b=c#frag", nullptr},
      {"HTTPS://Example.com", nullptr},
      {"mailto:someone@example.com", nullptr},
      {"#page-0", "internal link must use #page-N with a positive page number"},
      {"#page--1", "internal link must use #page-N with a positive page number"},
      {"#page-two", "internal link must use #page-N with a positive page number"},
      {"#page-", "internal link must use #page-N with a positive page number"},
      {"https://", "https link requires a host"},
      {"https:", "https link requires a host"},
      {"http:///path", "http link requires a host"},
      {"mailto:", "mailto link requires a recipient"},
      {"mailto://x", "mailto link requires a recipient"},
      {"ftp://x", "unsupported link scheme \"ftp\""},
      {"/abs", "unsupported link scheme \"\""},
      {"example.com", "invalid link target: parse \"example.com\": invalid URI for request"},
      {"#top", "invalid link target: parse \"#top\": invalid URI for request"},
      {"https://exa mple.com",
       "invalid link target: parse \"https://exa mple.com\": invalid character \" \" in host name"},
      {"https://example.com:80x",
       "invalid link target: parse \"https://example.com:80x\": invalid port \":80x\" after host"},
      {"https://example.com/%zz",
       "invalid link target: parse \"https://example.com/%zz\": invalid URL escape \"%zz\""},
      {"https://[::1/x", "invalid link target: parse \"https://[::1/x\": missing ']' in host"},
      {"https://a\x01.com",
       "invalid link target: parse \"https://a\\x01.com\": net/url: invalid control character in URL"},
      {":nothing", "invalid link target: parse \":nothing\": missing protocol scheme"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    base::Status st = ValidateLinkTarget(c.target);
    if (c.error == nullptr) {
      // The message is streamed only when the expectation fails, so error() is not asked of a
      // successful status.
      EXPECT_TRUE(st.has_value()) << st.error().Message();
    } else {
      // This must stop the test on an unexpected success, because the next line reads the error.
      ASSERT_FALSE(st.has_value());
      EXPECT_EQ(st.error().Message(), c.error);
    }
  }
}

}  // namespace
}  // namespace folivant::models
