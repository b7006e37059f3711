// Every program answers --help and --version in the usual form: the help on
// standard output, beginning with its usage; the version's first line
// "PROGRAM (orven) VERSION" ("orven VERSION" for orven itself).
#include <string>
#include <vector>

#include "tests/support.h"

namespace orven::test {
namespace {

struct ProgramCase {
  const char* name;
  const char* program;
  const char* version_line;
};

class Programs : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(Programs, AnswerHelpAndVersion) {
  const ProgramCase& c = GetParam();
  for (const char* option : {"--version"}) {
    RunResult r = run_program(bin_path(c.program), {option}, ORVEN_TEST_TMP);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), std::string(c.version_line) + " " ORVEN_PROJECT_VERSION "\n");
    EXPECT_NE(r.out.find("\nCopyright (c) 2026 the orven developers\nLicense MIT"), std::string::npos) << r.out;
  }
  for (const char* option : {"--help", "-h"}) {
    RunResult r = run_program(bin_path(c.program), {option}, ORVEN_TEST_TMP);
    EXPECT_EQ(r.exit_status, 0) << option;
    EXPECT_EQ(r.err, "") << option;
    EXPECT_EQ(r.out.rfind(std::string("usage: ") + c.program + " ", 0), 0u) << option << ": " << r.out;
    EXPECT_NE(r.out.find("--version"), std::string::npos) << option;
  }
}

INSTANTIATE_TEST_SUITE_P(Each, Programs,
                         ::testing::Values(ProgramCase{"orven", "orven", "orven"},
                                           ProgramCase{"orven_chat", "orven-chat", "orven-chat (orven)"},
                                           ProgramCase{"cfgconvert", "cfgconvert", "cfgconvert (orven)"}),
                         case_name<ProgramCase>);

}  // namespace
}  // namespace orven::test
