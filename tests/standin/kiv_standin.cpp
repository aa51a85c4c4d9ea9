// A scripted stand-in for the kiv tool. With no scenario it behaves as the
// suite expects of every command it runs; KIV_STANDIN_SCENARIO selects one
// fault at a time, so that the fault table can show each test catching its
// fault. Perches live under $QEL_HOME/kivery/<id>/; a message is a file in
// the perch's inbox; a waiting poll blocks on a FIFO in its perch.
// KIV_STANDIN_HOME_WRITER=<file>, beside any scenario, makes every tool run
// leave a daemon that writes into $HOME after the home was removed, and
// KIV_STANDIN_STEPS=<folder> makes each tool run wait for its step there.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string g_scenario;

std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::string read_file(const fs::path& file);
void write_file(const fs::path& file, std::string_view bytes);
void leave_a_daemon(bool holding_output);
void leave_a_group_child(const std::optional<fs::path>& until_gone);

// With KIV_STANDIN_ONCE_FILE, the fault shows only in the first home where
// it would: the file records that home, and runs from any other home (a
// retry of the test, another test) behave correctly.
// With KIV_STANDIN_COUNT_FILE and KIV_STANDIN_FAIL_START=<k>, the fault
// shows only in the k-th home that runs the tool: the file lists the homes
// in the order they first ran it (under a lock, for tests side by side), so
// that one chosen start of a test fails.
bool is_chosen_start(const std::string& count_file, const std::string& home) {
  const int fd = ::open(count_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0 || ::flock(fd, LOCK_EX) != 0) return false;
  std::vector<std::string> homes;
  std::istringstream lines(read_file(count_file));
  for (std::string line; std::getline(lines, line);) homes.push_back(line);
  auto at = std::find(homes.begin(), homes.end(), home);
  if (at == homes.end()) {
    const std::string line = home + "\n";
    (void)::lseek(fd, 0, SEEK_END);
    (void)!::write(fd, line.data(), line.size());
    homes.push_back(home);
    at = homes.end() - 1;
  }
  ::close(fd);  // releases the lock
  const std::size_t start = static_cast<std::size_t>(at - homes.begin()) + 1;
  return std::to_string(start) == env("KIV_STANDIN_FAIL_START").value_or("");
}

bool fault_shows_in_this_home() {
  static const bool shows = [] {
    if (const std::optional<std::string> count_file = env("KIV_STANDIN_COUNT_FILE")) {
      return is_chosen_start(*count_file, env("HOME").value_or(""));
    }
    const std::optional<std::string> once_file = env("KIV_STANDIN_ONCE_FILE");
    if (!once_file) return true;
    const std::string home = env("HOME").value_or("");
    if (!fs::exists(*once_file)) write_file(*once_file, home);
    return read_file(*once_file) == home;
  }();
  return shows;
}

bool scenario(std::string_view name) { return g_scenario == name && fault_shows_in_this_home(); }

void out(std::string_view text) { std::cout << text << std::flush; }
void err(std::string_view text) { std::cerr << text << std::flush; }

fs::path kivery() { return fs::path(env("QEL_HOME").value_or("/nonexistent")) / "kivery"; }
fs::path perch(const std::string& id) { return kivery() / id; }
bool perch_exists(const std::string& id) { return fs::exists(perch(id) / "ready"); }

std::string read_all(std::istream& in) {
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return read_all(in);
}

void write_file(const fs::path& file, std::string_view bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

[[noreturn]] void die_by_signal() {
  ::kill(::getpid(), SIGKILL);
  std::abort();
}

// Ends by `signo` as a crash does, leaving no core file.
[[noreturn]] void crash_by_signal(int signo) {
  const rlimit no_core{0, 0};
  ::setrlimit(RLIMIT_CORE, &no_core);
  ::signal(signo, SIG_DFL);
  ::raise(signo);
  std::abort();
}

int resolution_error(std::string_view command) {
  std::string text = scenario("resolution_reworded")
                         ? "Cannot work out which perch is yours.\n"
                         : "Could not determine your perch (KIV_SESSION_ID is not set).\n";
  if (command == "deliver") {
    text += scenario("deliver_hint_caps") ? "Hint: use KIV SEND <target> <from>\n"
                                          : "Hint: use kiv send <target> <from>\n";
  }
  if (scenario("resolution_with_usage")) text += "Usage: kiv <command> [args]\n";
  err(text);
  return scenario("resolution_exit_2") ? 2 : 1;
}

// The caller's own perch: an explicit id, else the session's.
std::optional<std::string> own_id(const std::vector<std::string>& args, std::size_t index) {
  if (args.size() > index) return args[index];
  return env("KIV_SESSION_ID");
}

// A read of freed memory, which a memory checker (valgrind) reports; what
// the tool writes and its status stay those of a correct run.
void read_freed_memory() {
  int* const freed = static_cast<int*>(std::malloc(sizeof(int)));
  *freed = 1;
  int* volatile dangling = freed;  // the compiler cannot see the use below
  std::free(freed);
  if (*dangling == 42) err("");
}

// The time of day, "13:05:09.042" (UTC).
std::string clock_text() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm parts{};
  ::gmtime_r(&seconds, &parts);
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", parts.tm_hour, parts.tm_min, parts.tm_sec,
                static_cast<int>(millis));
  return text;
}

int cmd_setup(const std::string& id, bool announce) {
  // A setup that takes longer than a test may (--ensure-time).
  if (scenario("setup_slow")) std::this_thread::sleep_for(std::chrono::seconds(3));
  fs::create_directories(perch(id) / "inbox");
  if (scenario("setup_ready_dir")) {
    fs::create_directories(perch(id) / "ready");
  } else if (!scenario("setup_no_ready")) {
    write_file(perch(id) / "ready", "");
  }
  write_file(
      perch(id) / "info.json",
      R"({"kiv_id":")" + id + R"(","pid":)" + std::to_string(::getpid()) +
          R"(,"mode":"listen","started":"2026-01-01T00:00:00Z","session_id":"s","state":"listener"})");
  // Processes a setup leaves behind: a helper in its own process group, a
  // daemon in a session of its own, a child in a process group of its own,
  // and one that ends 50 ms after the
  // perch is stopped (within the grace a test's end gives).
  if (scenario("setup_leaves_helper_in_group") && ::fork() == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) ::dup2(null, fd);
    for (;;) ::pause();
  }
  if (scenario("setup_leaves_daemon")) leave_a_daemon(false);
  if (scenario("setup_leaves_group_child")) leave_a_group_child(std::nullopt);
  if (scenario("setup_child_ends_after_stop")) leave_a_group_child(perch(id));
  if (announce && !scenario("setup_no_marker")) err("READY:" + id + "\n");
  // Behaviour that no test judges: only a snapshot of the runs sees it.
  if (scenario("setup_extra_stdout")) out("perch " + id + " is ready\n");
  if (scenario("setup_extra_file")) {
    write_file(fs::path(env("HOME").value_or("/nonexistent")) / "setup.log", "set up\n");
  }
  if (scenario("setup_clock")) out("at " + clock_text() + "\n");
  return scenario("setup_exit_1") ? 1 : 0;
}

// Stores a message; a non-deferred one then wakes a waiting poll.
void store_message(const std::string& target, const std::string& from, const std::string& body,
                   bool deferred) {
  static int counter = 0;
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  const std::string stem =
      std::to_string(now) + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  const fs::path inbox = perch(target) / "inbox";
  const fs::path partial = inbox / (stem + ".part");
  write_file(partial, from + "\n" + body);
  fs::rename(partial, inbox / (stem + (deferred ? ".deferred.msg" : ".msg")));

  // A deliver that does not confirm does not wake either: the poll that waits
  // for it keeps running, as a broken tool's would.
  char wake = deferred || scenario("deliver_no_sent") ? 0 : 'W';
  if (deferred && scenario("send_deferred_wakes")) wake = 'W';
  if (deferred &&
      (scenario("poll_prints_deferred_line") || scenario("poll_prints_deferred_partial"))) {
    wake = 'D';
  }
  if (wake == 0) return;
  const int fd = ::open((perch(target) / "wake").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;  // nobody polls: the message waits in the inbox
  (void)!::write(fd, &wake, 1);
  ::close(fd);
}

int cmd_deliver(const std::vector<std::string>& args, bool is_send) {
  const std::string command = is_send ? "send" : "deliver";
  if (args.size() < 2) {
    err("Usage: kiv " + command + " <target> [<from>]\n");
    return 2;
  }
  const std::string& target = args[1];
  bool deferred = false;
  std::vector<std::string> positional;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--deferred") {
      deferred = true;
    } else {
      positional.push_back(args[i]);
    }
  }
  const std::optional<std::string> from = own_id(positional, 1);
  if (!from) return resolution_error(command);
  if (!perch_exists(target)) {
    if (!scenario("deliver_no_perch_silent")) err("NO_PERCH:" + target + "\n");
    return scenario("deliver_no_perch_exit_2") ? 2 : 1;
  }
  store_message(target, *from, read_all(std::cin), deferred);
  if (is_send && deferred && scenario("send_deferred_exit_2")) {
    err("could not store the deferred message\n");
    return 2;
  }
  if (is_send && !deferred && scenario("send_exit_1")) {
    err("could not send\n");
    return 1;
  }
  if (!scenario("deliver_no_sent")) err("SENT:" + target + "\n");
  // Its work done, a deliver that crashes on the way out.
  if (!is_send && scenario("deliver_crashes")) crash_by_signal(SIGSEGV);
  if (!is_send && scenario("deliver_exit_2")) return 2;
  if (!is_send && scenario("deliver_exit_1")) return 1;
  return 0;
}

std::vector<fs::path> inbox_messages(const std::string& id) {
  std::vector<fs::path> messages;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(perch(id) / "inbox", ignored)) {
    if (entry.path().extension() == ".msg") messages.push_back(entry.path());
  }
  std::sort(messages.begin(), messages.end());
  return messages;
}

int cmd_reply(const std::vector<std::string>& args) {
  if (args.size() < 2) {
    err("Usage: kiv reply <to> [<own id>]\n");
    return 2;
  }
  const std::optional<std::string> own = own_id(args, 2);
  if (!own) return resolution_error("reply");
  const std::string body = read_all(std::cin);
  if (scenario("reply_neither")) {
    err("REPLY_SKIPPED\n");
    return 0;
  }
  const std::vector<fs::path> pending = inbox_messages(*own);
  if (pending.empty() || scenario("reply_no_messages")) {
    err("NO_MESSAGES:" + *own + "\n");
    return 0;
  }
  fs::remove(pending.front());
  if (perch_exists(args[1])) store_message(args[1], *own, body, false);
  err("REPLIED:" + args[1] + "\n");
  return 0;
}

int cmd_session_resume() {
  std::string names;
  std::vector<std::string> ids;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(kivery(), ignored)) {
    const std::string id = entry.path().filename().string();
    const bool worker =
        read_file(entry.path() / "info.json").find(R"("state":"working")") != std::string::npos;
    if (!worker || scenario("resume_lists_workers")) ids.push_back(id);
  }
  std::sort(ids.begin(), ids.end());
  for (const std::string& id : ids) names += "RESUME:" + id + "\n";
  if (scenario("resume_lists_nothing")) names.clear();
  if (scenario("resume_ids_on_stderr")) {
    err(names);
  } else {
    out(names);
  }
  if (scenario("resume_flood")) {
    // Much more than a pipe holds, on both streams in turn.
    const std::string block(4096, 'x');
    for (int i = 0; i < 256; ++i) {
      out(block);
      err(block);
    }
  }
  return scenario("resume_exit_1") ? 1 : 0;
}

// What a woken poll prints for each pending message.
void print_messages(const std::string& id) {
  std::string text;
  for (const fs::path& message : inbox_messages(id)) {
    const bool deferred = message.stem().extension() == ".deferred";
    if (deferred && scenario("poll_drops_deferred")) continue;
    if (!deferred && scenario("poll_only_deferred")) continue;
    const std::string content = read_file(message);
    const std::size_t split = content.find('\n');
    const std::string from = content.substr(0, split);
    std::string body = content.substr(split + 1);
    if (!body.empty() && body.back() != '\n') body += '\n';
    if (scenario("poll_marker_only") || scenario("poll_other_sender")) body.clear();
    std::string marker = "__REPLY_TO__:" + from + "\n";
    if (scenario("poll_other_sender")) marker = "__REPLY_TO__:someone_else\n";
    if (scenario("poll_marker_suffix")) marker = "__REPLY_TO__:" + from + "|extra\n";
    if (scenario("poll_body_only")) marker.clear();
    text += body + marker;
    fs::remove(message);
  }
  if (scenario("poll_crlf")) {
    std::string crlf;
    for (const char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    text = crlf;
  }
  if (scenario("poll_invalid_utf8")) text = "\xff\xfe\n" + text;
  out(text);
}

// Starts a process that leaves the tool's process group and session, as a
// daemon does, and lives on after the tool; the tool goes on at once. It
// keeps the tool's standard output and error when `holding_output`, else
// it turns them to /dev/null.
void leave_a_daemon(bool holding_output) {
  if (::fork() != 0) return;
  ::setsid();
  if (!holding_output) {
    const int null = ::open("/dev/null", O_RDWR);
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) ::dup2(null, fd);
  }
  for (;;) ::pause();
}

// A child that leaves the run's process group for one of its own (so the
// reap of the run does not stop it), its outputs turned to /dev/null. With
// `until_gone`, it ends 50 ms after that path is removed; else it lives on.
void leave_a_group_child(const std::optional<fs::path>& until_gone) {
  if (::fork() != 0) return;
  ::setpgid(0, 0);
  const int null = ::open("/dev/null", O_RDWR);
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) ::dup2(null, fd);
  if (until_gone) {
    const int watch = ::inotify_init1(IN_CLOEXEC);
    if (::inotify_add_watch(watch, until_gone->c_str(), IN_DELETE_SELF) >= 0) {
      alignas(inotify_event) char events[4096];
      (void)!::read(watch, events, sizeof events);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::_Exit(0);
  }
  for (;;) ::pause();
}

// With KIV_STANDIN_HOME_WRITER=<file>: a daemon (as above, its outputs
// turned to /dev/null) that waits until $HOME has been removed, makes it
// again with a file in it, appends the home's path to <file> and lives on.
void leave_a_home_writer() {
  const std::optional<std::string> log = env("KIV_STANDIN_HOME_WRITER");
  const std::optional<std::string> home = env("HOME");
  if (!log || log->empty() || !home || home->empty() || ::fork() != 0) return;
  ::setsid();
  const int null = ::open("/dev/null", O_RDWR);
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) ::dup2(null, fd);
  const int watch = ::inotify_init1(IN_CLOEXEC);
  if (::inotify_add_watch(watch, home->c_str(), IN_DELETE_SELF) >= 0) {
    pollfd removed{watch, POLLIN, 0};
    ::poll(&removed, 1, 120'000);  // a bound, should nothing remove it
  }
  std::error_code error;
  if (!fs::exists(*home, error) && !error) {
    fs::create_directories(fs::path(*home) / ".qel" / "late", error);
    write_file(fs::path(*home) / ".qel" / "late" / "written", "late\n");
    const std::string line = *home + "\n";
    const int appended = ::open(log->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    (void)!::write(appended, line.data(), line.size());
  }
  for (;;) ::pause();
}

// With KIV_STANDIN_STEPS=<folder>, so that a test can drive the tries of
// several tests in an order of its choice: the n-th run of a command claims
// the file <command>.<n> there, waits until <command>.<n>.go appears (made
// by a rename), and then goes on as usual when it holds "pass", fails with
// status 9 ("fail") or hangs ("hang").
void take_step(const std::string& command) {
  const std::optional<std::string> folder = env("KIV_STANDIN_STEPS");
  if (!folder || folder->empty()) return;
  fs::path claim;
  for (int n = 1;; ++n) {
    claim = fs::path(*folder) / (command + "." + std::to_string(n));
    const int fd = ::open(claim.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      break;
    }
    if (errno != EEXIST) std::exit(70);
  }
  const fs::path go = claim.string() + ".go";
  const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  ::inotify_add_watch(watch, folder->c_str(), IN_MOVED_TO | IN_CREATE);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!fs::exists(go)) {
    if (std::chrono::steady_clock::now() >= give_up) std::exit(71);
    pollfd changed{watch, POLLIN, 0};
    ::poll(&changed, 1, 1000);
    char events[4096];
    while (::read(watch, events, sizeof events) > 0) {
    }
  }
  const std::string step = read_file(go);
  if (step == "fail") {
    err("step: fail\n");
    std::exit(9);
  }
  if (step == "hang") {
    for (;;) ::pause();
  }
}

int cmd_poll(const std::vector<std::string>& args) {
  if (args.size() < 2) {
    err("Usage: kiv poll <id> [--setup] [--once]\n");
    return 2;
  }
  const std::string& id = args[1];
  if (scenario("poll_fails_at_once")) {
    err("poll: cannot open config: boom\n");
    return 3;
  }
  const bool setup = std::find(args.begin(), args.end(), "--setup") != args.end();
  if (setup) cmd_setup(id, false);
  if (!perch_exists(id)) {
    err("NO_PERCH:" + id + "\n");
    return 1;
  }
  if (scenario("poll_never_ends")) {
    for (;;) ::pause();
  }
  if (scenario("poll_daemon_holds_output")) leave_a_daemon(true);
  // The FIFO is opened before the inbox is looked at, so a message stored in
  // between is either seen now or announced by its wake byte.
  const fs::path wake_path = perch(id) / "wake";
  ::mkfifo(wake_path.c_str(), 0600);
  const int wake = ::open(wake_path.c_str(), O_RDWR | O_CLOEXEC);
  if (!inbox_messages(id).empty()) {
    print_messages(id);
    return 0;
  }
  if (scenario("poll_exits_early")) {
    pollfd pfd{wake, POLLIN, 0};
    ::poll(&pfd, 1, 1000);
    return 3;
  }
  for (;;) {
    char byte = 0;
    const ssize_t n = ::read(wake, &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 1;
    if (byte == 'D') {
      out(scenario("poll_prints_deferred_line") ? "DEFERRED_NOTICE\n" : "DEFERRED_NOTICE");
      continue;
    }
    if (scenario("poll_never_wakes")) continue;
    if (scenario("poll_late_wake")) std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    if (scenario("poll_stderr_flood")) {
      const std::string block(4096, 'e');
      for (int i = 0; i < 256; ++i) err(block);
    }
    print_messages(id);
    if (scenario("poll_killed_on_wake")) die_by_signal();
    return scenario("poll_exit_1_on_wake") ? 1 : 0;
  }
}

int cmd_live(const std::vector<std::string>& args) {
  const std::string sub = args.size() > 1 ? args[1] : "";
  if (sub == "commune") {
    if (scenario("commune_lower_usage")) err("usage: kiv live commune <id> <message>\n");
    if (scenario("commune_upper_usage")) err("Usage: kiv live commune <id> <message>\n");
    const std::string body = read_all(std::cin);
    if (args.size() > 2 && perch_exists(args[2])) {
      err("COMMUNED:" + args[2] + "\n");
      return 0;
    }
    const std::optional<std::string> own = env("KIV_SESSION_ID");
    if (!own) return resolution_error("commune");
    err("COMMUNED:" + *own + "\n");
    return 0;
  }
  if (sub == "psyche-download") {
    const std::optional<std::string> own = own_id(args, 2);
    if (!own) return resolution_error("psyche-download");
    err("DOWNLOADED:" + *own + "\n");
    return 0;
  }
  if (sub == "signoff") {
    // A leading "true" is the flag's value, not a perch id.
    std::vector<std::string> rest(args.begin() + 2, args.end());
    if (!rest.empty() && rest.front() == "true" && !scenario("signoff_true_as_id")) {
      rest.erase(rest.begin());
    }
    const std::optional<std::string> own =
        rest.empty() ? env("KIV_SESSION_ID") : std::optional<std::string>(rest.front());
    if (!own) return resolution_error("signoff");
    if (!perch_exists(*own)) {
      err("NO_PERCH:" + *own + "\n");
      return 1;
    }
    err("SIGNED_OFF:" + *own + "\n");
    return 0;
  }
  err("Usage: kiv live <commune|psyche-download|signoff>\n");
  return 2;
}

// Faults of a whole run, whatever the command: the first tool run of any
// test meets them.
void run_faults() {
  if (scenario("hang")) {
    out("partial output\n");
    err("working\n");
    for (;;) ::pause();
  }
  if (scenario("flood_stdout") || scenario("flood_stderr")) {
    const int fd = scenario("flood_stdout") ? STDOUT_FILENO : STDERR_FILENO;
    std::string block;
    for (int i = 0; i < 8192; ++i) block += "flooded\n";
    for (;;) {
      if (::write(fd, block.data(), block.size()) < 0 && errno != EINTR) std::exit(1);
    }
  }
  if (scenario("close_outputs_and_hang")) {
    out("partial output\n");
    ::close(STDOUT_FILENO);
    ::close(STDERR_FILENO);
    for (;;) ::pause();
  }
  if (scenario("background_holds_output") && ::fork() == 0) {
    for (;;) ::pause();  // holds the inherited standard output and error
  }
  if (scenario("daemon_leaves_group")) leave_a_daemon(false);
}

int run(const std::vector<std::string>& args) {
  leave_a_home_writer();
  const std::string command = args.empty() ? "" : args[0];
  take_step(command);
  run_faults();
  if (command == "list") {
    if (scenario("list_killed")) die_by_signal();
    if (scenario("list_stdout_byte")) out("x");
    if (scenario("list_invalid_utf8")) {
      err("No kiv\xff\xfes.\n");
    } else if (scenario("list_no_marker")) {
      err("Nothing here.\n");
    } else {
      err("note: extra text\nNo kivs.\n");
    }
    return scenario("list_exit_2") ? 2 : 0;
  }
  if (command == "setup" && args.size() == 2) return cmd_setup(args[1], true);
  if (command == "stop" && args.size() == 2) {
    if (args[1] != "--all") {
      std::error_code ignored;
      fs::remove_all(perch(args[1]), ignored);
    }
    if (scenario("stop_use_after_free")) read_freed_memory();
    if (!scenario("stop_no_marker"))
      err("STOPPED:" + (args[1] == "--all" ? "all" : args[1]) + "\n");
    return scenario("stop_exit_3") ? 3 : 0;
  }
  if (command == "cleanup-session") return scenario("cleanup_exit_1") ? 1 : 0;
  if (command == "session-resume") return cmd_session_resume();
  if (command == "deliver") return cmd_deliver(args, false);
  if (command == "send") return cmd_deliver(args, true);
  if (command == "reply") return cmd_reply(args);
  if (command == "poll") return cmd_poll(args);
  if (command == "reboot") {
    const std::optional<std::string> own = own_id(args, 1);
    if (!own) return resolution_error("reboot");
    err("REBOOTED:" + *own + "\n");
    return 0;
  }
  if (command == "live") return cmd_live(args);
  err("Usage: kiv <command> [args]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  g_scenario = env("KIV_STANDIN_SCENARIO").value_or("");
  return run(std::vector<std::string>(argv + 1, argv + argc));
}
