// Prints the built-in updater page, which its browser test loads.
#include <iostream>

#include "framework/pkg/updater/builtin_page.hpp"

int main() {
  std::cout << fenro::updater::composeHTML(nullptr);
  return std::cout.good() ? 0 : 1;
}
