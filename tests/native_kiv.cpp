// Integration tests of the kiv tool: placeholder until the suite lands.
#include "runner/entry.hpp"

int main(int argc, char** argv) {
  runner::test_main_static({}, argc, argv);
  return 0;
}
