// Test support: a scratch folder per test, whole-file reads and writes, bot
// folders copied fresh, and running the built programs with captured output.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orven::test {

// Names a parameterised case after its `name`.
template <typename Case>
std::string case_name(const ::testing::TestParamInfo<Case>& info) {
  return info.param.name;
}

// Reads a whole file; "" when it does not exist.
std::string read_file(const std::string& path);
// Writes a whole file, creating its folders.
void write_file(const std::string& path, const std::string& content);
bool path_exists(const std::string& path);
// Copies the bot folder `from` to `to` without its compiled files, so that the
// copy compiles its own knowledge base, and without the `leftovers` (paths
// inside the bot folder, such as a conversation) that a local run of the bot
// may have left in `from`.
void copy_bot(const std::string& from, const std::string& to, const std::vector<std::string>& leftovers = {});

struct RunResult {
  int exit_status = -1;  // the exit status, or -1 when the program did not exit normally
  std::string out;
  std::string err;
};

// Runs `program` (a path) with `args` in folder `cwd`, feeding `input` to its
// standard input (or /dev/null when `input` is null). With `timeout_seconds`,
// a program still running then is killed (exit_status -1).
RunResult run_program(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                      const std::string* input = nullptr, unsigned timeout_seconds = 0);

// Path of a built program in the build's bin folder.
std::string bin_path(const std::string& name);

// While it lives, the process can open no further file descriptor (open
// fails with EMFILE): the soft limit on descriptors is lowered to the lowest
// free one, and put back afterwards.
class NoDescriptorLeft {
 public:
  NoDescriptorLeft();
  ~NoDescriptorLeft();
  NoDescriptorLeft(const NoDescriptorLeft&) = delete;
  NoDescriptorLeft& operator=(const NoDescriptorLeft&) = delete;

 private:
  unsigned long long saved_soft_limit_ = 0;
};

// A fixture that gives each test an empty folder of its own and makes it the
// working folder for the test's duration.
class ScratchDir : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::string dir;  // absolute path of the scratch folder

 private:
  std::string previous_cwd_;
};

}  // namespace orven::test
