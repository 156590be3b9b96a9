// The IDML import of whole packages, timed: each package given is imported
// (flattening unsupported items, resolving links) a number of times and the
// median wall time of one import printed. Run one package per process under
// `/usr/bin/time -v` to read its peak memory apart.
//
// Usage: bench_idml_import [-n RUNS] PACKAGE.idml...
// Prints one line per package: the median in milliseconds, the pages and
// nodes imported, and the package's file name.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "idml/importer.h"

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

int main(int argc, char** argv) {
  int runs = 20;
  int first = 1;
  if (argc > 2 && std::string(argv[1]) == "-n") {
    runs = std::max(1, std::atoi(argv[2]));
    first = 3;
  }
  if (first >= argc) {
    std::fprintf(stderr, "usage: bench_idml_import [-n RUNS] PACKAGE.idml...\n");
    return 2;
  }
  int failed = 0;
  for (int i = first; i < argc; ++i) {
    const std::string file = argv[i];
    std::vector<double> times;
    long long pages = 0, nodes = 0;
    for (int r = 0; r < runs; ++r) {
      folivant::idml::ImportOptions options;
      options.FlattenUnsupported = options.ResolveLinks = true;
      const Clock::time_point t = Clock::now();
      auto result = folivant::idml::ImportFile(file, options);
      times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t).count());
      if (!result) {
        std::fprintf(stderr, "%s: %s\n", file.c_str(), result.error().Message().c_str());
        ++failed;
        break;
      }
      pages = result->report.PagesImported;
      nodes = result->report.ObjectsCreated;
    }
    std::sort(times.begin(), times.end());
    std::printf("%8.2f ms  %3lld pages %4lld nodes  %s\n", times[times.size() / 2], pages, nodes,
                std::filesystem::path(file).filename().c_str());
  }
  return failed == 0 ? 0 : 1;
}
