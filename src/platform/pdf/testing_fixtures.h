// Test-only: the small PDFs of tests/fixtures/pdf/make_pdf_fixtures.py,
// written once per test process into a private folder (removed at exit).
// Thread safety: the folder is made once (std::call_once); use from any thread.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include "base/test_paths.h"

namespace folivant::platform::pdf::testing {

inline const std::filesystem::path& FixtureDir() {
  static std::filesystem::path dir;
  static std::once_flag once;
  std::call_once(once, [] {
    char tmpl[] = "/tmp/folivant-pdf-fixtures-XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) std::abort();
    dir = tmpl;
    const std::string cmd = std::string("/usr/bin/python3 '") + folivant::base::test_paths::SourceDir() +
                            "/tests/fixtures/pdf/make_pdf_fixtures.py' '" + dir.string() + "'";
    if (std::system(cmd.c_str()) != 0) std::abort();
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    });
  });
  return dir;
}

inline std::filesystem::path Fixture(const std::string& name) { return FixtureDir() / name; }

inline std::string FixtureBytes(const std::string& name) {
  std::ifstream f(Fixture(name), std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Runs a shell command and answers its standard output (and exit status).
inline std::string Run(const std::string& cmd, int* status = nullptr) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int st = ::pclose(p);
  if (status != nullptr) *status = WEXITSTATUS(st);
  return out;
}

}  // namespace folivant::platform::pdf::testing
