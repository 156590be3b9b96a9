/*
 * Turns PDF function and colour space objects into callables that no longer need the Document.
 * loadPDFFunction picks a builder by FunctionType and wraps its result in clampWrapper; a
 * stitching function loads its parts through the same entry point. resolveColorSpace picks a
 * converter by family name, and Indexed, Separation and DeviceN call it again for the space
 * beneath them, the latter two joining it to a loaded function. An object that cannot be read
 * gives no callable, and a callable can still return none when it is evaluated, so callers check
 * both times. pathArea stands apart and works only on path commands.
 */
#include "pdf/content/color_functions.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

#include "base/bytes.h"
#include "document/color.h"
#include "document/geometry.h"

namespace folivant::pdf {

using platform::pdf::Document;
using platform::pdf::Value;

namespace {

// Any kind other than Integer and Real gives 0, so an array read through floatArray keeps its
// length and the positions of its later entries.
double numberOf(const Value& v) {
  if (v.kind() == Value::Kind::Integer) return static_cast<double>(v.AsInteger());
  if (v.kind() == Value::Kind::Real) return v.AsReal();
  return 0;
}

// The entries of `v` (a dictionary, or a reference to one or to a stream).
Value dictOf(const Document& doc, const Value& v) {
  // Anything but a dictionary becomes a default Value, so the caller has one type to work with and
  // no failure to handle.
  Value d = doc.Resolve(v);
  return d.kind() == Value::Kind::Dictionary ? d : Value();
}

// The decoded data of the stream `v` refers to; none when it is no stream
// or does not decode within the bound.
std::optional<std::string> streamData(const Document& doc, const Value& v) {
  auto s = doc.StreamOf(v);
  if (!s) return std::nullopt;
  auto data = doc.DecodeStream(s->first, kMaxContentStreamBytes);
  if (!data) return std::nullopt;
  return std::move(*data);
}

// Null means the key is absent; the builders below then keep their default or give up.
const Value* entry(const Value& dict, std::string_view key) { return dict.Find(key); }

// ---------------------------------------------------------------- functions

using Outputs = std::optional<std::vector<double>>;

// Both lists hold low, high pairs. A value without a pair passes through: with Range [0 0.5] the
// outputs {1, 1} become {0.5, 1}. NaN also passes, since clampRange finds it neither below nor
// above a limit.
pdfFunction clampWrapper(pdfFunction f, std::vector<double> domain, std::vector<double> range) {
  return [f = std::move(f), domain = std::move(domain), range = std::move(range)](const std::vector<double>& in) -> Outputs {
    std::vector<double> x = in;
    for (std::size_t i = 0; i < x.size() && 2 * i + 1 < domain.size(); ++i)
      x[i] = clampRange(x[i], domain[2 * i], domain[2 * i + 1]);
    Outputs out = f(x);
    // A failed evaluation has no outputs to clamp and must reach the caller as a failure.
    if (!out) return out;
    for (std::size_t i = 0; i < out->size() && 2 * i + 1 < range.size(); ++i)
      (*out)[i] = clampRange((*out)[i], range[2 * i], range[2 * i + 1]);
    return out;
  };
}

// Computes C0 + x^N * (C1 - C0) for each output. The defaults 0, 1 and 1 make it the identity;
// with N 2 the input 0.5 gives 0.25.
std::optional<pdfFunction> exponentialFunction(const Document& doc, const Value& d) {
  std::vector<double> c0{0}, c1{1};
  if (const Value* v = entry(d, "C0")) c0 = floatArray(doc, *v);
  if (const Value* v = entry(d, "C1")) c1 = floatArray(doc, *v);
  double n = 1;
  if (const Value* v = entry(d, "N")) n = numberOf(*v);
  return pdfFunction([c0, c1, n](const std::vector<double>& in) -> Outputs {
    const double x = in.empty() ? 0 : in[0];
    // The shorter list sets the number of outputs, so arrays of different lengths never cause a
    // read past an end.
    const std::size_t m = std::min(c0.size(), c1.size());
    std::vector<double> out(m);
    const double p = std::pow(x, n);
    for (std::size_t i = 0; i < m; ++i) out[i] = c0[i] + p * (c1[i] - c0[i]);
    return out;
  });
}

// Chooses a subfunction by the interval of Bounds that holds the input, then maps that interval
// onto the subfunction's Encode pair.
std::optional<pdfFunction> stitchingFunction(const Document& doc, const Value& d, const std::vector<double>& domain,
                                             int depth) {
  const Value* fv = entry(d, "Functions");
  if (fv == nullptr) return std::nullopt;
  const Value arr = doc.Resolve(*fv);
  if (arr.kind() != Value::Kind::Array || arr.Items().empty()) return std::nullopt;
  std::vector<pdfFunction> subs;
  for (const Value& item : arr.Items()) {
    // The deeper level is what ends the loading of a function that lists itself. One subfunction
    // that does not load drops the whole function, because skipping it would shift the others
    // against Bounds and Encode.
    auto f = loadPDFFunction(doc, item, depth + 1);
    if (!f) return std::nullopt;
    subs.push_back(std::move(*f));
  }
  std::vector<double> bounds, encode;
  if (const Value* v = entry(d, "Bounds")) bounds = floatArray(doc, *v);
  if (const Value* v = entry(d, "Encode")) encode = floatArray(doc, *v);
  const double d0 = domain.size() >= 2 ? domain[0] : 0, d1 = domain.size() >= 2 ? domain[1] : 1;
  return pdfFunction([subs = std::move(subs), bounds, encode, d0, d1](const std::vector<double>& in) -> Outputs {
    const double x = in.empty() ? 0 : in[0];
    // An input equal to a bound belongs to the interval above it: with Bounds [0.2 0.4], 0.2 gives
    // i = 1 and 0.4 gives i = 2.
    std::size_t i = 0;
    while (i < bounds.size() && bounds[i] <= x) ++i;
    // More bounds than subfunctions: inputs past the last usable bound take
    // the last subfunction rather than one that does not exist.
    const std::size_t k = std::min(i, subs.size() - 1);
    // The limits follow i, not the capped k. With Bounds [0.2 0.4] and one subfunction, x = 0.3
    // gives i = 1 and k = 0, the interval 0.2 to 0.4 and, without Encode, t = 0.5.
    const double low = i > 0 ? bounds[i - 1] : d0;
    const double high = i < bounds.size() ? bounds[i] : d1;
    double e0 = 0, e1 = 1;
    if (2 * i + 1 < encode.size()) e0 = encode[2 * i], e1 = encode[2 * i + 1];
    // An interval of no width would divide by zero, so it takes the start of its Encode pair.
    const double t = low != high ? e0 + (x - low) / (high - low) * (e1 - e0) : e0;
    return subs[k]({t});
  });
}

// Interpolates linearly between neighbouring samples along the first input, using the first entry
// of Size. The stream is decoded once here; each evaluation then picks out just the bits it needs.
std::optional<pdfFunction> sampledFunction(const Document& doc, const Value& ref, const Value& d,
                                           const std::vector<double>& domain, const std::vector<double>& range) {
  // Range is required because its pairs give the number of outputs, which the sample layout
  // depends on.
  if (range.size() < 2) return std::nullopt;
  auto data = streamData(doc, ref);
  if (!data) return std::nullopt;
  std::vector<double> size;
  if (const Value* v = entry(d, "Size")) size = floatArray(doc, *v);
  const Value* bpsv = entry(d, "BitsPerSample");
  if (size.empty() || bpsv == nullptr || bpsv->kind() != Value::Kind::Integer) return std::nullopt;
  const int64_t bps = bpsv->AsInteger();
  // Without Decode the samples spread over Range itself.
  std::vector<double> decode = range;
  if (const Value* v = entry(d, "Decode")) decode = floatArray(doc, *v);
  const std::size_t m = range.size() / 2;
  const double sz = size[0];
  // Sizes past 1e15 (or not a number) are no table the samples could fill.
  const int64_t n = std::fabs(sz) < 1e15 ? base::FloatToInt<int64_t>(sz).value_or(0) : 0;
  const double d0 = domain.size() >= 2 ? domain[0] : 0, d1 = domain.size() >= 2 ? domain[1] : 1;
  // Copying a std::function copies its captures; the shared pointer lets all copies use one block
  // of sample data.
  auto bytes = std::make_shared<const std::string>(std::move(*data));
  return pdfFunction([bytes, bps, decode, m, n, d0, d1](const std::vector<double>& in) -> Outputs {
    std::vector<double> out(m, 0.0);
    // A Size below 1 has no samples: every output is 0.
    if (n < 1) return out;
    const bool known = bps == 1 || bps == 2 || bps == 4 || bps == 8 || bps == 16 || bps == 32;
    if (!known) return out;
    // The largest raw value, 255 for 8 bits, so that raw / maxv runs from 0 to 1.
    const double maxv = std::ldexp(1.0, static_cast<int>(bps)) - 1;
    const double x = in.empty() ? 0 : in[0];
    // Places the input on the sample positions 0 to n - 1. With Domain [0 1] and 4 samples, x =
    // 0.5 gives p = 1.5, hence samples 1 and 2 in equal parts.
    const double p = d0 != d1 ? (x - d0) / (d1 - d0) * static_cast<double>(n - 1) : 0;
    double fl = std::floor(p);
    // The negated test also catches NaN, which would otherwise reach the integer cast below, where
    // its result is undefined.
    if (!(fl >= 0)) fl = 0;
    if (fl > static_cast<double>(n - 1)) fl = static_cast<double>(n - 1);
    const int64_t i0 = static_cast<int64_t>(fl);
    // At the last sample both indices are equal, so b - a is 0 and f no longer matters.
    const int64_t i1 = std::min(n - 1, i0 + 1);
    const double f = p - static_cast<double>(i0);
    auto sample = [&](int64_t i, std::size_t j) {
      // The m outputs of a sample lie side by side without padding. For i = 2, m = 3, j = 1 and 4
      // bits the offset is 28, which is the low half of byte 3.
      const uint64_t bit = (static_cast<uint64_t>(i) * m + j) * static_cast<uint64_t>(bps);
      const uint64_t byte = bit / 8;
      uint64_t raw = 0;
      const std::string& s = *bytes;
      if (bps < 8) {
        if (byte >= s.size()) return 0.0;
        // Samples fill a byte from its high bits down: 4 bits at bit offset 4 need a shift of 0,
        // at offset 0 a shift of 4.
        const unsigned shift = 8 - static_cast<unsigned>(bit % 8) - static_cast<unsigned>(bps);
        raw = (static_cast<unsigned char>(s[byte]) >> shift) & ((1u << bps) - 1);
      } else {
        const uint64_t nb = static_cast<uint64_t>(bps) / 8;
        // A sample that is only partly in the data counts as missing and reads 0.
        if (byte + nb > s.size()) return 0.0;
        // The high byte comes first: 0x12 0x34 reads as 0x1234.
        for (uint64_t k = 0; k < nb; ++k) raw = (raw << 8) | static_cast<unsigned char>(s[byte + k]);
      }
      double v = static_cast<double>(raw) / maxv;
      // An output without a Decode pair keeps its value between 0 and 1.
      if (2 * j + 1 < decode.size()) v = decode[2 * j] + v * (decode[2 * j + 1] - decode[2 * j]);
      return v;
    };
    for (std::size_t j = 0; j < m; ++j) {
      const double a = sample(i0, j), b = sample(i1, j);
      out[j] = a + (b - a) * f;
    }
    return out;
  });
}

// ---- calculator

struct psNode {
  // An operator name or a number still in text form; empty for a procedure, which is why run looks
  // at proc first.
  std::string text;
  std::shared_ptr<const std::vector<psNode>> proc;  // set for a procedure
};
using psProc = std::vector<psNode>;

// Reads nodes up to the matching "}"; none when nesting passes the bound.
bool parsePSProc(const std::vector<std::string>& toks, std::size_t& pos, int level, psProc& out) {
  // This bounds the recursion here and also that of run, which descends one procedure level at a
  // time.
  if (level > kMaxCalcNesting) return false;
  while (pos < toks.size()) {
    const std::string& t = toks[pos++];
    // For the outermost procedure this ends the program; tokens after its closing brace are not
    // read.
    if (t == "}") return true;
    if (t == "{") {
      auto sub = std::make_shared<psProc>();
      if (!parsePSProc(toks, pos, level + 1, *sub)) return false;
      out.push_back({"", std::move(sub)});
    } else {
      out.push_back({t, nullptr});
    }
  }
  // Running out of tokens closes whatever is still open, so "{ 1 2" loads like "{ 1 2 }".
  return true;
}

// NaN and values that do not convert become the smallest int64. In copy, index and roll a count of
// that size fails the range check, so it cannot reach the stack arithmetic.
int64_t toInt(double v) { return base::FloatToInt<int64_t>(v).value_or(std::numeric_limits<int64_t>::min()); }

// The state of one evaluation: calculatorProgram makes a new machine for each call, so calls share
// only the parsed program, which is never changed. Operands and results stay in st as doubles,
// truth values as 1 and 0.
class PSMachine {
 public:
  std::vector<double> st;
  bool failed = false;

  // An empty stack yields 0 instead of failing, so a program short of operands still produces
  // outputs.
  double pop() {
    if (st.empty()) return 0;
    double v = st.back();
    st.pop_back();
    return v;
  }
  // The value that does not fit is dropped and failed stays set; run stops at its next node and
  // the caller discards the stack.
  void push(double v) {
    if (st.size() >= kMaxCalcStack) {
      failed = true;
      return;
    }
    st.push_back(v);
  }

  void run(const psProc& proc) {
    // Procedures are collected, not run, until an if or ifelse takes them from the end. Each run
    // has its own list, so a nested procedure cannot use up those of its caller.
    std::vector<const psProc*> procs;
    for (const psNode& n : proc) {
      if (failed) return;
      if (n.proc) {
        procs.push_back(n.proc.get());
        continue;
      }
      double num = 0;
      const char* b = n.text.data();
      const char* e = b + n.text.size();
      // std::from_chars ignores the locale, so the decimal separator is always a point. The whole
      // text must be consumed for it to count as a number; anything else is tried as an operator.
      auto r = std::from_chars(b, e, num);
      if (r.ec == std::errc() && r.ptr == e) {
        push(num);
        continue;
      }
      // A name that op does not know matches no branch and leaves the stack as it is.
      op(n.text, procs);
    }
  }

  void op(const std::string& o, std::vector<const psProc*>& procs) {
    constexpr double kDeg = 3.14159265358979323846 / 180;
    auto bin = [&](auto f) {
      // The second operand is on top and comes off first: "5 3 sub" pops b = 3, then a = 5, and
      // pushes 2.
      double b = pop(), a = pop();
      push(f(a, b));
    };
    auto ibin = [&](auto f) {
      int64_t b = toInt(pop()), a = toInt(pop());
      push(static_cast<double>(f(a, b)));
    };
    auto un = [&](auto f) { push(f(pop())); };
    // Inputs without a usable result get a fixed one: division and mod by 0 give 0, sqrt treats
    // negatives as 0, and ln and log raise their input to at least 1e-12. The smallest int64 with
    // -1 is handled apart in idiv and mod because that division overflows in C++.
    if (o == "add") bin([](double a, double b) { return a + b; });
    else if (o == "sub") bin([](double a, double b) { return a - b; });
    else if (o == "mul") bin([](double a, double b) { return a * b; });
    else if (o == "div") bin([](double a, double b) { return b == 0 ? 0 : a / b; });
    else if (o == "idiv") ibin([](int64_t a, int64_t b) -> int64_t { return b == 0 || (b == -1 && a == std::numeric_limits<int64_t>::min()) ? (b == 0 ? 0 : a) : a / b; });
    else if (o == "mod") ibin([](int64_t a, int64_t b) -> int64_t { return b == 0 || b == -1 ? 0 : a % b; });
    else if (o == "neg") un([](double x) { return -x; });
    else if (o == "abs") un([](double x) { return std::fabs(x); });
    else if (o == "sqrt") un([](double x) { return std::sqrt(std::max(0.0, x)); });
    else if (o == "exp") bin([](double a, double b) { return std::pow(a, b); });
    else if (o == "ln") un([](double x) { return std::log(std::max(1e-12, x)); });
    else if (o == "log") un([](double x) { return 0.4342944819032518 * std::log(std::max(1e-12, x)); });
    else if (o == "sin") un([&](double x) { return std::sin(x * kDeg); });
    else if (o == "cos") un([&](double x) { return std::cos(x * kDeg); });
    else if (o == "atan") bin([](double a, double b) {
      // std::atan2 gives -180 to 180 once in degrees; negative angles move up a full turn, so "-1
      // 0 atan" yields 270 rather than -90.
      double r = std::atan2(a, b) * 180 / 3.14159265358979323846;
      if (r < 0) r += 360;
      return r;
    });
    else if (o == "floor") un([](double x) { return std::floor(x); });
    else if (o == "ceiling") un([](double x) { return std::ceil(x); });
    else if (o == "round") un([](double x) { return std::round(x); });
    else if (o == "truncate" || o == "cvi") un([](double x) { return std::trunc(x); });
    else if (o == "cvr") {}
    else if (o == "eq") bin([](double a, double b) { return a == b ? 1.0 : 0.0; });
    else if (o == "ne") bin([](double a, double b) { return a != b ? 1.0 : 0.0; });
    else if (o == "lt") bin([](double a, double b) { return a < b ? 1.0 : 0.0; });
    else if (o == "le") bin([](double a, double b) { return a <= b ? 1.0 : 0.0; });
    else if (o == "gt") bin([](double a, double b) { return a > b ? 1.0 : 0.0; });
    else if (o == "ge") bin([](double a, double b) { return a >= b ? 1.0 : 0.0; });
    else if (o == "and") ibin([](int64_t a, int64_t b) { return a & b; });
    else if (o == "or") ibin([](int64_t a, int64_t b) { return a | b; });
    else if (o == "xor") ibin([](int64_t a, int64_t b) { return a ^ b; });
    else if (o == "not") {
      // Booleans and integers look alike on the stack. 0 and 1 are therefore flipped as truth
      // values and everything else bit by bit: 5 becomes -6.
      double x = pop();
      if (x == 0) push(1);
      else if (x == 1) push(0);
      else push(static_cast<double>(~toInt(x)));
    } else if (o == "bitshift") {
      int64_t b = toInt(pop()), a = toInt(pop());
      // The left shift works on the unsigned value, and both directions limit the count, because
      // shifting by 64 or more is undefined. "1 3 bitshift" gives 8; "-8 -1 bitshift" gives -4, as
      // the right shift keeps the sign.
      uint64_t ua = static_cast<uint64_t>(a);
      if (b >= 0) push(b >= 64 ? 0.0 : static_cast<double>(static_cast<int64_t>(ua << b)));
      else push(static_cast<double>(a >> (b <= -64 ? 63 : -b)));
    } else if (o == "true") push(1);
    else if (o == "false") push(0);
    else if (o == "pop") pop();
    else if (o == "dup") {
      double x = pop();
      push(x);
      push(x);
    } else if (o == "exch") {
      double b = pop(), a = pop();
      push(b);
      push(a);
    } else if (o == "copy") {
      // Copies the top n values in their order: "1 2 2 copy" leaves 1 2 1 2. A count below 1 or
      // beyond the stack copies nothing.
      int64_t n = toInt(pop());
      if (n >= 1 && static_cast<uint64_t>(n) <= st.size()) {
        const std::size_t start = st.size() - static_cast<std::size_t>(n);
        for (std::size_t k = 0; k < static_cast<std::size_t>(n) && !failed; ++k) push(st[start + k]);
      }
    } else if (o == "index") {
      // Index 0 is the top value. An index outside the stack still pushes a 0, so the operator
      // always leaves one result.
      int64_t n = toInt(pop());
      if (n >= 0 && static_cast<uint64_t>(n) < st.size()) push(st[st.size() - 1 - static_cast<std::size_t>(n)]);
      else push(0);
    } else if (o == "roll") {
      int64_t j = toInt(pop()), n = toInt(pop());
      if (n >= 1 && static_cast<uint64_t>(n) <= st.size()) {
        // Brings j into 0 to n - 1, negative values included. On 1 2 3 with n = 3, j = 1 gives k =
        // 1 and 3 1 2, while j = -1 gives k = 2 and 2 3 1.
        int64_t k = ((j % n) + n) % n;
        std::rotate(st.end() - n, st.end() - k, st.end());
      }
    } else if (o == "if") {
      // The condition is popped before the check for a procedure, so it leaves the stack in either
      // case.
      double c = pop();
      if (procs.empty()) return;
      const psProc* p = procs.back();
      procs.pop_back();
      if (c != 0) run(*p);
    } else if (o == "ifelse") {
      double c = pop();
      if (procs.size() < 2) return;
      // The procedure written last is the else branch, so it comes off the list first.
      const psProc* e = procs.back();
      procs.pop_back();
      const psProc* t = procs.back();
      procs.pop_back();
      run(c != 0 ? *t : *e);
    }
  }
};

// ---------------------------------------------------------------- colour

std::optional<RGBColor> grayConv(const std::vector<double>& c) {
  // Each converter refuses too few components and ignores extra ones. Indexed passes the refusal
  // on, while tintedSpace answers it with its fallback.
  if (c.empty()) return std::nullopt;
  return RGBColor{c[0], c[0], c[0]};
}
std::optional<RGBColor> rgbConv(const std::vector<double>& c) {
  if (c.size() < 3) return std::nullopt;
  return RGBColor{c[0], c[1], c[2]};
}
std::optional<RGBColor> cmykConv(const std::vector<double>& c) {
  if (c.size() < 4) return std::nullopt;
  // Each ink removes its share of one channel and black scales all three: {0, 1, 1, 0.5} becomes
  // {0.5, 0, 0}.
  return RGBColor{(1 - c[0]) * (1 - c[3]), (1 - c[1]) * (1 - c[3]), (1 - c[2]) * (1 - c[3])};
}
// A cube with a straight line for small values; the two branches meet at about 0.008856, so the
// curve has no jump.
double labInv(double t) { return t > 0.20689655172413793 ? t * t * t : (t - 0.13793103448275862) * 0.12841854934601665; }
double srgbEncode(double v) {
  // The negated test sends NaN to 0 along with negative values. Together with the next line it
  // keeps every channel within 0 to 1, even for Lab colours that RGB cannot show.
  if (!(v > 0)) return 0;
  if (v >= 1) return 1;
  if (v <= 0.0031308) return 12.92 * v;
  return 1.055 * std::pow(v, 1 / 2.4) - 0.055;
}
// Goes from Lab through XYZ and linear RGB to encoded sRGB. The components are in Lab's own units,
// not 0 to 1: {100, 0, 0} gives all but exactly white.
std::optional<RGBColor> labToRGBConv(const std::vector<double>& c) {
  if (c.size() < 3) return std::nullopt;
  const double fy = (c[0] + 16) / 116, fx = fy + c[1] / 500, fz = fy - c[2] / 200;
  const double X = 0.9642 * labInv(fx), Y = labInv(fy), Z = 0.8249 * labInv(fz);
  const double R = 3.1338561 * X - 1.6168667 * Y - 0.4906146 * Z;
  const double G = -0.9787684 * X + 1.9161415 * Y + 0.033454 * Z;
  const double B = 0.0719453 * X - 0.2289914 * Y + 1.4052427 * Z;
  return RGBColor{srgbEncode(R), srgbEncode(G), srgbEncode(B)};
}
// Treats the first component as an amount of ink, 0 for white and 1 for black, so {0.25} becomes a
// gray of 0.75.
std::optional<RGBColor> tintFallbackConv(const std::vector<double>& c) {
  if (c.empty()) return std::nullopt;
  const double t = clampRange(c[0], 0, 1);
  return RGBColor{1 - t, 1 - t, 1 - t};
}

// A plain function pointer is enough for converters that capture nothing; the Indexed and tinted
// spaces assign lambdas instead.
colorSpaceInfo make(int n, std::optional<RGBColor> (*f)(const std::vector<double>&)) {
  colorSpaceInfo i;
  i.Components = n;
  i.ToRGB = f;
  return i;
}

std::optional<colorSpaceInfo> indexedColorSpace(const Document& doc, const Value& arr, int depth) {
  const auto& it = arr.Items();
  // Entry 1 is the base space and entry 3 the table. Entry 2 is not read: the length of the table
  // limits the index.
  if (it.size() < 4) return std::nullopt;
  auto base = resolveColorSpace(doc, it[1], depth + 1);
  // A base such as Separation None resolves but has no converter, so table colours could not be
  // turned into RGB.
  if (!base || !base->ToRGB) return std::nullopt;
  std::string table;
  const Value& lk = it[3];
  if (lk.kind() == Value::Kind::String) {
    table = lk.AsText();  // the reader has resolved escapes and hex digits
  } else if (lk.kind() == Value::Kind::Reference) {
    // A referenced table may be a string or a stream; only the stream needs decoding.
    const Value r = doc.Resolve(lk);
    if (r.kind() == Value::Kind::String) {
      table = r.AsText();
    } else {
      auto data = streamData(doc, lk);
      if (!data) return std::nullopt;
      table = std::move(*data);
    }
  } else {
    return std::nullopt;
  }
  const int bc = base->Components;
  auto conv = base->ToRGB;
  colorSpaceInfo out;
  out.Components = 1;
  // A table byte spreads over its component's range (Lab's L* over 0-100).
  std::vector<double> ranges = base->Ranges;
  // The lookup reads two range entries per component. A shorter list is dropped as a whole, and
  // the bytes then spread over 0 to 1.
  if (ranges.size() < static_cast<std::size_t>(2 * bc)) ranges.clear();
  out.ToRGB = [table = std::move(table), bc, conv, ranges](const std::vector<double>& c) -> std::optional<RGBColor> {
    // Not-finite and huge indices are refused before the multiplication by bc.
    if (c.empty() || !std::isfinite(c[0]) || std::fabs(c[0]) > 1e15) return std::nullopt;
    const int64_t off = base::FloatToInt<int64_t>(c[0]).value_or(0) * bc;
    // The complete entry must lie in the table: index 2 with three components starts at byte 6 and
    // needs at least 9 bytes.
    if (off < 0 || off + bc > static_cast<int64_t>(table.size())) return std::nullopt;
    std::vector<double> v(static_cast<std::size_t>(bc));
    for (int k = 0; k < bc; ++k) {
      // Plain char may be signed; without the cast, bytes from 128 up would turn negative.
      const double t = static_cast<unsigned char>(table[static_cast<std::size_t>(off + k)]) / 255.0;
      const auto at = static_cast<std::size_t>(2 * k);
      // With Lab's default ranges, byte 255 gives an L* of 100 and byte 0 an a* of -100.
      v[static_cast<std::size_t>(k)] = ranges.empty() ? t : ranges[at] + t * (ranges[at + 1] - ranges[at]);
    }
    return conv(v);
  };
  return out;
}

// Shared by Separation and DeviceN. Both callers check for four entries first, since entries 2 and
// 3 are read here without a check.
std::optional<colorSpaceInfo> tintedSpace(const Document& doc, const Value& arr, int depth, int components) {
  const auto& it = arr.Items();
  auto alt = resolveColorSpace(doc, it[2], depth + 1);
  auto fn = alt && alt->ToRGB ? loadPDFFunction(doc, it[3]) : std::nullopt;
  colorSpaceInfo out;
  out.Components = components;
  // A missing alternate space or an unreadable function does not lose the space: it paints its
  // first component as gray.
  if (!fn) {
    out.ToRGB = tintFallbackConv;
    return out;
  }
  // A loaded fn implies that alt was resolved, so alt can be read here without another test.
  out.ToRGB = [fn = std::move(*fn), conv = alt->ToRGB, single = it[0].AsText() == "Separation"](
                  const std::vector<double>& c) -> std::optional<RGBColor> {
    if (c.empty()) return std::nullopt;
    auto o = single ? fn({c[0]}) : fn(c);
    if (o) {
      // The converter refuses when the function yields too few outputs, such as one value for
      // DeviceCMYK; the tint then falls back to gray.
      if (auto rgb = conv(*o)) return rgb;
    }
    return tintFallbackConv(c);
  };
  return out;
}

}  // namespace

// Bounds come from the document and may be reversed, for which std::clamp is undefined. Here the
// low test simply goes first: 0.5 between 1 and 0 gives 1.
double clampRange(double value, double low, double high) {
  if (value < low) return low;
  if (value > high) return high;
  return value;
}

// A value that is no array gives an empty list, so callers judge by the size alone.
std::vector<double> floatArray(const Document& doc, const Value& v) {
  const Value a = doc.Resolve(v);
  std::vector<double> out;
  if (a.kind() != Value::Kind::Array) return out;
  out.reserve(a.Items().size());
  for (const Value& x : a.Items()) out.push_back(numberOf(x));
  return out;
}

// Splits the text into tokens and parses them once; the returned callable only runs the parsed
// nodes.
std::optional<pdfFunction> calculatorProgram(std::string_view program, int outputs) {
  std::vector<std::string> toks;
  std::string cur;
  auto flush = [&] {
    if (!cur.empty()) toks.push_back(std::move(cur));
    // A moved-from string has an unspecified value, so it must be cleared before the next token is
    // collected.
    cur.clear();
  };
  for (char ch : program) {
    // Braces are tokens of their own even without spaces around them: "{2 mul}" gives four tokens.
    if (ch == '{' || ch == '}') {
      flush();
      toks.emplace_back(1, ch);
    } else if (ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\f' || ch == '\v' || ch == '\0') {
      flush();
    } else {
      cur.push_back(ch);
    }
  }
  flush();
  std::size_t pos = 0;
  // The outer brace is skipped because the call below already reads the outermost procedure; a
  // program without that brace loads too.
  if (!toks.empty() && toks[0] == "{") pos = 1;
  auto proc = std::make_shared<psProc>();
  if (!parsePSProc(toks, pos, 1, *proc) || proc->empty()) return std::nullopt;
  const std::size_t m = static_cast<std::size_t>(std::max(outputs, 1));
  return pdfFunction([proc, m](const std::vector<double>& in) -> Outputs {
    PSMachine vm;
    // The first input ends up deepest and the last on top. More inputs than the stack holds fail
    // the evaluation.
    for (double x : in) vm.push(x);
    vm.run(*proc);
    if (vm.failed) return std::nullopt;
    std::vector<double> out;
    // The outputs are the top m values, deepest first: 1 2 3 with m = 2 gives {2, 3}. A shorter
    // stack is filled up with zeros at the end, so 7 alone gives {7, 0}.
    if (vm.st.size() >= m) {
      out.assign(vm.st.end() - static_cast<std::ptrdiff_t>(m), vm.st.end());
    } else {
      out = vm.st;
      out.resize(m, 0.0);
    }
    return out;
  });
}

std::optional<pdfFunction> loadPDFFunction(const Document& doc, const Value& v, int depth) {
  if (depth > kMaxFunctionDepth) return std::nullopt;
  const Value d = doc.Resolve(v);
  if (d.kind() != Value::Kind::Dictionary) return std::nullopt;
  // Asked of v rather than d, which holds just the dictionary. Types 0 and 4 keep their samples or
  // program in the stream data and cannot load without it.
  const bool isStream = doc.StreamOf(v).has_value();
  const Value* tv = entry(d, "FunctionType");
  if (tv == nullptr || tv->kind() != Value::Kind::Integer) return std::nullopt;
  std::vector<double> domain, range;
  if (const Value* x = entry(d, "Domain")) domain = floatArray(doc, *x);
  if (const Value* x = entry(d, "Range")) range = floatArray(doc, *x);
  std::optional<pdfFunction> f;
  switch (tv->AsInteger()) {
    case 0:
      if (isStream) f = sampledFunction(doc, v, d, domain, range);
      break;
    case 2: f = exponentialFunction(doc, d); break;
    case 3: f = stitchingFunction(doc, d, domain, depth); break;
    case 4:
      if (isStream) {
        auto data = streamData(doc, v);
        // Range gives the number of outputs, one for each pair; without a full pair the program
        // has one.
        if (data) f = calculatorProgram(*data, range.size() >= 2 ? static_cast<int>(range.size() / 2) : 1);
      }
      break;
    default: break;
  }
  if (!f) return std::nullopt;
  // Clamping is added here for every type, so the builders need not do it and each stitched part
  // is clamped by its own Domain and Range.
  return clampWrapper(std::move(*f), std::move(domain), std::move(range));
}

// Takes one function or an array of them. An array becomes one callable that gives every function
// the same input and joins the outputs, so three functions of one output each yield three
// components.
std::optional<pdfFunction> loadPDFFunctions(const Document& doc, const Value& v) {
  const Value a = doc.Resolve(v);
  if (a.kind() != Value::Kind::Array) return loadPDFFunction(doc, v);
  if (a.Items().empty()) return std::nullopt;
  std::vector<pdfFunction> fs;
  for (const Value& x : a.Items()) {
    auto f = loadPDFFunction(doc, x);
    if (!f) return std::nullopt;
    fs.push_back(std::move(*f));
  }
  return pdfFunction([fs = std::move(fs)](const std::vector<double>& in) -> Outputs {
    std::vector<double> out;
    for (const auto& f : fs) {
      auto o = f(in);
      // A partial list would move later outputs into the wrong components, so one failure fails
      // the whole evaluation.
      if (!o) return std::nullopt;
      out.insert(out.end(), o->begin(), o->end());
    }
    return out;
  });
}

namespace {

// Declared ahead because the two resolve functions call each other: Indexed and tinted spaces go
// back through resolveColorSpace.
std::optional<colorSpaceInfo> resolveColorSpaceOf(const Document& doc, const Value& v, int depth);

}  // namespace

// Adds the family name to what resolveColorSpaceOf finds. Nested spaces come through here too, so
// they carry their own Family.
std::optional<colorSpaceInfo> resolveColorSpace(const Document& doc, const Value& v, int depth) {
  auto out = resolveColorSpaceOf(doc, v, depth);
  if (!out) return out;
  const Value o = doc.Resolve(v);
  if (o.kind() == Value::Kind::Name) out->Family = o.AsText();
  else out->Family = o.Items()[0].AsText();  // an array led by a name, or nothing resolved
  return out;
}

namespace {

std::optional<colorSpaceInfo> resolveColorSpaceOf(const Document& doc, const Value& v, int depth) {
  // Each base or alternate space is one level deeper, so a space that refers to itself ends here.
  if (depth > 4) return std::nullopt;
  const Value o = doc.Resolve(v);
  std::string family;
  if (o.kind() == Value::Kind::Name) {
    family = o.AsText();
    if (family == "DeviceGray") return make(1, grayConv);
    if (family == "DeviceRGB") return make(3, rgbConv);
    if (family == "DeviceCMYK") return make(4, cmykConv);
    return std::nullopt;
  }
  if (o.kind() != Value::Kind::Array || o.Items().empty() || o.Items()[0].kind() != Value::Kind::Name)
    return std::nullopt;
  family = o.Items()[0].AsText();
  const auto& it = o.Items();
  // The calibrated families are converted like their device counterparts; their parameter
  // dictionary is not read.
  if (family == "DeviceGray" || family == "CalGray") return make(1, grayConv);
  if (family == "DeviceRGB" || family == "CalRGB") return make(3, rgbConv);
  if (family == "DeviceCMYK") return make(4, cmykConv);
  if (family == "Lab") {
    colorSpaceInfo lab = make(3, labToRGBConv);
    // Low, high pairs for L*, a* and b*, which Indexed needs to scale its table bytes.
    lab.Ranges = {0, 100, -100, 100, -100, 100};
    if (it.size() >= 2) {
      const Value d = doc.Resolve(it[1]);
      if (const Value* r = d.kind() == Value::Kind::Dictionary ? d.Find("Range") : nullptr) {
        const std::vector<double> range = floatArray(doc, *r);
        // A Range that is short, not finite or reversed is ignored as a whole, and the defaults
        // stay.
        if (range.size() >= 4 && std::all_of(range.begin(), range.begin() + 4, [](double v) { return std::isfinite(v); }) &&
            range[0] <= range[1] && range[2] <= range[3]) {
          // The offset of 2 keeps the L* pair, since Range describes only a* and b*.
          std::copy(range.begin(), range.begin() + 4, lab.Ranges.begin() + 2);
        }
      }
    }
    return lab;
  }
  if (family == "ICCBased") {
    // Only the component count N is used, not the profile itself: 1 means gray, 4 CMYK, and any
    // other or missing count RGB.
    int64_t n = 3;
    if (it.size() >= 2) {
      const Value d = doc.Resolve(it[1]);
      if (const Value* nv = d.Find("N"); nv != nullptr && nv->kind() == Value::Kind::Integer) n = nv->AsInteger();
    }
    if (n == 1) return make(1, grayConv);
    if (n == 4) return make(4, cmykConv);
    return make(3, rgbConv);
  }
  if (family == "Indexed") return indexedColorSpace(doc, o, depth);
  if (family == "Separation") {
    if (it.size() < 4) return make(1, tintFallbackConv);
    if (it[1].kind() == Value::Kind::Name && it[1].AsText() == "None") {
      // "None" resolves to a space without ToRGB, unlike an unreadable space, which gives no
      // result; callers must test ToRGB before calling it.
      colorSpaceInfo none;
      none.Components = 1;
      return none;
    }
    return tintedSpace(doc, o, depth, 1);
  }
  if (family == "DeviceN") {
    if (it.size() < 4) return std::nullopt;
    const Value names = doc.Resolve(it[1]);
    int n = 1;
    // Each colorant name stands for one component; names that cannot be read count as one.
    if (names.kind() == Value::Kind::Array && !names.Items().empty()) n = static_cast<int>(names.Items().size());
    return tintedSpace(doc, o, depth, n);
  }
  return std::nullopt;
}

}  // namespace

std::optional<ColorSpaceMap> extractColorSpaces(const Document& doc, const Value& resources) {
  const Value* e = resources.Find("ColorSpace");
  if (e == nullptr) return std::nullopt;
  const Value d = dictOf(doc, *e);
  ColorSpaceMap out;
  for (const auto& [name, v] : d.Entries()) {
    // An entry that does not resolve is left out and the others stay usable.
    if (auto cs = resolveColorSpace(doc, v, 0)) out.emplace(name, std::move(*cs));
  }
  // A map without entries is reported like a missing ColorSpace entry, so callers have one case to
  // handle.
  if (out.empty()) return std::nullopt;
  return out;
}

double pathArea(const document::PathCommands& commands) {
  std::vector<std::pair<double, double>> pts;
  for (const auto& c : commands) {
    if ((c.op == "M" || c.op == "L") && c.pts.size() >= 2) pts.emplace_back(c.pts[0], c.pts[1]);
    // Only the curve's end point counts; its bend, given by the control points, does not change
    // the result.
    if (c.op == "C" && c.pts.size() >= 6) pts.emplace_back(c.pts[4], c.pts[5]);
  }
  if (pts.size() < 3) return 0;
  double s = 0;
  for (std::size_t i = 0; i < pts.size(); ++i) {
    const auto& a = pts[i];
    // The modulo joins the last point to the first and so closes the polygon. For (0,0) (10,0)
    // (10,5) (0,5) the terms are 0, 50, 50 and 0, an area of 50.
    const auto& b = pts[(i + 1) % pts.size()];
    s += a.first * b.second - b.first * a.second;
  }
  // The sign of the sum depends only on the drawing direction, so it is dropped.
  return std::fabs(s) / 2;
}

}  // namespace folivant::pdf
