// Test-only: the PDFs of tests/fixtures/pdf/make_import_fixtures.py, each
// written on first use into a private folder of the test process (removed
// at exit). Only the named fixture is made, since some take seconds.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>

namespace folivant::platform::pdf::testing {

inline std::filesystem::path ImportFixture(const std::string& name) {
  static std::filesystem::path dir;
  static std::set<std::string> made;
  static std::mutex mu;
  std::lock_guard<std::mutex> lock(mu);
  if (dir.empty()) {
    char tmpl[] = "/tmp/folivant-import-fixtures-XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) std::abort();
    dir = tmpl;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    });
  }
  if (made.insert(name).second) {
    const std::string cmd = std::string("/usr/bin/python3 '") + FOLIVANT_SOURCE_DIR +
                            "/tests/fixtures/pdf/make_import_fixtures.py' '" + dir.string() + "' '" + name + "'";
    if (std::system(cmd.c_str()) != 0) std::abort();
  }
  return dir / name;
}

}  // namespace folivant::platform::pdf::testing
