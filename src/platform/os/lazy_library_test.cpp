#include "platform/os/lazy_library.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <thread>
#include <vector>

extern "C" {
struct lazy_triple {
  long a, b, c;
};
long lazy_weigh_longs(long a, long b, long c, long d, long e, long f, long g, long h);
double lazy_weigh_doubles(double a, double b, double c, double d, double e, double f, double g, double h, int i,
                          double j);
double lazy_sum_varargs(int n, ...);
lazy_triple lazy_triple_of(long x);
int lazy_call_back(int (*fn)(int), int x);
long lazy_square(long x);
int lazy_absent_answer(void);
}

namespace {

// Each function's first call goes through the resolver, so every check
// below is made on the call that opened the library or looked the function
// up, and again on a call through the filled slot.
TEST(LazyLibrary, FirstCallKeepsEveryArgument) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(lazy_weigh_longs(1, 2, 3, 4, 5, 6, 7, 8), 204);
    EXPECT_EQ(lazy_weigh_doubles(0.5, 1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5, 3, 0.25), 215.5);
    EXPECT_EQ(lazy_sum_varargs(9, 0.5, 1.0, 1.5, 2.0, 2.5, 3.0, 3.5, 4.0, 4.5), 22.5);
    lazy_triple t = lazy_triple_of(7);
    EXPECT_EQ(t.a, 7);
    EXPECT_EQ(t.b, 14);
    EXPECT_EQ(t.c, 21);
    EXPECT_EQ(lazy_call_back([](int x) { return x * 3; }, 5), 16);
  }
}

TEST(LazyLibrary, ThreadsRacingToTheFirstCallAllGetTheFunction) {
  std::vector<std::thread> threads;
  std::vector<long> got(16, 0);
  for (size_t i = 0; i < got.size(); ++i) {
    threads.emplace_back([&got, i] { got[i] = lazy_square(static_cast<long>(i) + 1); });
  }
  for (auto& t : threads) t.join();
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], static_cast<long>((i + 1) * (i + 1)));
}

TEST(LazyLibraryDeathTest, MissingLibraryEndsLikeTheLoader) {
  EXPECT_EXIT(lazy_absent_answer(), ::testing::ExitedWithCode(127),
              "error while loading shared libraries: libfolivant-lazy-absent\\.so\\.1: cannot open shared object file");
}

}  // namespace
