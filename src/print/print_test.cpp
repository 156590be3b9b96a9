/*
 * Checks what the print code refuses, how long it waits for a print system, and the JSON that
 * carries printers and jobs. Refusals are compared by their exact message and by whether they
 * match ErrInvalidPrintInput, so the wording is fixed by these tests. For the waiting limit, a
 * local socket that never replies takes the place of the print server and is reached through the
 * CUPS_SERVER environment variable. Tests that need a file make a temporary directory first and
 * remove it at the end.
 */
#include "print/print.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/files.h"

namespace folivant::printing {
namespace {

namespace fs = std::filesystem;

TEST(PrintTest, RefusedJobs) {
  auto dir = base::MakeTempDir(fs::temp_directory_path(), "fv-print-*");
  ASSERT_TRUE(dir);
  fs::path pdf = *dir / "a.pdf";
  ASSERT_TRUE(base::WriteFileAtomic(pdf, "%PDF-1.4\n"));
  struct Case {
    const char* name;
    std::string path;
    Job job;
    std::string want;
    // False for the missing file: a failed stat is an error of the file system and must not be
    // reported as bad input.
    bool invalid_input;
  };
  // 1000 is the first count over the limit of 999. The last case leaves copies at 0 and still
  // expects the range message, so a zero count must not be reported ahead of a bad range.
  const Case cases[] = {
      {"no file", "  ", Job{}, "invalid print input: no file to print", true},
      {"missing file", (*dir / "none.pdf").string(), Job{},
       "cannot read the file to print: stat " + (*dir / "none.pdf").string() + ": no such file or directory", false},
      {"too many copies", pdf.string(), Job{"", 1000, "", false, false, ""}, "invalid print input: copies must be between 1 and 999",
       true},
      {"semicolon in range", pdf.string(), Job{"", 1, "1-3;5", false, false, ""},
       "invalid print input: page range may only contain digits, commas and hyphens", true},
      {"letters in range", pdf.string(), Job{"", 0, "1-e", false, false, ""},
       "invalid print input: page range may only contain digits, commas and hyphens", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto st = PrintFile(base::Context::Background(), c.path, c.job);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Message(), c.want);
    EXPECT_EQ(base::Is(st.error(), ErrInvalidPrintInput), c.invalid_input);
  }
  // Blank text, outer spaces and even a lone hyphen pass: the check is about which characters
  // occur, not whether they form a sensible range.
  for (const char* ok : {"", "   ", "1-3,5", " 2 ", "-"}) {
    SCOPED_TRACE(ok);
    EXPECT_TRUE(validatePageRange(ok));
  }
  fs::remove_all(*dir);
}

// A print server that accepts connections and never answers.
class SilentServer {
 public:
  // Nothing here calls accept. The kernel completes connections from the listen backlog, so a
  // client connects and then waits for a reply that is not sent.
  SilentServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 16);
    // The port was left at zero, so bind let the system pick a free one; getsockname reads back
    // which.
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~SilentServer() { ::close(fd_); }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST(PrintTest, SilentPrintSystemIsCutOff) {
  SilentServer server;
  std::string where = "127.0.0.1:" + std::to_string(server.port());
  ASSERT_EQ(setenv("CUPS_SERVER", where.c_str(), 1), 0);
  auto dir = base::MakeTempDir(fs::temp_directory_path(), "fv-print-*");
  ASSERT_TRUE(dir);
  fs::path pdf = *dir / "a.pdf";
  ASSERT_TRUE(base::WriteFileAtomic(pdf, "%PDF-1.4\n"));
  Job job;
  job.Printer = "PDF";
  job.Copies = 1;
  // The short limit keeps the test quick and reappears in the message as "300ms".
  auto st = printPlatform(base::Context::Background(), pdf.string(), job, std::chrono::milliseconds(300));
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "the print system did not respond within 300ms: context deadline exceeded");
  EXPECT_TRUE(base::Is(st.error(), base::ErrDeadlineExceeded));
  auto list = listPlatform(base::Context::Background(), std::chrono::milliseconds(300));
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().Message(), "the print system did not respond within 300ms: context deadline exceeded");
  // The variable belongs to the whole process, so leaving it set would point later tests at this
  // server's port.
  unsetenv("CUPS_SERVER");
  fs::remove_all(*dir);
}

TEST(PrintTest, Json) {
  // The second printer's empty status is left out of the JSON, not written as "".
  EXPECT_EQ(PrintersJson({{"PDF", true, "idle"}, {"Other", false, ""}}),
            R"([{"name":"PDF","isDefault":true,"status":"idle"},{"name":"Other","isDefault":false}])");
  EXPECT_EQ(PrintersJson({}), "[]");
  auto job = ParseJobJson(R"({"printer":"P","copies":3,"pageRange":"1-2","duplex":true,"landscape":true,"media":"A4"})");
  ASSERT_TRUE(job);
  EXPECT_EQ(job->Printer, "P");
  EXPECT_EQ(job->Copies, 3);
  EXPECT_TRUE(job->Duplex);
  // A quoted number is refused, not converted.
  auto bad = ParseJobJson(R"({"copies":"3"})");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(base::Is(bad.error(), ErrInvalidPrintInput));
}

// Whole counts of any size are kept within a million either way; anything
// else is refused.
TEST(PrintTest, CopiesFromJson) {
  // 2147483648 is one more than a 32-bit int holds, so the limit has to apply before narrowing.
  // 1e-300 is refused, not rounded to 0. Zero can mark a refusal because no accepted case expects
  // it.
  struct Case {
    const char* copies;
    int want;  // 0: refused
  } cases[] = {
      {"3", 3},          {"3.0", 3},           {"-4", -4},          {"1000000", 1000000},
      {"2147483648", 1000000},                  {"1e12", 1000000},   {"1e300", 1000000},
      {"-1e12", -1000000},                      {"-1e300", -1000000},
      {"2.5", 0},        {"1e-300", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.copies);
    auto job = ParseJobJson(std::string(R"({"copies":)") + c.copies + "}");
    if (c.want == 0) {
      ASSERT_FALSE(job);
      EXPECT_EQ(job.error().Message(), "invalid print input: copies must be a whole number");
    } else {
      ASSERT_TRUE(job) << job.error().Message();
      EXPECT_EQ(job->Copies, c.want);
    }
  }
}

}  // namespace
}  // namespace folivant::printing
