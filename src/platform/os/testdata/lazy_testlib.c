/* A library the lazy-library test links through stubs: functions whose
 * arguments fill every register the calling convention uses, spill onto the
 * stack, are variadic, return a structure in memory or call back. */
#include <stdarg.h>

struct lazy_triple {
  long a, b, c;
};

long lazy_weigh_longs(long a, long b, long c, long d, long e, long f, long g, long h) {
  return a + 2 * b + 3 * c + 4 * d + 5 * e + 6 * f + 7 * g + 8 * h;
}

double lazy_weigh_doubles(double a, double b, double c, double d, double e, double f, double g, double h,
                          int i, double j) {
  return a + 2 * b + 3 * c + 4 * d + 5 * e + 6 * f + 7 * g + 8 * h + 9 * i + 10 * j;
}

double lazy_sum_varargs(int n, ...) {
  va_list ap;
  double sum = 0;
  va_start(ap, n);
  for (int i = 0; i < n; i++) sum += va_arg(ap, double);
  va_end(ap);
  return sum;
}

struct lazy_triple lazy_triple_of(long x) {
  struct lazy_triple t = {x, 2 * x, 3 * x};
  return t;
}

int lazy_call_back(int (*fn)(int), int x) { return fn(x) + 1; }

long lazy_square(long x) { return x * x; }
