// A host may leave at any moment without tearing the engine down: child hosts
// that start the engine and a view, start tile loads and then return from main or
// call exit() while the workers run end cleanly, under the sanitizers too (no
// use of an object the exit handlers destroyed, no report at exit). So do a host
// that destroys everything first and the C API fuzz target's own exit.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace qel {
namespace {

// Far more than a child needs, ThreadSanitizer included.
constexpr int kHostLimitSeconds = 60;

// A scratch folder for the whole program, with the sample map in it.
class HostExitTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/qel_exit_XXXXXX";
    const char* made = mkdtemp(pattern);
    ASSERT_NE(made, nullptr);
    scratch_ = made;
    const std::string command = std::string(QEL_SAMPLE_MAP_TOOL) + " " + scratch_ + "/map > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  static void TearDownTestSuite() {
    if (!scratch_.empty()) std::filesystem::remove_all(scratch_);
  }

  // Runs each argument list of qel-exit-host, four at a time, each with its
  // standard error in a file and TMPDIR in the scratch folder. Returns one
  // line per child that did not exit with 0 or wrote a sanitizer report, the
  // first of them with its report.
  static std::vector<std::string> runHosts(const std::vector<std::vector<std::string>>& runs) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      if (std::string(*e).rfind("TMPDIR=", 0) != 0) env.emplace_back(*e);
    }
    env.push_back("TMPDIR=" + scratch_);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    std::vector<std::string> failures;
    struct Running {
      pid_t pid;
      size_t index;
      std::chrono::steady_clock::time_point deadline;
    };
    std::vector<Running> running;
    // A child that has not ended by its deadline is stopped and counts as hung
    // (a sanitizer report at exit can stall in the exit handlers).
    auto reapOne = [&] {
      while (true) {
        for (auto it = running.begin(); it != running.end(); ++it) {
          int status = 0;
          bool hung = false;
          pid_t done = waitpid(it->pid, &status, WNOHANG);
          if (done == 0 && std::chrono::steady_clock::now() > it->deadline) {
            kill(it->pid, SIGKILL);
            done = waitpid(it->pid, &status, 0);
            hung = true;
          }
          if (done != it->pid) continue;
          const std::string log = logPath(it->index);
          std::ifstream in(log);
          std::stringstream text;
          text << in.rdbuf();
          const std::string report = text.str();
          const bool clean = !hung && WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
                             report.find("Sanitizer") == std::string::npos &&
                             report.find("runtime error") == std::string::npos;
          if (!clean) {
            std::string line = runs[it->index][0] + " run " + std::to_string(it->index) +
                               (hung ? ": hung" : ": status " + std::to_string(status));
            if (failures.empty()) line += "\n" + report.substr(0, 6000);
            failures.push_back(line);
          }
          unlink(log.c_str());
          running.erase(it);
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    };
    for (size_t i = 0; i < runs.size(); ++i) {
      if (running.size() == 4) reapOne();
      std::vector<std::string> args = runs[i];
      args.insert(args.begin(), QEL_EXIT_HOST);
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      posix_spawn_file_actions_addopen(&actions, 2, logPath(i).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
      pid_t pid = -1;
      const int error = posix_spawn(&pid, QEL_EXIT_HOST, &actions, nullptr, argv.data(), envp.data());
      posix_spawn_file_actions_destroy(&actions);
      if (error != 0) {
        failures.push_back("spawn failed: " + std::to_string(error));
        continue;
      }
      running.push_back({pid, i, std::chrono::steady_clock::now() + std::chrono::seconds(kHostLimitSeconds)});
    }
    while (!running.empty()) reapOne();
    return failures;
  }

  static std::string logPath(size_t index) { return scratch_ + "/host-" + std::to_string(index) + ".log"; }
  static std::string mapPath() { return scratch_ + "/map"; }

  static std::string scratch_;
};

std::string HostExitTest::scratch_;

std::string summary(const std::vector<std::string>& failures, size_t runs) {
  std::string out = std::to_string(failures.size()) + " of " + std::to_string(runs) + " hosts did not end cleanly";
  for (const std::string& f : failures) out += "\n" + f;
  return out;
}

// Leaving through return from main and through exit(), at once or a few
// milliseconds into the tile loads.
TEST_F(HostExitTest, LeavingWithTheEngineRunningEndsCleanly) {
  for (const char* mode : {"return", "exit"}) {
    std::vector<std::vector<std::string>> runs;
    for (int trial = 0; trial < 40; ++trial) runs.push_back({mode, mapPath(), std::to_string(trial % 4)});
    const std::vector<std::string> failures = runHosts(runs);
    EXPECT_TRUE(failures.empty()) << mode << ": " << summary(failures, runs.size());
  }
}

// The view and the engine destroyed before the return: nothing left for the
// leak check to report.
TEST_F(HostExitTest, DestroyingFirstLeavesNoLeak) {
  std::vector<std::vector<std::string>> runs;
  for (int trial = 0; trial < 8; ++trial) runs.push_back({"destroy", mapPath(), std::to_string(trial * 10)});
  const std::vector<std::string> failures = runHosts(runs);
  EXPECT_TRUE(failures.empty()) << summary(failures, runs.size());
}

// What the C API fuzz target does on its seeds, and its exit once they are done.
TEST_F(HostExitTest, CApiFuzzTargetExitsCleanly) {
  std::vector<std::string> seeds;
  if (DIR* dir = opendir(QEL_C_API_SEEDS)) {
    while (const dirent* entry = readdir(dir)) {
      if (entry->d_name[0] != '.') seeds.push_back(std::string(QEL_C_API_SEEDS) + "/" + entry->d_name);
    }
    closedir(dir);
  }
  ASSERT_FALSE(seeds.empty());
  std::sort(seeds.begin(), seeds.end());
  std::vector<std::vector<std::string>> runs;
  for (int trial = 0; trial < 4; ++trial) {
    std::vector<std::string> args{"fuzz"};
    // Later trials stop after fewer inputs, so the exit meets different work.
    args.insert(args.end(), seeds.begin(), seeds.end() - std::min<size_t>(trial * 2, seeds.size() - 1));
    runs.push_back(args);
  }
  const std::vector<std::string> failures = runHosts(runs);
  EXPECT_TRUE(failures.empty()) << summary(failures, runs.size());
}

}  // namespace
}  // namespace qel
