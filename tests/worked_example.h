// The worked example of a compile (two categories, one of them with a
// that-condition) with the compiled files it gives, and the console texts a
// compile prints around its "Adding" lines: what the compile's own tests, the
// compile tool's and the engine's compile on start all expect.
#pragma once

namespace orven::test {

constexpr const char* kWorkedExample =
    "<orven>\n"
    "<category>\n"
    "<pattern>HELLO</pattern>\n"
    "<template>Hi there!</template>\n"
    "</category>\n"
    "<category>\n"
    "<pattern>YES</pattern>\n"
    "<that>DO YOU LIKE IT</that>\n"
    "<template><sr/></template>\n"
    "</category>\n"
    "</orven>\n";
constexpr const char* kWorkedExamplePatterns = "HELLO<tpos=0>\nYES<that>DO YOU LIKE IT</that><tpos=21>\n";
constexpr const char* kWorkedExampleTemplates =
    "Hi there!</template>\n<srai><star/></srai></template>\n<end of file>\n";

// Before the first "Adding" line.
constexpr const char* kLoading = "Loading original ORVEN DRUX files:\n\n";
// After the last one, when the compile succeeds.
constexpr const char* kSorting = "\nSorting Patterns: ABCDEFGHIJKLMNOPQRSTUVWXYZ";
// The compile tool's last words after kSorting.
constexpr const char* kCompleted = "\n\nCompile completed successfully.\n\n";

}  // namespace orven::test
