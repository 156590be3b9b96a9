#include <iostream>
#include <string_view>

#include "base/version.h"

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "--version") {
    std::cout << folivant::base::Version() << "\n";
    return 0;
  }
  std::cout << folivant::base::Version() << "\n";
  return 0;
}
