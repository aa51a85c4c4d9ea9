// Nothing outside the run is touched: every variable that names a file or a
// folder for the suite (the report files, Bazel's premature-exit and shard
// status files, the folders for kept homes and for the homes themselves),
// and --logfile, given a character device of its own or a link to one,
// leaves that device (and the link) exactly as it was, whether the run
// passes or fails and keeps a failed test's home.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "tests/e2e/run_checks.hpp"
#include "tests/e2e/standin_run.hpp"

namespace {

namespace fs = std::filesystem;
using e2e::Scratch;

struct DeviceNodeId {
  ino_t inode = 0;
  dev_t device = 0;
};

DeviceNodeId device_node_of(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return {};
  return {st.st_ino, st.st_dev};
}

// What is at `path` now, in words, for a message.
std::string found_at_path(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0)
    return std::string("nothing (") + std::generic_category().message(errno) + ")";
  if (S_ISCHR(st.st_mode)) {
    return "a character device " + std::to_string(major(st.st_rdev)) + "," +
           std::to_string(minor(st.st_rdev));
  }
  if (S_ISLNK(st.st_mode)) return "a link to " + fs::read_symlink(path).string();
  if (S_ISREG(st.st_mode)) return "a regular file of " + std::to_string(st.st_size) + " bytes";
  return "something else (mode " + std::to_string(st.st_mode) + ")";
}

// A character device with the numbers of /dev/null (writes to it vanish),
// made with mknod in `folder`. False where mknod is not permitted.
bool make_null_device(const fs::path& path) {
  // Its mode set apart from the umask: the run must leave it as made.
  return ::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0 &&
         ::chmod(path.c_str(), 0666) == 0;
}

struct DevicesCase {
  const char* name;
  // The variables that name a path; "--logfile" is the option.
  std::vector<std::string> variables;
  std::string scenario;  // of the stand-in tool; "" for a correct tool
  int status;
};

TEST(ForeignPathsE2e, DevicesAndLinksNamedForTheRunStayAsTheyWere) {
  const std::vector<DevicesCase> cases = {
      // native_setup fails, so the run tries to keep its home.
      {"the runner's own files and kept homes",
       {"KIVTEST_JUNIT_FILE", "KIVTEST_JSON_FILE", "KIVTEST_KEEP_HOMES", "TEST_PREMATURE_EXIT_FILE",
        "TEST_SHARD_STATUS_FILE", "--logfile"},
       "setup_no_marker",
       101},
      {"Bazel's report and outputs folder",
       {"XML_OUTPUT_FILE", "TEST_UNDECLARED_OUTPUTS_DIR"},
       "setup_no_marker",
       101},
      {"a passing run",
       {"KIVTEST_JUNIT_FILE", "XML_OUTPUT_FILE", "TEST_PREMATURE_EXIT_FILE"},
       "",
       0},
      // No home can be made in a device: every test fails.
      {"the folder for homes", {"TEST_TMPDIR"}, "", 101},
  };
  for (const bool through_links : {false, true}) {
    for (const DevicesCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (through_links ? ", through links" : ""));
      const Scratch scratch;
      const fs::path devices = scratch.reports();
      std::map<std::string, std::string> vars = {{"TMPDIR", scratch.homes().string()},
                                                 {"KIVTEST_UNSTABLE", "1"},
                                                 {"KIV_STANDIN_SCENARIO", c.scenario}};
      std::vector<std::string> args = {"--exact", "native_setup", "native_session_resume_empty",
                                       "--test-threads", "2"};
      std::map<fs::path, DeviceNodeId> made;
      for (const std::string& variable : c.variables) {
        const fs::path device = devices / (variable + ".device");
        if (!make_null_device(device)) {
          GTEST_SKIP() << "mknod is not permitted here (" << std::generic_category().message(errno)
                       << "): no device to name";
        }
        made[device] = device_node_of(device);
        fs::path named = device;
        if (through_links) {
          named = devices / (variable + ".link");
          fs::create_symlink(device, named);
          made[named] = device_node_of(named);
        }
        if (variable == "--logfile") {
          args.insert(args.end(), {"--logfile", named.string()});
        } else {
          vars[variable] = named.string();
        }
      }
      const std::string tag = e2e::unique_tag();
      vars.emplace("KIV_STANDIN_TAG", tag);
      e2e::StandinRun run(args, e2e::clean_environment(vars));
      const process::ExitInfo exit = run.finish();
      EXPECT_EQ(exit.code(), c.status) << run.out() << run.err();

      for (const auto& [path, before] : made) {
        SCOPED_TRACE(path.string());
        struct stat st {};
        ASSERT_EQ(::lstat(path.c_str(), &st), 0)
            << "gone: " << std::generic_category().message(errno);
        const DeviceNodeId now = device_node_of(path);
        EXPECT_EQ(now.inode, before.inode) << "replaced by " << found_at_path(path);
        EXPECT_EQ(now.device, before.device);
        if (path.extension() == ".link") {
          EXPECT_TRUE(S_ISLNK(st.st_mode)) << found_at_path(path);
          EXPECT_EQ(fs::read_symlink(path), devices / (path.stem().string() + ".device"));
        } else {
          EXPECT_TRUE(S_ISCHR(st.st_mode)) << found_at_path(path);
          EXPECT_EQ(st.st_rdev, makedev(1, 3)) << found_at_path(path);
          EXPECT_EQ(st.st_mode & 07777, 0666u) << found_at_path(path);
        }
      }
      // Nothing beside them either: no temporary report file.
      EXPECT_EQ(e2e::entries_of(devices).size(), made.size())
          << testing::PrintToString(e2e::entries_of(devices));
      e2e::expect_nothing_left(scratch, tag);
    }
  }
}

}  // namespace
