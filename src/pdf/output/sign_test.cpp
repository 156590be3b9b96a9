/*
 * Tests signing a PDF from the outside in: option checks, reading the certificate file, whole
 * signing runs, then the planning and text helpers beneath them, and time-stamp replies.
 * Certificates come from a script that certDir runs once, and output files go to one temporary
 * directory that scratch hands out. Full runs are judged by reading the output back and by running
 * qpdf and pdfsig on it, so both tools must be installed. The helper tests use fixed inputs and
 * compare exact bytes, numbers and error texts. Most table cases carry the expected error, where
 * an empty text means success.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "base/files.h"
#include "base/fmt.h"
#include "pdf/output/sign_p.h"
#include "pdf/output/signing.h"
#include "pdf/output/timestamp.h"
#include "platform/pdf/document.h"
#include "platform/pdf/testing_fixtures.h"
#include "base/test_paths.h"

namespace folivant::pdf {
namespace {

namespace fx = platform::pdf::testing;
namespace fs = std::filesystem;
using namespace signing_internal;

// The certificates of testdata/make_signing_fixtures.sh, made once per run.
const fs::path& certDir() {
  // A function-local static runs the script at the first call and keeps the path for later ones,
  // so tests may run in any order or alone.
  static const fs::path dir = [] {
    fs::path d = fx::FixtureDir() / "signing";
    // The single quotes keep paths with blanks in one piece. Standard output is dropped, while
    // error output stays visible to explain a failing script.
    const std::string cmd = std::string("bash '") + folivant::base::test_paths::SourceDir() +
                            "/src/pdf/output/testdata/make_signing_fixtures.sh' '" + d.string() + "' >/dev/null";
    // Nearly all signing tests need these files, so a failed script ends the program instead of
    // giving a row of misleading failures.
    if (std::system(cmd.c_str()) != 0) std::abort();
    return d;
  }();
  return dir;
}

// A file that cannot be opened reads as an empty string, not as an error. Binary mode keeps the
// bytes as they are, which the prefix comparisons of signed files rely on.
std::string readAll(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// The text is used byte for byte, so an end of line in password.txt would become part of the
// password.
std::string password() { return readAll(certDir() / "password.txt"); }

// Returns a path in the shared temporary directory with no file at it: whatever an earlier call
// left under the name is deleted. Calling it again with a name still in use therefore removes that
// file.
fs::path scratch(const std::string& name) {
  static const fs::path dir = [] {
    auto d = base::MakeTempDir(fs::temp_directory_path(), "folivant-sign-test-*");
    if (!d) std::abort();
    // Gone when the test program ends.
    static const fs::path kept = *d;
    // atexit takes a plain function pointer, so the lambda cannot capture and reads the static
    // kept instead. That object is complete before the handler is registered, so it is destroyed
    // after the handler has run. The error_code overload keeps a failed removal from throwing
    // during exit.
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(kept, ec);
    });
    return *d;
  }();
  fs::remove(dir / name);
  return dir / name;
}

// A set of options that signs successfully; tests change single fields of it, so a failure can be
// traced to the field they changed.
SignatureOptions rsaOptions() {
  SignatureOptions o;
  o.PFXData = readAll(certDir() / "rsa.p12");
  o.Password = password();
  o.Reason = "Approval";
  o.Location = "Berlin";
  return o;
}

// Options in field order, the rest empty.
SignatureOptions opts(std::string pfx, std::string password = "", std::string url = "", std::string name = "",
                      std::string location = "", std::string reason = "", std::string contact = "") {
  SignatureOptions o;
  o.PFXData = std::move(pfx);
  o.Password = std::move(password);
  o.TimestampURL = std::move(url);
  o.Name = std::move(name);
  o.Location = std::move(location);
  o.Reason = std::move(reason);
  o.ContactInfo = std::move(contact);
  return o;
}

// Several cases break more than one rule on purpose: the expected error shows which check comes
// first. The order is certificate size, password, metadata, then the URL, and empty data ends
// validation with success before all of them.
TEST(SignatureOptions, ValidationInOrder) {
  // Both lengths sit on either side of the 1024-byte limit, which is still allowed: 1024 passes
  // and 1025 fails.
  const std::string k1024(1024, 'k'), k1025(1025, 'k');
  // The expected message gives the limit as 33554432 bytes, which is 32 * 1024 * 1024. One byte
  // more has to fail, and has to do so before the overlong password of the same case is noticed.
  const std::string limit(kMaxSigningCertificateBytes, 'p');
  const std::string over(kMaxSigningCertificateBytes + 1, 'p');
  const char* kURL = "timestamp URL must be an HTTPS URL without credentials";
  const struct {
    const char* label;
    SignatureOptions o;
    const char* err;  // empty: valid
  } cases[] = {
      // Validation stops at empty data, whatever else is wrong.
      {"no data", opts("", k1025, "http://x", k1025, k1025, k1025, k1025), ""},
      {"data at the limit", opts(limit), ""},
      {"data over the limit", opts(over, k1025), "signing certificate exceeds the 33554432 byte limit"},
      {"1024-byte password", opts("p", k1024), ""},
      {"1025-byte password", opts("p", k1025, "http://x", k1025), "signing certificate password is too long"},
      {"1024-byte metadata", opts("p", "", "", k1024, k1024, k1024, k1024), ""},
      {"1025-byte name", opts("p", "", "", k1025), "signature metadata is too long"},
      {"1025-byte location", opts("p", "", "", "", k1025), "signature metadata is too long"},
      {"1025-byte reason", opts("p", "", "", "", "", k1025), "signature metadata is too long"},
      {"1025-byte contact", opts("p", "", "", "", "", "", k1025), "signature metadata is too long"},
      {"metadata before the URL", opts("p", "", "http://h/", "", "", k1025), "signature metadata is too long"},
      {"blank URL", opts("p", "", " \t "), ""},
      {"https", opts("p", "", "https://tsa.example/stamp"), ""},
      {"upper-case scheme", opts("p", "", "HTTPS://127.0.0.1:8443/"), ""},
      {"mixed-case scheme, no path", opts("p", "", "hTtPs://h"), ""},
      {"IPv6 host", opts("p", "", "https://[::1]:9443/x"), ""},
      {"http", opts("p", "", "http://h/"), kURL},
      {"user and password", opts("p", "", "https://u:p@h/"), kURL},
      {"user only", opts("p", "", "https://u@h/"), kURL},
      {"no host", opts("p", "", "https:///x"), kURL},
      {"port without host", opts("p", "", "https://:443/"), kURL},
      {"leading blank", opts("p", "", " https://h/"), kURL},
      {"trailing blank", opts("p", "", "https://h/ "), kURL},
      {"no authority", opts("p", "", "https:h/x"), kURL},
      {"letters in the port", opts("p", "", "https://h:x1/"), kURL},
      {"no scheme", opts("p", "", "tsa.example"), kURL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto st = c.o.validate();
    // An empty expected text marks a valid case. The other branch asserts first, because error()
    // may be read only when there is no value.
    if (*c.err == '\0') {
      EXPECT_TRUE(st.has_value()) << st.error().Message();
    } else {
      ASSERT_FALSE(st.has_value());
      EXPECT_EQ(st.error().Message(), c.err);
    }
  }
  EXPECT_FALSE(SignatureOptions{}.enabled());
  // One byte of certificate data is enough to enable signing; whether it decodes is not asked at
  // this point.
  EXPECT_TRUE(opts("x").enabled());
}

TEST(ReadSigningCertificate, LimitAndErrors) {
  const fs::path at = scratch("at-limit.p12");
  const fs::path past = scratch("past-limit.p12");
  std::ofstream(at, std::ios::binary).close();
  // Growing the empty file sets its size without writing 32 MiB by hand; the added bytes read as
  // zeros. That suffices here, since reading checks the size and not whether the content is a
  // certificate.
  fs::resize_file(at, kMaxSigningCertificateBytes);
  std::ofstream(past, std::ios::binary).close();
  fs::resize_file(past, kMaxSigningCertificateBytes + 1);
  auto ok = ReadSigningCertificate(at);
  ASSERT_TRUE(ok.has_value()) << ok.error().Message();
  EXPECT_EQ(ok->size(), kMaxSigningCertificateBytes);
  auto big = ReadSigningCertificate(past);
  ASSERT_FALSE(big.has_value());
  EXPECT_EQ(big.error().Message(),
            "read signing certificate: file \"" + past.string() + "\" exceeds the 33554432 byte limit");
  // scratch has just removed any file of that name, so the path is certain to be missing. The
  // second call below yields the same path for the expected message.
  auto missing = ReadSigningCertificate(scratch("missing.p12"));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().Message(),
            "read signing certificate: open " + scratch("missing.p12").string() + ": no such file or directory");
  fs::remove(at);
  fs::remove(past);
}

// Returns a key the caller must release with EVP_PKEY_free, or null when the PEM text cannot be
// read. The null pointers leave out a reusable object, a password callback and its argument.
EVP_PKEY* readKey(const fs::path& p) {
  FILE* f = std::fopen(p.c_str(), "r");
  EVP_PKEY* k = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
  std::fclose(f);
  return k;
}

// The counterpart of readKey for certificates; the caller releases the result with X509_free.
X509* readCert(const fs::path& p) {
  FILE* f = std::fopen(p.c_str(), "r");
  X509* c = PEM_read_X509(f, nullptr, nullptr, nullptr);
  std::fclose(f);
  return c;
}

// Covers matching pairs of two key types, a stray key of no certificate here, a pair of different
// types, a null key and a key without material. The last two must give false instead of crashing
// or counting as equal.
TEST(SamePublicKey, ComparesEncodedKeys) {
  EVP_PKEY* rsa = readKey(certDir() / "rsa.key");
  EVP_PKEY* ec = readKey(certDir() / "ec.key");
  EVP_PKEY* stray = readKey(certDir() / "stray.key");
  X509* rsaCert = readCert(certDir() / "rsa.pem");
  X509* ecCert = readCert(certDir() / "ec.pem");
  ASSERT_TRUE(rsa && ec && stray && rsaCert && ecCert);
  // X509_get0_pubkey lends the certificate's own key, so that pointer must not be freed and is
  // valid only while the certificate lives.
  EXPECT_TRUE(samePublicKey(rsa, X509_get0_pubkey(rsaCert)));
  EXPECT_TRUE(samePublicKey(ec, X509_get0_pubkey(ecCert)));
  EXPECT_FALSE(samePublicKey(stray, X509_get0_pubkey(rsaCert)));
  EXPECT_FALSE(samePublicKey(ec, X509_get0_pubkey(rsaCert)));
  EXPECT_FALSE(samePublicKey(nullptr, rsa));
  EVP_PKEY* empty = EVP_PKEY_new();  // no key material: cannot be encoded
  // Even the same object compared with itself is no match: with nothing to encode there is nothing
  // to compare.
  EXPECT_FALSE(samePublicKey(empty, empty));
  for (EVP_PKEY* k : {rsa, ec, stray, empty}) EVP_PKEY_free(k);
  X509_free(rsaCert);
  X509_free(ecCert);
}

// Without certificate data the call is a plain copy. The other options are deliberately invalid,
// an overlong name and an http URL, to show that they are not looked at in that case.
TEST(SignPDFFile, DisabledCopiesTheInput) {
  const fs::path out = scratch("copy.pdf");
  SignatureOptions o;
  o.Password = "secret";
  o.Name = std::string(1025, 'n');
  o.TimestampURL = "http://x";
  ASSERT_TRUE(SignPDFFile(fx::Fixture("info.pdf"), out, o).has_value());
  EXPECT_EQ(readAll(out), fx::FixtureBytes("info.pdf"));
  struct stat st {};
  ASSERT_EQ(::stat(out.c_str(), &st), 0);
  // The mask drops the file type bits. The copy must be readable and writable by its owner alone,
  // the same mode the signed output gets.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Each bad input fails before the output is touched: a missing output stays
// missing, an existing one keeps its bytes.
TEST(SignPDFFile, BadInputLeavesTheOutputAlone) {
  // The real password is kept to search the error texts for it further down.
  const std::string pw = password();
  // Starts from the working options and applies one change, so each such case has a single cause
  // of failure.
  auto with = [&](auto change) {
    SignatureOptions o = rsaOptions();
    change(o);
    return o;
  };
  const struct {
    const char* label;
    SignatureOptions o;
    const char* err;  // the whole text, or its beginning when it ends in ": "
    fs::path input;
  } cases[] = {
      {"wrong password", with([](SignatureOptions& o) { o.Password = "not-the-password"; }),
       "decode signing certificate: ", fx::Fixture("info.pdf")},
      {"not PKCS#12", with([](SignatureOptions& o) { o.PFXData = "%PDF-1.7 nothing like it"; }),
       "decode signing certificate: ", fx::Fixture("info.pdf")},
      {"key of another certificate", with([&](SignatureOptions& o) { o.PFXData = readAll(certDir() / "mismatch.p12"); }),
       "signing certificate private key does not match its certificate", fx::Fixture("info.pdf")},
      {"1025-byte password", with([](SignatureOptions& o) { o.Password = std::string(1025, 'x'); }),
       "signing certificate password is too long", fx::Fixture("info.pdf")},
      {"1025-byte name", with([](SignatureOptions& o) { o.Name = std::string(1025, 'x'); }),
       "signature metadata is too long", fx::Fixture("info.pdf")},
      {"http time stamp", with([](SignatureOptions& o) { o.TimestampURL = "http://h/"; }),
       "timestamp URL must be an HTTPS URL without credentials", fx::Fixture("info.pdf")},
      {"encrypted input", rsaOptions(), "sign PDF: the document is encrypted", fx::Fixture("encrypted.pdf")},
      {"not a PDF", rsaOptions(), "sign PDF: ", certDir() / "password.txt"},
      {"missing input", rsaOptions(), "sign PDF: open ", scratch("no-such-input.pdf")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Runs the case twice, once with no output file and once with an existing one, as both must
    // come through the failure unchanged.
    for (bool existing : {false, true}) {
      const fs::path out = scratch("bad.pdf");
      if (existing) std::ofstream(out) << "keep me";
      auto st = SignPDFFile(c.input, out, c.o);
      ASSERT_FALSE(st.has_value());
      const std::string want = c.err;
      // Messages that end in library or system detail are compared by their beginning. Besides
      // texts ending in a colon and a blank this covers "sign PDF: open ", which is followed by a
      // path.
      if (want.ends_with(": ") || want.ends_with("open ")) {
        EXPECT_TRUE(st.error().Message().starts_with(want)) << st.error().Message();
      } else {
        EXPECT_EQ(st.error().Message(), want);
      }
      // No error text may repeat the certificate's password. An empty password would be found at
      // position 0, so the check also fails if password.txt could not be read.
      EXPECT_EQ(st.error().Message().find(pw), std::string::npos);
      if (existing) {
        EXPECT_EQ(readAll(out), "keep me");
      } else {
        EXPECT_FALSE(fs::exists(out));
      }
    }
  }
  // No staging file is left behind either.
  for (const auto& e : fs::directory_iterator(scratch("x").parent_path())) {
    EXPECT_FALSE(e.path().filename().string().starts_with(".folivant-signed-")) << e.path();
  }
}

// Signing needs the token before it can finish, so a refused connection has to fail the whole call
// and leave no output file.
TEST(SignPDFFile, UnreachableTimeStampAuthorityFailsCleanly) {
  // A port nobody listens on: held bound but not listening during the call.
  const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // The port stays 0 from the zeroed address, which lets the system choose a free one; getsockname
  // then reads back which it was. Holding the socket bound keeps other programs from taking the
  // port.
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  const fs::path out = scratch("tsa-down.pdf");
  SignatureOptions o = rsaOptions();
  // The port is stored in network byte order and needs ntohs before it is printed. The URL has to
  // be https, or validation would refuse it before a connection is tried.
  o.TimestampURL = "https://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/";
  auto st = SignPDFFile(fx::Fixture("info.pdf"), out, o);
  ::close(sock);
  ASSERT_FALSE(st.has_value());
  // Only the beginning is fixed, because the rest describes the connection failure in words that
  // may vary.
  EXPECT_TRUE(st.error().Message().starts_with("sign PDF: time-stamp request: ")) << st.error().Message();
  EXPECT_FALSE(fs::exists(out));
}

// The signed file keeps the input as its prefix, passes qpdf's check and
// pdfsig's validation, over classic and stream cross-references, a form
// and a file signed before.
TEST(SignPDFFile, SignsAsAnIncrementalUpdate) {
  const fs::path once = scratch("signed-once.pdf");
  // This output is the input of the last case below, so it must be signed before the table is
  // used. It gets the field name Signature1.
  ASSERT_TRUE(SignPDFFile(fx::Fixture("info.pdf"), once, rsaOptions()).has_value());
  const struct {
    const char* label;
    fs::path input;
    const char* p12;
    int signatures;
  } cases[] = {
      {"classic xref", fx::Fixture("info.pdf"), "rsa.p12", 1},
      {"xref stream", fx::Fixture("xrefstream.pdf"), "rsa.p12", 1},
      {"form with a direct AcroForm", fx::Fixture("form.pdf"), "ec-chain.p12", 1},
      {"no final end of line", fx::Fixture("eof-noline.pdf"), "rsa-chain.p12", 1},
      {"already signed", once, "ec-chain.p12", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path out = scratch("signed.pdf");
    SignatureOptions o = rsaOptions();
    // Only the certificate data is swapped, so every PKCS#12 file used here must open with the
    // same password.
    o.PFXData = readAll(certDir() / c.p12);
    o.Name = "Ada Lovelace";
    o.ContactInfo = "ada@example.org";
    auto st = SignPDFFile(c.input, out, o);
    ASSERT_TRUE(st.has_value()) << st.error().Message();
    const std::string in = readAll(c.input), signedBytes = readAll(out);
    ASSERT_GT(signedBytes.size(), in.size());
    // An incremental update appends and never rewrites. For the file signed before, this also
    // keeps the bytes covered by the first signature.
    EXPECT_EQ(signedBytes.substr(0, in.size()), in);
    struct stat sst {};
    ASSERT_EQ(::stat(out.c_str(), &sst), 0);
    EXPECT_EQ(sst.st_mode & 0777, 0600u);
    int status = 0;
    // qpdf ends with a status other than 0 for warnings as well as errors, so a file it merely has
    // to repair fails too.
    fx::Run("qpdf --check '" + out.string() + "' 2>&1", &status);
    EXPECT_EQ(status, 0);
    const std::string sig = fx::Run("pdfsig '" + out.string() + "' 2>&1");
    size_t valid = 0;
    // Counts how often the line occurs, moving one character past each hit. The file signed twice
    // must give 2, which shows that the new update left the older signature valid.
    for (size_t at = sig.find("Signature is Valid."); at != std::string::npos;
         at = sig.find("Signature is Valid.", at + 1)) {
      ++valid;
    }
    EXPECT_EQ(valid, static_cast<size_t>(c.signatures)) << sig;
    EXPECT_NE(sig.find("Signing Hash Algorithm: SHA-256"), std::string::npos) << sig;
    // One such line is enough to pass. In a file signed twice the first signature cannot cover the
    // bytes appended after it.
    EXPECT_NE(sig.find("Total document signed"), std::string::npos) << sig;
    // The second signature takes the next free field name.
    if (c.signatures == 2) {
      EXPECT_NE(sig.find("Signature Field Name: Signature1"), std::string::npos) << sig;
      EXPECT_NE(sig.find("Signature Field Name: Signature2"), std::string::npos) << sig;
    }
  }
}

// Calls keep their data to themselves: several signings of one input at
// once each give a valid file.
TEST(SignPDFFile, ConcurrentCalls) {
  // All threads share this one object and only read it.
  const SignatureOptions o = rsaOptions();
  std::vector<fs::path> outs;
  // The paths are made before any thread starts, so scratch and its deletions are not part of the
  // concurrent work.
  for (int i = 0; i < 4; ++i) outs.push_back(scratch("concurrent-" + std::to_string(i) + ".pdf"));
  // Sized in advance so that each thread writes its own element: no lock is needed and no
  // reallocation can move the strings.
  std::vector<std::string> errors(outs.size());
  std::vector<std::thread> threads;
  for (size_t i = 0; i < outs.size(); ++i) {
    // The index is captured by value, since the loop goes on changing i while the threads run.
    threads.emplace_back([&, i] {
      auto st = SignPDFFile(fx::Fixture("three.pdf"), outs[i], o);
      if (!st) errors[i] = st.error().Message();
    });
  }
  // Joining comes before any result is read, and the expectations then run on the main thread.
  for (auto& t : threads) t.join();
  for (size_t i = 0; i < outs.size(); ++i) {
    SCOPED_TRACE(outs[i].string());
    EXPECT_EQ(errors[i], "");
    EXPECT_NE(fx::Run("pdfsig '" + outs[i].string() + "' 2>&1").find("Signature is Valid."), std::string::npos);
  }
}

// Checks the plan itself, before any bytes are signed, with a reserve of 100 bytes and a previous
// cross-reference at 1234. The objects come in a fixed order: signature, field, page and, for this
// form, the catalog last.
TEST(SignatureUpdate, PlansFieldWidgetAndAcroForm) {
  auto doc = platform::pdf::Document::FromBytes(fx::FixtureBytes("form.pdf"));
  ASSERT_TRUE(doc.has_value());
  SignatureOptions o;
  o.Reason = "Prüfung";
  auto up = planSignatureUpdate(*doc, o, 100, 1234, "D:20260101000000+01'00'");
  ASSERT_TRUE(up.has_value()) << up.error().Message();
  EXPECT_EQ(up->fieldName, "Signature1");
  ASSERT_GE(up->objects.size(), 4u);  // signature, field, page, catalog
  const platform::pdf::Value& sig = up->objects[0].value;
  EXPECT_EQ(sig.Find("Contents")->AsText(), std::string(100, '\0'));
  // A character outside ASCII switches the whole text to UTF-16BE: 2 bytes of byte order mark plus
  // 7 characters of 2 bytes make 16. The length is passed because the text contains zero bytes,
  // and the literal is split so that the f is not read as part of a hex escape.
  EXPECT_EQ(sig.Find("Reason")->AsText(), std::string("\xFE\xFF\x00P\x00r\x00\xFC\x00" "f\x00u\x00n\x00g", 16));
  EXPECT_EQ(sig.Find("Name"), nullptr);  // empty metadata is left out
  EXPECT_EQ(sig.Find("Reference"), nullptr);
  const platform::pdf::Value& field = up->objects[1].value;
  EXPECT_EQ(platform::pdf::ValueText(*field.Find("Rect")), "[0 0 0 0]");
  EXPECT_EQ(up->trailer.Find("Prev")->AsInteger(), 1234);
  // The catalog keeps the form's field and gains the signature field.
  const platform::pdf::Value& catalog = up->objects.back().value;
  const platform::pdf::Value* acro = catalog.Find("AcroForm");
  ASSERT_NE(acro, nullptr);
  // 3 is the sum of the PDF flags 1, signatures exist, and 2, the file may only be appended to.
  EXPECT_EQ(acro->Find("SigFlags")->AsInteger(), 3);
  EXPECT_EQ(acro->Find("Fields")->Items().size(), 2u);
  EXPECT_EQ(catalog.Find("Perms"), nullptr);

  const std::string text = platform::pdf::UpdateText(500, '\n', up->objects, up->trailer);
  auto ph = findPlaceholders(text);
  ASSERT_TRUE(ph.has_value());
  EXPECT_EQ(text.substr(ph->contents, 3), "<00");
  // 100 reserved bytes are written as 200 hex digits, and the two angle brackets make 202.
  EXPECT_EQ(ph->contentsEnd - ph->contents, 202u);
  const size_t width = ph->byteRangeEnd - ph->byteRange;
  // The text "[0 1 2 3" has 8 characters and the closing bracket is the ninth, so width - 9 blanks
  // fill the rest. Equal width matters because the text replaces the placeholder in place.
  EXPECT_EQ(byteRangeText(1, 2, 3, width), "[0 1 2 3" + std::string(width - 9, ' ') + "]");
}

// The signature, its field and the update's /Size take numbers after the
// highest object and the trailer's /Size, which the file may set to any int64.
TEST(SignatureUpdate, ObjectNumbersStayWithinTheLimit) {
  const std::string pdf = fx::FixtureBytes("form.pdf");
  // The last /Size in the file is the one replaced; 6 is the length of the key with its blank, so
  // at + 6 is the first digit.
  const size_t at = pdf.rfind("/Size ");
  const size_t end = pdf.find_first_of(" />", at + 6);
  const std::string refused = "object number %s is above the largest a PDF may use (8388607)";
  struct Case {
    const char* size;
    const char* wantError;  // empty: planned
    int64_t wantFirst;      // the signature's number
  } cases[] = {
      {"100", "", 100},
      {"-9223372036854775808", "", 0},
      {"8388606", "8388608", 0},
      {"8388608", "8388609", 0},
      {"1000000000000", "8388609", 0},
      {"9223372036854775807", "8388609", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("/Size ") + c.size);
    std::string bytes = pdf;
    // Only the digits change. With 8388606 the signature and field would still fit as 8388606 and
    // 8388607, but the update's /Size would be 8388608 and is refused. From 8388608 on, the
    // field's own number 8388609 is already too large.
    bytes.replace(at + 6, end - at - 6, c.size);
    auto doc = platform::pdf::Document::FromBytes(bytes);
    ASSERT_TRUE(doc.has_value()) << doc.error().Message();
    auto up = planSignatureUpdate(*doc, {}, 100, 1234, "D:20260101000000+01'00'");
    if (*c.wantError != 0) {
      ASSERT_FALSE(up.has_value());
      EXPECT_EQ(up.error().Message(), base::Sprintf(refused.c_str(), c.wantError));
      continue;
    }
    ASSERT_TRUE(up.has_value()) << up.error().Message();
    // A wanted number of 0 stands for the one after the highest object, as happens when a negative
    // /Size is of no use.
    const int64_t first = c.wantFirst != 0 ? c.wantFirst : doc->HighestObjectNumber() + 1;
    EXPECT_EQ(up->objects[0].ref.Num, first);
    // Signature and field take two numbers, so /Size is first + 2: with 100 in the file they are
    // 100 and 101, and /Size becomes 102.
    EXPECT_EQ(up->trailer.Find("Size")->AsInteger(), std::max<int64_t>(first + 2, doc->TrailerSize()));
  }
}

TEST(SignatureUpdate, PdfTextString) {
  EXPECT_EQ(pdfTextString("Berlin"), "Berlin");
  // U+1F600 lies above U+FFFF and becomes the surrogate pair D83D DE00. The explicit length 6
  // keeps the final zero byte.
  EXPECT_EQ(pdfTextString("\xF0\x9F\x98\x80"), std::string("\xFE\xFF\xD8\x3D\xDE\x00", 6));
  // A byte that is not valid UTF-8 becomes U+FFFD, and the letter before it is kept.
  EXPECT_EQ(pdfTextString("a\xFF"), std::string("\xFE\xFF\x00" "a\xFF\xFD", 6));
}

TEST(TimestampReply, RejectsWhatDoesNotAnswerTheRequest) {
  auto req = NewTimestampRequest("signature value");
  ASSERT_TRUE(req.has_value());
  // The imprint is a SHA-256 digest, hence 32 bytes.
  EXPECT_EQ(req->imprint.size(), 32u);
  EXPECT_EQ(req->nonce.size(), 8u);
  const struct {
    std::string reply;
    const char* err;
  } cases[] = {
      {"", "time-stamp reply is not readable"},
      {std::string("\x30\x05\x30\x03\x02\x01\x02", 7), "time-stamp request was not granted (status 2)"},
      {std::string("\x30\x05\x30\x03\x02\x01\x02\x00", 8), "time-stamp reply is not readable"},
  };
  // The third reply is the second plus one byte. It must be refused as unreadable, not by its
  // status, so bytes after the end are noticed before the status counts.
  for (const auto& c : cases) {
    auto r = ParseTimestampReply(c.reply, *req);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Message(), c.err);
  }
}

}  // namespace
}  // namespace folivant::pdf

namespace folivant::pdf {
namespace {

// Replies of a real authority (the fuzz seeds, made by
// fuzz/make_timestamp_reply_seeds.py for one fixed query).
TEST(TimestampReply, RealRepliesToAFixedQuery) {
  TimestampRequest req;
  const std::string value = "folivant fuzz signature";
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  // The request is built by hand because the stored replies answer one fixed digest and nonce; a
  // new request would not match them.
  ASSERT_EQ(EVP_Digest(value.data(), value.size(), md, &n, EVP_sha256(), nullptr), 1);
  req.imprint.assign(reinterpret_cast<const char*>(md), n);
  req.nonce = "ABCDEFGH";
  const fs::path dir = fs::path(folivant::base::test_paths::SourceDir()) / "fuzz/corpus/timestamp_reply";
  const struct {
    const char* file;
    const char* err;  // empty: accepted
  } cases[] = {
      {"granted.tsr", ""},
      {"wrong-nonce.tsr", "time-stamp token nonce does not match the request"},
      {"wrong-imprint.tsr", "time-stamp token imprint does not match the signature"},
      {"rejection.tsr", "time-stamp request was not granted (status 2)"},
      {"cut.tsr", "time-stamp reply is not readable"},
      {"trailing-byte.tsr", "time-stamp reply is not readable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto token = ParseTimestampReply(readAll(dir / c.file), req);
    if (*c.err == '\0') {
      ASSERT_TRUE(token.has_value()) << token.error().Message();
      // The token is the reply's second element: a CMS ContentInfo.
      EXPECT_EQ(static_cast<unsigned char>((*token)[0]), 0x30);
      // The token must be an unchanged run of the reply's own bytes, not a newly encoded copy that
      // might differ.
      EXPECT_NE(readAll(dir / c.file).find(*token), std::string::npos);
    } else {
      ASSERT_FALSE(token.has_value());
      EXPECT_EQ(token.error().Message(), c.err);
    }
  }
}

}  // namespace
}  // namespace folivant::pdf
