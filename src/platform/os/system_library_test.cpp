/*
 * Loads the C library through SystemLibrary and LoadSystemApi, once with a table generated from a
 * list and once with one bound by hand, and checks both working calls and the wording of failures.
 */
#include "platform/os/system_library.h"

#include <gtest/gtest.h>

#include <cstring>

namespace folivant::platform::os {
namespace {

// A table declared from its list of names, as the wrappers declare theirs.
#define FOLIVANT_TEST_LIBC_FUNCTIONS(F) \
  F(strlen)                             \
  F(strcmp)
FOLIVANT_SYSTEM_API(ListedLibc, FOLIVANT_TEST_LIBC_FUNCTIONS);

// Written by hand because `not_there` has no declaration from which decltype could take its type,
// as the generated table would need.
struct Libc {
  decltype(&::strlen) strlen;
  size_t (*not_there)(const char*);
};

TEST(SystemLibrary, BindsTypedFunctions) {
  auto api = LoadSystemApi<ListedLibc>("C library", "libc.so.6");
  ASSERT_TRUE(api) << api.error().Message();
  EXPECT_EQ(api->strlen("four"), 4u);
  EXPECT_LT(api->strcmp("a", "b"), 0);
}

TEST(SystemLibrary, FailuresNameTheLibrary) {
  auto missing = SystemLibrary::Open("test library", "libfolivant-no-such-library.so.0");
  ASSERT_FALSE(missing);
  // Only the start is compared, since the rest is the loader's own wording.
  EXPECT_TRUE(missing.error().Message().starts_with(
      "load the test library (libfolivant-no-such-library.so.0): libfolivant-no-such-library.so.0: "))
      << missing.error().Message();

  // The first symbol that is missing fails the whole table.
  auto api = LoadSystemApi<Libc>("C library", "libc.so.6", [](SystemLibrary& lib, Libc& t) {
    // This name resolves, so the message must name the second one.
    lib.Bind(t.strlen, "strlen");
    lib.Bind(t.not_there, "folivant_no_such_function");
  });
  ASSERT_FALSE(api);
  EXPECT_EQ(api.error().Message(), "load the C library (libc.so.6): it has no folivant_no_such_function");
  EXPECT_FALSE(ApiOf(api));
}

}  // namespace
}  // namespace folivant::platform::os
