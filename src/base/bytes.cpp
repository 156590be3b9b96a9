// Digests, hex, base64 and random identifiers.
#include "base/bytes.h"

// The plain SHA-256 functions rather than EVP: the first EVP digest loads
// OpenSSL's configuration and providers, about 2.4 MB of resident memory and
// 7 M instructions in a process that only wants to name an image or a font
// by its bytes. Both run the same compression code.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>
#include <sys/random.h>

#include <memory>

#include <cerrno>

#include "base/ascii.h"
#include "base/fmt.h"
#include "base/quote.h"
#include "base/utf8.h"

namespace folivant::base {

namespace {

// Converts bytes to and from hex and base64, hashes them with SHA-256 and draws random bytes and
// identifiers. The one-shot Sha256 runs the incremental hasher, Sha256Hex passes its digest to
// HexEncode, and NewUUID formats the output of RandomBytes the same way. The decoders return an
// Error on bad input, while a failing digest or random source ends in Panic. The hasher's context
// is the only state kept between calls.
constexpr char kLowerHex[] = "0123456789abcdef";
constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The unique_ptr owns the context until initialisation has succeeded; release then hands it to the
// hasher, whose destructor deletes it.
SHA256_CTX* NewSha256Ctx() {
  auto ctx = std::make_unique<SHA256_CTX>();
  if (SHA256_Init(ctx.get()) != 1) Panic("sha256: cannot initialise digest");
  return ctx.release();
}

// '=' gives -1 like any byte outside the alphabet, so Base64Decode has to test for padding before
// it calls this.
int Base64Value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

Error HexInvalidByte(unsigned char b) {
  // The byte as "U+0067 'g'": code point, then the character only when
  // printable.
  std::string msg = Sprintf("encoding/hex: invalid byte: U+%04X", static_cast<unsigned>(b));
  if (IsPrint(b)) {
    msg += " '";
    AppendRune(msg, b);
    msg += "'";
  }
  return Error(std::move(msg));
}

Error CorruptBase64(std::size_t offset) {
  return Error(Sprintf("illegal base64 data at input byte %d", static_cast<uint64_t>(offset)));
}

}  // namespace

Sha256Hasher::Sha256Hasher() : ctx_(NewSha256Ctx()) {}

// The cast is required: ctx_ is a void pointer, and deleting through that type is undefined.
Sha256Hasher::~Sha256Hasher() { delete static_cast<SHA256_CTX*>(ctx_); }

void Sha256Hasher::Update(std::string_view data) {
  if (SHA256_Update(static_cast<SHA256_CTX*>(ctx_), data.data(), data.size()) != 1) {
    Panic("sha256: digest update failed");
  }
}

// Finalising uses up the context, so it is initialised again and the next Update starts a new,
// independent message.
Sha256Digest Sha256Hasher::Finish() {
  Sha256Digest out{};
  auto* ctx = static_cast<SHA256_CTX*>(ctx_);
  if (SHA256_Final(out.data(), ctx) != 1) Panic("sha256: digest final failed");
  // Ready for reuse.
  if (SHA256_Init(ctx) != 1) Panic("sha256: cannot initialise digest");
  return out;
}

Sha256Digest Sha256(std::string_view data) {
  Sha256Hasher h;
  h.Update(data);
  return h.Finish();
}

std::string Sha256Hex(std::string_view data) {
  Sha256Digest d = Sha256(data);
  return HexEncode(std::string_view(reinterpret_cast<const char*>(d.data()), d.size()));
}

std::string HexEncode(std::string_view data) {
  std::string out;
  out.reserve(data.size() * 2);
  for (unsigned char b : data) {
    out.push_back(kLowerHex[b >> 4]);
    out.push_back(kLowerHex[b & 0xF]);
  }
  return out;
}

Result<std::string> HexDecode(std::string_view hex) {
  std::string out;
  out.reserve(hex.size() / 2);
  // j points at the second digit of each pair, so an odd last digit is never read as half of a
  // pair. After the loop on "abc", j is 3 and hex[j - 1] is the lone 'c'.
  std::size_t j = 1;
  for (; j < hex.size(); j += 2) {
    int a = HexDigitValue(hex[j - 1]);
    int b = HexDigitValue(hex[j]);
    if (a < 0) return HexInvalidByte(static_cast<unsigned char>(hex[j - 1]));
    if (b < 0) return HexInvalidByte(static_cast<unsigned char>(hex[j]));
    // For "4f" this is 4 << 4 | 15 = 79, the letter 'O'.
    out.push_back(static_cast<char>(a << 4 | b));
  }
  if (hex.size() % 2 == 1) {
    // A bad final character is reported before the odd length.
    if (HexDigitValue(hex[j - 1]) < 0) {
      return HexInvalidByte(static_cast<unsigned char>(hex[j - 1]));
    }
    return Error("encoding/hex: odd length hex string");
  }
  return out;
}

std::string Base64Encode(std::string_view data) {
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  std::size_t i = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  for (; i + 3 <= data.size(); i += 3) {
    // Three bytes form one 24-bit number, cut into four 6-bit indexes from the top: "Man" is
    // 0x4D616E, which gives 19, 22, 5 and 46, or "TWFu".
    uint32_t v = uint32_t{p[i]} << 16 | uint32_t{p[i + 1]} << 8 | p[i + 2];
    out.push_back(kBase64Alphabet[v >> 18 & 0x3F]);
    out.push_back(kBase64Alphabet[v >> 12 & 0x3F]);
    out.push_back(kBase64Alphabet[v >> 6 & 0x3F]);
    out.push_back(kBase64Alphabet[v & 0x3F]);
  }
  std::size_t rest = data.size() - i;
  if (rest > 0) {
    // One or two bytes are left, placed at the top with zeros below: "M" becomes "TQ==" and "Ma"
    // becomes "TWE=". The zero bits are what Base64Decode checks for.
    uint32_t v = uint32_t{p[i]} << 16;
    if (rest == 2) v |= uint32_t{p[i + 1]} << 8;
    out.push_back(kBase64Alphabet[v >> 18 & 0x3F]);
    out.push_back(kBase64Alphabet[v >> 12 & 0x3F]);
    out.push_back(rest == 2 ? kBase64Alphabet[v >> 6 & 0x3F] : '=');
    out.push_back('=');
  }
  return out;
}

Result<std::string> Base64Decode(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    int v[4] = {0, 0, 0, 0};
    int n = 0;  // data characters in this quantum
    for (int k = 0; k < 4; ++k) {
      // Input that stops inside a group is reported at the group's start, so "TQ" fails at offset
      // 0.
      if (i + k >= text.size()) return CorruptBase64(i);  // truncated quantum
      unsigned char c = static_cast<unsigned char>(text[i + k]);
      if (c == '=') break;
      v[k] = Base64Value(c);
      if (v[k] < 0) return CorruptBase64(i + k);
      ++n;
    }
    if (n == 4) {
      uint32_t w = uint32_t(v[0]) << 18 | uint32_t(v[1]) << 12 | uint32_t(v[2]) << 6 | uint32_t(v[3]);
      out.push_back(static_cast<char>(w >> 16));
      out.push_back(static_cast<char>(w >> 8));
      out.push_back(static_cast<char>(w));
      continue;
    }
    // Padding: "xx==" or "xxx=", only in the last quantum.
    if (n < 2) return CorruptBase64(i + n);
    // The loop stopped at the first '=', so with two data characters the second '=' is still
    // unchecked; "TQ=" fails here at offset 3.
    if (n == 2 && (i + 3 >= text.size() || text[i + 3] != '=')) return CorruptBase64(i + 3);
    // Padding ends the text, so anything after this group is an error at its first byte.
    if (i + 4 < text.size()) return CorruptBase64(i + 4);
    // Canonical form: the bits past the last whole byte are zero.
    if (n == 2 && (v[1] & 0x0F) != 0) return CorruptBase64(i + 1);
    // Three characters carry 18 bits for two bytes, so the low two bits of the third must be zero.
    // With two characters, the low four bits of the second must be: "TR==" is refused, as 'R' is
    // 17 and leaves a 1 there.
    if (n == 3 && (v[2] & 0x03) != 0) return CorruptBase64(i + 2);
    uint32_t w = uint32_t(v[0]) << 18 | uint32_t(v[1]) << 12 | uint32_t(v[2]) << 6;
    out.push_back(static_cast<char>(w >> 16));
    if (n == 3) out.push_back(static_cast<char>(w >> 8));
  }
  return out;
}

std::string RandomBytes(std::size_t n) {
  std::string out(n, '\0');
  std::size_t done = 0;
  while (done < n) {
    // May deliver fewer bytes than asked, so each round fills the rest from done onwards. With n
    // of 0 the loop never runs and the result is empty.
    ssize_t got = getrandom(out.data() + done, n - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      Panic("random source failed");
    }
    done += static_cast<std::size_t>(got);
  }
  return out;
}

std::string NewUUID() {
  std::string b = RandomBytes(16);
  // Keeps the low four random bits and fixes the high four: 0xA7 becomes 0x47, so the third group
  // begins with '4'.
  b[6] = static_cast<char>((b[6] & 0x0F) | 0x40);  // version 4
  // Only the top two bits are fixed: 0xF2 becomes 0xB2, and the fourth group begins with 8, 9, a
  // or b.
  b[8] = static_cast<char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  std::string hex = HexEncode(b);
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
         hex.substr(16, 4) + "-" + hex.substr(20);
}

}  // namespace folivant::base
