/*
 * Checks the inline script hashes of small HTML pages against hashes computed from the script
 * texts each page should yield. The table test sends those texts through hashOf and sortedHashes,
 * which repeat the encoding, order and removal of duplicates that the function promises. A second
 * test compares with a fixed digest, because the helpers share the hash and base64 routines with
 * the code under test.
 */
#include "websecurity/inline_scripts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/bytes.h"

namespace folivant::websecurity {
namespace {

std::string hashOf(std::string_view s) {
  base::Sha256Digest d = base::Sha256(s);
  return base::Base64Encode(std::string_view(reinterpret_cast<const char*>(d.data()), d.size()));
}

std::vector<std::string> sortedHashes(std::vector<std::string_view> scripts) {
  std::vector<std::string> out;
  for (auto s : scripts) out.push_back(hashOf(s));
  std::sort(out.begin(), out.end());
  // std::unique drops only neighbouring equal items, so the sort has to come first. For a(), b(),
  // a() it leaves two hashes.
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

TEST(InlineScriptsTest, Cases) {
  struct Case {
    const char* name;
    std::string_view html;
    // The expected script texts, in any order, since sortedHashes sorts them. {""} expects one
    // script with empty text, while {} expects no script at all.
    std::vector<std::string_view> scripts;
  };
  const Case cases[] = {
      {"two distinct, one twice, one src",
       "<script>a()</script><script src=x.js></script><script>b()</script><script>a()</script>",
       {"a()", "b()"}},
      {"empty script hashes the empty text", "<script></script>", {""}},
      {"unclosed script adds nothing", "<script>a()</script><script>never closed", {"a()"}},
      {"SRC in any case", "<script SrC='x.js'>ignored()</script>", {}},
      {"upper-case tags", "<SCRIPT type=module>m()</SCRIPT >", {"m()"}},
      {"raw bytes kept", "<script>\r\n if (a < b && c > d) {}\n</script>", {"\r\n if (a < b && c > d) {}\n"}},
      {"script in a comment", "<!-- <script>c()</script> --><script>d()</script>", {"d()"}},
      {"script in a title", "<title><script>t()</script></title>", {}},
      {"script in a textarea", "<textarea><script>t()</script></textarea><script>u()</script>", {"u()"}},
      {"self-closing script", "<script/>x<script>y</script>", {"y"}},
      {"end tag needs a terminator", "<script>a</scriptx>b</script>", {"a</scriptx>b"}},
      {"escaped script text runs past the inner end tag",
       "<script><!--<script>a</script>--></script>", {"<!--<script>a</script>-->"}},
      {"escape without inner script ends at the first end tag", "<script><!-- a </script>", {"<!-- a "}},
      {"attribute holding '>'", "<div title='>'><script>z</script></div>", {"z"}},
      {"script text with a lone '<'", "<script>if(a<b)c()</script>", {"if(a<b)c()"}},
      {"unfinished tag at the end", "<script>a</script><div class=", {"a"}},
      {"no scripts", "<p>hello</p>", {}},
      {"empty input", "", {}},
  };
  for (const Case& c : cases) {
    // Names the row in a failure message; EXPECT_EQ lets the loop go on, so several rows can fail
    // in one run.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(inlineScriptHashes(c.html), sortedHashes(c.scripts));
  }
}

// An error in base::Sha256 or base::Base64Encode would change both sides of the table test alike
// and go unseen there; the literal here catches it.
TEST(InlineScriptsTest, KnownDigest) {
  // printf %s 'alert(1)' | openssl dgst -sha256 -binary | base64
  EXPECT_EQ(inlineScriptHashes("<script>alert(1)</script>"),
            std::vector<std::string>{"bhHHL3z2vDgxUt0W3dWQOrprscmda2Y5pLsLg4GF+pI="});
}

}  // namespace
}  // namespace folivant::websecurity
