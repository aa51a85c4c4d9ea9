// Entry point of the kiv tool.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "kiv/dispatch.hpp"

int main(int argc, char** argv) {
  // Perches and messages are private to their owner.
  ::umask(077);
  // A closed reader must show up as EPIPE on the write, so that a poll keeps
  // the message it could not print instead of dying before it can say so.
  ::signal(SIGPIPE, SIG_IGN);
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return kiv::run_kiv(
      args, [](const char* name) { return std::getenv(name); }, kiv::Streams{},
      static_cast<std::int64_t>(::getppid()));
}
