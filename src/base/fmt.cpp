// Sprintf and Errorf over FmtArg values.
//
// Supported: flags + - # space 0, width and precision (digits or *), and the
// verbs %v %s %q %d %x %X %o %b %c %U %t %e %E %f %F %g %G %T %w and %%.
// Misuse prints a diagnostic in place ("%!d(string=x)", "%!s(MISSING)",
// "%!(EXTRA int=1)", "%!(NOVERB)") so a bad format never crashes. One
// deliberate leniency: an integer given to a float verb prints as that
// float instead of the diagnostic "%!f(int=5)".
#include "base/fmt.h"

#include <cstdint>
#include <string>

#include "base/bytes.h"
#include "base/error.h"
#include "base/float_format.h"
#include "base/quote.h"
#include "base/utf8.h"

namespace folivant::base {

namespace {

// What one verb asks for. A width or precision of -1 means none was given, which must stay
// distinct from 0: "%.0f" drops the fraction, while "%f" prints six digits.
struct Spec {
  bool plus = false, minus = false, sharp = false, space = false, zero = false;
  int width = -1;
  int prec = -1;
};

// Counts runes so that widths fit text beyond ASCII. The loop ends only if DecodeRune gives a size
// of at least 1 at every position.
std::size_t RuneCount(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++n) i += DecodeRune(s, i).size;
  return n;
}

// Pads to the width with spaces (left, or right with '-'); with '0' and a
// number, zeros go after the sign.
void Pad(std::string& out, std::string_view text, const Spec& spec, bool numeric = false) {
  const std::size_t n = RuneCount(text);
  // Text already as wide as asked is written whole, never cut. The negative test must come first,
  // because -1 cast to size_t would become a huge width.
  if (spec.width < 0 || n >= static_cast<std::size_t>(spec.width)) {
    out += text;
    return;
  }
  const std::size_t fill = static_cast<std::size_t>(spec.width) - n;
  // Tested before the zero flag, so '-' wins when both are set.
  if (spec.minus) {
    out += text;
    out.append(fill, ' ');
  } else if (spec.zero && numeric) {
    // Zeros go between sign and digits: "%05d" of -42 has three runes, so two zeros follow the "-"
    // and give "-0042".
    std::size_t sign = (!text.empty() && (text[0] == '-' || text[0] == '+' || text[0] == ' ')) ? 1 : 0;
    out += text.substr(0, sign);
    out.append(fill, '0');
    out += text.substr(sign);
  } else {
    out.append(fill, ' ');
    out += text;
  }
}

// The case numbers are positions in the variant FmtArg::Value. Reordering its alternatives means
// changing this switch and those in PlainValue and FormatArg too.
std::string_view TypeName(const FmtArg::Value& v) {
  switch (v.index()) {
    case 0: return "string";
    case 1: return "bool";
    case 2: return "int";
    case 3: return "uint";
    case 4: return "float64";
    default: return "error";
  }
}

// Gives the value in its plain form, ignoring flags, width and precision, for use inside
// diagnostics.
std::string PlainValue(const FmtArg::Value& v) {
  switch (v.index()) {
    case 0: return std::string(std::get<std::string_view>(v));
    case 1: return std::get<bool>(v) ? "true" : "false";
    case 2: return std::to_string(std::get<int64_t>(v));
    case 3: return std::to_string(std::get<uint64_t>(v));
    case 4: return FormatFloatV(std::get<double>(v));
    default: return std::get<const Error*>(v)->Message();
  }
}

void BadVerb(std::string& out, char32_t verb, const FmtArg::Value& v) {
  out += "%!";
  AppendRune(out, verb);
  out += "(";
  out += TypeName(v);
  out += "=";
  out += PlainValue(v);
  out += ")";
}

std::string Digits(uint64_t u, int base, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  // The loop below yields no digits for 0, so zero is answered here.
  if (u == 0) return "0";
  std::string s;
  // Remainders arrive lowest digit first, hence the reversal at the end: 8 in base 8 gives '0',
  // then '1', and returns "10".
  while (u != 0) {
    s.push_back(digits[u % static_cast<uint64_t>(base)]);
    u /= static_cast<uint64_t>(base);
  }
  return std::string(s.rbegin(), s.rend());
}

// Sign and magnitude come apart, so the digits are always those of an unsigned number: -255 with
// %x prints "-ff", not a two's complement pattern.
void FormatInteger(std::string& out, bool neg, uint64_t mag, char32_t verb, const Spec& spec) {
  int base = 10;
  bool upper = false;
  std::string prefix;
  switch (verb) {
    case 'x': base = 16; if (spec.sharp) prefix = "0x"; break;
    case 'X': base = 16; upper = true; if (spec.sharp) prefix = "0X"; break;
    case 'o': base = 8; if (spec.sharp) prefix = "0"; break;
    case 'b': base = 2; break;
    default: break;
  }
  std::string digits = Digits(mag, base, upper);
  // For integers, precision is the least number of digits. "%8.3d" of -7 makes "007", then "-007",
  // and Pad adds four spaces in front.
  if (spec.prec >= 0) {
    if (spec.prec == 0 && mag == 0) digits.clear();  // %.0d of 0 prints no digits
    if (digits.size() < static_cast<std::size_t>(spec.prec)) {
      digits.insert(0, static_cast<std::size_t>(spec.prec) - digits.size(), '0');
    }
  }
  std::string text;
  if (neg) {
    text = "-";
  } else if (spec.plus) {
    text = "+";
  } else if (spec.space) {
    text = " ";
  }
  text += prefix + digits;
  Spec s = spec;
  if (spec.prec >= 0) s.zero = false;  // precision wins over zero padding
  Pad(out, text, s, true);
}

void FormatFloat(std::string& out, double v, char32_t verb, const Spec& spec) {
  std::string text;
  switch (verb) {
    case 'e': case 'E':
      text = FormatFloatE(v, spec.prec < 0 ? 6 : spec.prec);
      break;
    case 'f': case 'F':
      text = FormatFloatF(v, spec.prec < 0 ? 6 : spec.prec);
      break;
    default:  // v g G
      text = spec.prec < 0 ? FormatFloatV(v) : FormatFloatGPrec(v, spec.prec);
      break;
  }
  // The formatters write a small 'e', so capital verbs swap it afterwards: "1e-10" becomes "1E-10"
  // under %G.
  if (verb == 'E' || verb == 'G') {
    for (char& c : text) {
      if (c == 'e') c = 'E';
    }
  }
  // Must be worked out before the sign edits below, which can turn "+Inf" into " Inf". It keeps
  // zeros away from NaN and infinities: "%05.1f" of -Inf prints " -Inf".
  const bool special = text == "NaN" || text == "+Inf" || text == "-Inf";
  if (text[0] != '-' && text[0] != '+') {
    if (spec.plus) {
      text.insert(0, "+");
    } else if (spec.space) {
      text.insert(0, " ");
    }
  } else if (text == "+Inf" && !spec.plus && spec.space) {
    // Positive infinity arrives with its own '+', so the space flag replaces that sign and adds no
    // second one.
    text[0] = ' ';
  }
  Pad(out, text, spec, !special);
}

void FormatString(std::string& out, std::string_view s, char32_t verb, const Spec& spec) {
  // The cut comes before quoting or hex, so "%.1q" of "xyz" prints "x" in quotes, and the quotes
  // do not count towards the precision.
  if (spec.prec >= 0) {
    // Precision counts runes.
    std::size_t i = 0;
    for (int k = 0; k < spec.prec && i < s.size(); ++k) i += DecodeRune(s, i).size;
    s = s.substr(0, i);
  }
  switch (verb) {
    case 'q':
      Pad(out, Quote(s), spec);
      return;
    case 'x':
    case 'X': {
      std::string hex = HexEncode(s);
      if (verb == 'X') {
        // Only the letters a to f reach 'a' or above, and 32 is their distance from the capitals;
        // digits pass unchanged.
        for (char& c : hex) c = static_cast<char>(c >= 'a' ? c - 32 : c);
      }
      Pad(out, hex, spec);
      return;
    }
    default:
      Pad(out, s, spec);
  }
}

// Formats one argument; `causes` collects %w operands (Errorf only).
void FormatArg(std::string& out, const FmtArg::Value& v, char32_t verb, const Spec& spec,
               std::vector<Error>* causes) {
  // %T and %w are settled before the switch on the kind of value, because %T suits every kind and
  // %w depends only on whether the argument is an error.
  if (verb == 'T') {
    Pad(out, TypeName(v), spec);
    return;
  }
  if (verb == 'w') {
    if (v.index() != 5) {
      BadVerb(out, verb, v);
      return;
    }
    const Error& e = *std::get<const Error*>(v);
    // Sprintf passes no list, so there %w just prints the message. With a list, causes gather in
    // the order their verbs appear.
    if (causes != nullptr) causes->push_back(e);
    Pad(out, e.Message(), spec);
    return;
  }
  switch (v.index()) {
    case 0: {
      auto s = std::get<std::string_view>(v);
      if (verb == 'v' || verb == 's' || verb == 'q' || verb == 'x' || verb == 'X') {
        FormatString(out, s, verb, spec);
      } else {
        BadVerb(out, verb, v);
      }
      return;
    }
    case 1:
      if (verb == 'v' || verb == 't') {
        Pad(out, std::get<bool>(v) ? "true" : "false", spec);
      } else {
        BadVerb(out, verb, v);
      }
      return;
    case 2:
    case 3: {
      const bool is_signed = v.index() == 2;
      const int64_t i = is_signed ? std::get<int64_t>(v) : 0;
      const uint64_t u = is_signed ? 0 : std::get<uint64_t>(v);
      const bool neg = is_signed && i < 0;
      // The negation is done unsigned because the lowest int64_t has no positive counterpart: 0
      // minus 2^63 wraps to 2^63, the right magnitude.
      const uint64_t mag = is_signed ? (neg ? uint64_t{0} - static_cast<uint64_t>(i) : static_cast<uint64_t>(i)) : u;
      switch (verb) {
        case 'v': case 'd': case 'x': case 'X': case 'o': case 'b':
          FormatInteger(out, neg, mag, verb, spec);
          return;
        case 'c': {
          std::string r;
          // The range test must precede the cast to 32 bits. Otherwise 2^32 + 65 would be cut down
          // to 65 and print as "A".
          AppendRune(r, neg || mag > 0x10FFFF ? kReplacementChar : static_cast<char32_t>(mag));
          Pad(out, r, spec);
          return;
        }
        case 'q':
          Pad(out, QuoteRune(neg || mag > 0x10FFFF ? kReplacementChar : static_cast<char32_t>(mag)), spec);
          return;
        case 'U': {
          std::string text = "U+" + Digits(mag, 16, true);
          // Code points get at least four hex digits. 0x41 gives "U+41", four characters long, so
          // two zeros go in after the "U+" to make "U+0041".
          if (text.size() < 6) text.insert(2, 6 - text.size(), '0');
          Pad(out, text, spec);
          return;
        }
        case 'e': case 'E': case 'f': case 'F': case 'g': case 'G':
          // Integers beyond 2^53 may lose low digits in this conversion to double.
          FormatFloat(out, is_signed ? static_cast<double>(i) : static_cast<double>(u), verb, spec);
          return;
        default:
          BadVerb(out, verb, v);
          return;
      }
    }
    case 4:
      switch (verb) {
        case 'v': case 'e': case 'E': case 'f': case 'F': case 'g': case 'G':
          FormatFloat(out, std::get<double>(v), verb, spec);
          return;
        default:
          BadVerb(out, verb, v);
          return;
      }
    default: {
      const Error& e = *std::get<const Error*>(v);
      if (verb == 'v' || verb == 's' || verb == 'q' || verb == 'x' || verb == 'X') {
        FormatString(out, e.Message(), verb, spec);  // an error formats as its message text
      } else {
        BadVerb(out, verb, v);
      }
      return;
    }
  }
}

// Marks that no number was written. It lies outside what ReadNumber can store, since '*' arguments
// stop at -1000000 and written digits are never negative.
constexpr int kUnset = -2000000;

// Reads a width or precision: digits, or '*' taking an int argument.
// Returns false on a bad '*' argument.
bool ReadNumber(std::string_view f, std::size_t& i, const std::vector<FmtArg>& args, std::size_t& argi,
                int& out) {
  if (i < f.size() && f[i] == '*') {
    // The star is used up before any check, and a bad argument is too, so the verb still formats
    // the argument after it: "%*d" with "x" and 1 prints "%!(BADWIDTH)1".
    ++i;
    if (argi >= args.size()) return false;
    const auto& v = args[argi++].value();
    if (v.index() == 2) {
      int64_t n = std::get<int64_t>(v);
      if (n < -1000000 || n > 1000000) return false;
      out = static_cast<int>(n);
      return true;
    }
    if (v.index() == 3 && std::get<uint64_t>(v) <= 1000000) {
      out = static_cast<int>(std::get<uint64_t>(v));
      return true;
    }
    return false;
  }
  int n = 0;
  bool any = false;
  while (i < f.size() && f[i] >= '0' && f[i] <= '9') {
    // Stops growing at 1000000, so n stays below 10000000 and cannot overflow. Further digits are
    // still skipped, or they would be read as the verb.
    if (n < 1000000) n = n * 10 + (f[i] - '0');
    any = true;
    ++i;
  }
  // Finding no digits is not a failure: out keeps the caller's kUnset and the result is still
  // true.
  if (any) out = n;
  return true;
}

// Copies plain text up to each '%', then reads flags, width, precision and verb in that order.
// Arguments are taken left to right through argi, so a '*' width comes before a '*' precision, and
// both before the value.
std::string Format(std::string_view f, const std::vector<FmtArg>& args, std::vector<Error>* causes) {
  std::string out;
  out.reserve(f.size() + 16 * args.size());
  std::size_t argi = 0;
  std::size_t i = 0;
  while (i < f.size()) {
    std::size_t pct = f.find('%', i);
    if (pct == std::string_view::npos) {
      out += f.substr(i);
      break;
    }
    out += f.substr(i, pct - i);
    i = pct + 1;
    Spec spec;
    // Flags may come in any order and repeat. A leading '0' is taken here, so "%05d" means the
    // zero flag and width 5.
    for (; i < f.size(); ++i) {
      char c = f[i];
      if (c == '+') spec.plus = true;
      else if (c == '-') spec.minus = true;
      else if (c == '#') spec.sharp = true;
      else if (c == ' ') spec.space = true;
      else if (c == '0') spec.zero = true;
      else break;
    }
    int width = kUnset;
    if (!ReadNumber(f, i, args, argi, width)) {
      out += "%!(BADWIDTH)";
    } else if (width != kUnset) {
      if (width < 0) {
        spec.minus = true;  // a negative '*' width pads on the right, like the - flag
        width = -width;
      }
      spec.width = width;
    }
    if (i < f.size() && f[i] == '.') {
      ++i;
      int prec = kUnset;
      if (!ReadNumber(f, i, args, argi, prec)) {
        out += "%!(BADPREC)";
      } else if (prec == kUnset) {
        spec.prec = 0;  // "%.f" means precision 0
      } else if (prec >= 0) {
        spec.prec = prec;  // a negative '*' precision means none
      }
    }
    if (i >= f.size()) {
      out += "%!(NOVERB)";
      break;
    }
    DecodedRune verb = DecodeRune(f, i);
    i += verb.size;
    // "%%" takes no argument for itself, and any flags or width before it have no effect on the
    // output.
    if (verb.rune == '%') {
      out.push_back('%');
      continue;
    }
    // argi does not move, so each later verb that needs an argument reports its own MISSING.
    if (argi >= args.size()) {
      out += "%!";
      AppendRune(out, verb.rune);
      out += "(MISSING)";
      continue;
    }
    FormatArg(out, args[argi++].value(), verb.rune, spec, causes);
  }
  // Arguments no verb took are listed once at the end, after all other text, each as type=value.
  if (argi < args.size()) {
    out += "%!(EXTRA ";
    for (std::size_t k = argi; k < args.size(); ++k) {
      if (k > argi) out += ", ";
      out += TypeName(args[k].value());
      out += "=";
      out += PlainValue(args[k].value());
    }
    out += ")";
  }
  return out;
}

}  // namespace

std::string SprintfArgs(std::string_view format, const std::vector<FmtArg>& args) {
  return Format(format, args, nullptr);
}

Error ErrorfArgs(std::string_view format, const std::vector<FmtArg>& args) {
  std::vector<Error> causes;
  // The message and the causes come from the same pass, so an operand becomes a cause exactly when
  // its %w is formatted.
  std::string msg = Format(format, args, &causes);
  return Error(std::move(msg), std::move(causes));
}

}  // namespace folivant::base
