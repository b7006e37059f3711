/*
 * Gives tests a folder of their own, simple file access and a way to run built programs as child
 * processes. SetUp makes the emptied folder the working folder, so relative paths land there until
 * TearDown restores the old one. run_program passes input and output through temporary files and
 * reads them back once the child has ended. The working folder and the descriptor limit belong to
 * the whole process, so each change is paired with its restore.
 */
#include "tests/support.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace orven::test {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void write_file(const std::string& path, const std::string& content) {
  fs::path p(path);
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

bool path_exists(const std::string& path) { return fs::exists(path); }

void copy_bot(const std::string& from, const std::string& to, const std::vector<std::string>& leftovers) {
  fs::copy(from, to, fs::copy_options::recursive);
  for (const char* compiled : {"data/patterns.txt", "data/templates.txt"}) fs::remove(fs::path(to) / compiled);
  for (const std::string& leftover : leftovers) fs::remove(fs::path(to) / leftover);
}

std::string bin_path(const std::string& name) { return std::string(ORVEN_BIN_DIR) + "/" + name; }

RunResult run_program(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                      const std::string* input, unsigned timeout_seconds) {
  RunResult result;
  // The process id keeps test processes that run side by side apart; calls within one process
  // reuse the names in turn.
  std::string out_path = fs::temp_directory_path() / ("orven-out-" + std::to_string(getpid()));
  std::string err_path = out_path + ".err";
  std::string in_path = out_path + ".in";
  if (input) write_file(in_path, *input);
  pid_t pid = fork();
  if (pid == 0) {
    // Runs before execv, so a relative `program` is looked up from `cwd`. The child leaves through
    // _exit to avoid running the parent's exit handlers.
    if (chdir(cwd.c_str()) != 0) _exit(127);
    int in_fd = open(input ? in_path.c_str() : "/dev/null", O_RDONLY);
    int out_fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err_fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in_fd, 0);
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    // The program gets descriptors 0, 1 and 2 alone, as from a shell.
    for (int fd : {in_fd, out_fd, err_fd})
      if (fd > 2) close(fd);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (timeout_seconds > 0) alarm(timeout_seconds);  // kept across execv
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A program ended by a signal, such as the alarm, leaves the initial -1.
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  result.out = read_file(out_path);
  result.err = read_file(err_path);
  std::remove(out_path.c_str());
  std::remove(err_path.c_str());
  std::remove(in_path.c_str());
  return result;
}

NoDescriptorLeft::NoDescriptorLeft() {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  saved_soft_limit_ = limit.rlim_cur;
  // open returns the lowest free number. If that is 5, a limit of 5 allows only 0 to 4, all in
  // use.
  int lowest_free = open("/dev/null", O_RDONLY | O_CLOEXEC);
  close(lowest_free);
  limit.rlim_cur = static_cast<rlim_t>(lowest_free);
  EXPECT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
}

NoDescriptorLeft::~NoDescriptorLeft() {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = static_cast<rlim_t>(saved_soft_limit_);
  setrlimit(RLIMIT_NOFILE, &limit);
}

void ScratchDir::SetUp() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  // Parameterised names contain slashes, which would create nested folders.
  for (char& c : name)
    if (c == '/') c = '_';
  dir = std::string(ORVEN_TEST_TMP) + "/" + name + "." + std::to_string(getpid());
  fs::remove_all(dir);
  fs::create_directories(dir);
  previous_cwd_ = fs::current_path();
  fs::current_path(dir);
}

void ScratchDir::TearDown() {
  fs::current_path(previous_cwd_);
  // A failed test keeps its folder for inspection.
  if (!HasFailure()) fs::remove_all(dir);
}

}  // namespace orven::test
