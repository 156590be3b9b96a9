// Test-only: the PDFs of tests/fixtures/pdf/make_import_fixtures.py, each
// written on first use into a private folder of the test process (removed
// at exit). Only the named fixture is made, since some take seconds.
// Thread safety: locked internally; use from any thread.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "platform/pdf/document.h"
#include "base/test_paths.h"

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
    const std::string cmd = std::string("/usr/bin/python3 '") + folivant::base::test_paths::SourceDir() +
                            "/tests/fixtures/pdf/make_import_fixtures.py' '" + dir.string() + "' '" + name + "'";
    if (std::system(cmd.c_str()) != 0) std::abort();
  }
  return dir / name;
}

// The fixture opened as a document; a failure to open it fails the test.
inline Document OpenImportFixture(const std::string& name) {
  const std::filesystem::path path = ImportFixture(name);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0) << path;
  auto d = Document::FromFile(fd, path.string());
  ::close(fd);
  EXPECT_TRUE(d.has_value()) << path << ": " << (d ? "" : d.error().Message());
  return std::move(*d);
}

}  // namespace folivant::platform::pdf::testing
