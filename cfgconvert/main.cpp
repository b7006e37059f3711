// cfgconvert: the profile converter (cfgconvert/convert.h), with the usual
// --help and --version.
#include <cstdio>
#include <string_view>

#include "cfgconvert/convert.h"
#include "version_text.h"

// Answers a lone help or version option itself with status 0, and hands every other command line
// to cfgconvert::run, whose result becomes the exit status.
int main(int argc, char** argv) {
  // An option counts only as the sole argument: for "--help out.cfg" argc is 3, so argv[1] is not
  // examined here and run() takes "--help" as the input path.
  const std::string_view first = argc == 2 ? argv[1] : "";
  if (first == "--help" || first == "-h") {
    std::fputs(
        "usage: cfgconvert [PROFILE [OUTPUT]]\n"
        "\n"
        "Turns a bot profile (23 values on alternate lines: name, model, colours,\n"
        "five traits, fourteen weapon preferences) into the bot's .cfg file.\n"
        "Without PROFILE it asks for the profile's name; without OUTPUT the\n"
        "profile's extension is replaced by .cfg (or .cfg is appended when it has\n"
        "none). It never writes over its own input.\n"
        "\n"
        "  -h, --help     show this help and exit\n"
        "  --version      show the version and exit\n"
        "\n"
        "Exit status: 0 after a complete conversion, 1 otherwise.\n",
        stdout);
    return 0;
  }
  if (first == "--version") {
    // Both macros must expand to string literals, because adjacent literals are joined at compile
    // time into one text.
    std::fputs("cfgconvert (orven) " ORVEN_VERSION ORVEN_VERSION_NOTICE, stdout);
    return 0;
  }
  return cfgconvert::run(argc, argv, stdin, stdout, stderr);
}
