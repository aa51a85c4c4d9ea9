// Stands in for a test executable in the discovery project: runs the table
// built by the main build (TABLE_PATH) with the same arguments. With
// SLOW_LISTING, a listing first waits longer than the project's discovery
// timeout.

#include <unistd.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
#ifdef SLOW_LISTING
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--list") == 0) sleep(5);
  }
#else
  (void)argc;
#endif
  char path[] = TABLE_PATH;
  argv[0] = path;
  execv(path, argv);
  std::perror("table_trampoline: execv " TABLE_PATH);
  return 127;
}
