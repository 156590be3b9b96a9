#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "app/cli.h"
#include "app/paths.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // The headless tool is decided before anything else is set up: it needs no
  // window, settings, logging or data directory.
  if (folivant::app::isFolivantCLIInvocation(argc > 0 ? argv[0] : "", args)) {
    return folivant::app::runFolivantCLI(args, stdin, std::cout, std::cerr);
  }
  folivant::app::initImageExtensions();
  std::cerr << "folivant: the window shell is not available in this build; use folivant-cli (see folivant-cli help)\n";
  return 1;
}
