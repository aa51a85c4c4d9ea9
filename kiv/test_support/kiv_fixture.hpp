// Fixture for tests that run the built kiv binary in a private temporary
// home with an explicit environment.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kiv/test_support/built_kiv_child.hpp"
#include "kiv/test_support/temp_dir.hpp"

namespace kiv::testing {

// The longest any child of these tests may run: a hung kiv fails its test
// instead of hanging the suite.
inline constexpr std::chrono::seconds kGuard{120};

inline bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class KivTest : public ::testing::Test {
 protected:
  std::string home() const { return root_.path() + "/home"; }
  std::string qel() const { return home() + "/.qel"; }
  std::string perch(const std::string& id) const { return qel() + "/kivery/" + id; }
  std::string inbox(const std::string& id) const { return perch(id) + "/inbox"; }

  void SetUp() override { ASSERT_EQ(::mkdir(home().c_str(), 0700), 0); }

  std::vector<std::string> env(const std::optional<std::string>& session) const {
    std::vector<std::string> vars = {"HOME=" + home(), "USERPROFILE=" + home(), "QEL_HOME=" + qel(),
                                     "PATH=/usr/bin:/bin"};
    if (session) vars.push_back("KIV_SESSION_ID=" + *session);
    return vars;
  }

  static std::vector<std::string> argv(std::vector<std::string> args) {
    args.insert(args.begin(), KIV_BINARY);
    return args;
  }

  RunResult kiv(std::vector<std::string> args, std::string_view input = {},
                const std::optional<std::string>& session = std::nullopt) const {
    return run_built_kiv(argv(std::move(args)), env(session), input);
  }

  std::unique_ptr<BuiltKivChild> start(
      std::vector<std::string> args,
      const std::optional<std::string>& session = std::nullopt) const {
    return std::make_unique<BuiltKivChild>(argv(std::move(args)), env(session));
  }

  // Message files waiting in a perch's inbox (dot-prefixed temporaries excluded).
  std::vector<std::string> waiting(const std::string& id) const {
    std::vector<std::string> names;
    for (auto& name : list_dir(inbox(id))) {
      if (name.front() != '.') names.push_back(name);
    }
    return names;
  }

  void write_fake_perch(const std::string& id, const std::string& record) const {
    ASSERT_EQ(::mkdir(qel().c_str(), 0700) == 0 || errno == EEXIST, true);
    ASSERT_EQ(::mkdir((qel() + "/kivery").c_str(), 0700) == 0 || errno == EEXIST, true);
    ASSERT_EQ(::mkdir(perch(id).c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(inbox(id).c_str(), 0700), 0);
    write_file(perch(id) + "/ready", "");
    write_file(perch(id) + "/info.json", record);
  }

  TempDir root_;
};

}  // namespace kiv::testing
