// The installed package: `cmake --install` of this build into a prefix that is
// then moved elsewhere, the layout found there, the installed compile tool on
// a tiny bot, and two C hosts built against the installed files, one with
// find_package(orven) and one with pkg-config, each answering on that bot.
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "tests/bot_settings.h"
#include "tests/support.h"
#include "tests/worked_example.h"

namespace orven {
namespace {

namespace fs = std::filesystem;
using test::path_exists;
using test::read_file;
using test::run_program;
using test::RunResult;
using test::write_file;

// The build folder holds the programs' bin/ folder.
std::string build_dir() { return fs::path(ORVEN_BIN_DIR).parent_path().string(); }

// A program's run, for failure messages.
std::string shown(const RunResult& r) {
  return "exit " + std::to_string(r.exit_status) + "\n--- out:\n" + r.out + "\n--- err:\n" + r.err;
}

RunResult shell(const std::string& command, const std::string& cwd) {
  return run_program("/bin/sh", {"-c", command}, cwd);
}

class Install : public test::ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    prefix = dir + "/moved-prefix";
    bot = dir + "/bot";
    // The bot: one category, its source inside the bot folder.
    write_file(
        bot + "/kavrel/data/orven.ini",
        test::bot_settings(
            "kavrel", {{"datafile", "kavrel/data/default.txt"}, {"gossipfile", "kavrel/data/gossip.txt"}}, "drux.txt"));
    write_file(bot + "/kavrel/data/drux.txt", "kavrel/kb/hello.orv\n");
    write_file(bot + "/kavrel/kb/hello.orv",
               "<orven>\n<category>\n<pattern>HELLO</pattern>\n<template>Hi there!</template>\n</category>\n"
               "</orven>\n");
  }

  // Installs into a staging folder and moves it: both package files must
  // find the installed files relative to themselves.
  void install() {
    const std::string staging = dir + "/staging";
    RunResult r = run_program(ORVEN_CMAKE_COMMAND, {"--install", build_dir(), "--prefix", staging}, dir);
    ASSERT_EQ(r.exit_status, 0) << shown(r);
    fs::rename(staging, prefix);
  }

  // Compiles the bot with the installed compile tool, run inside the bot folder.
  void compile_bot() {
    RunResult r = run_program(prefix + "/bin/orven", {}, bot + "/kavrel");
    ASSERT_EQ(r.exit_status, 0) << shown(r);
    EXPECT_EQ(r.out,
              std::string(test::kLoading) + "Adding kb/hello.orv...Added.\n" + test::kSorting + test::kCompleted);
    EXPECT_EQ(read_file(bot + "/kavrel/data/patterns.txt"), "HELLO<tpos=0>\n");
    EXPECT_EQ(read_file(bot + "/kavrel/data/templates.txt"), "Hi there!</template>\n<end of file>\n");
  }

  // Builds the C host against the package at `prefix` with the flags that
  // pkg-config gives (only that package is visible to it), runs it on the bot
  // and checks its reply.
  void expect_pkg_config_host_replies() {
    const std::string command = std::string(ORVEN_C_COMPILER) + " -std=c99 -Wall -Wextra -pedantic -Werror " +
                                ORVEN_HOST_FLAGS + " '" + ORVEN_SOURCE_DIR + "/tests/install_host/host.c' -o host $(" +
                                pkg_config_env() + "pkg-config --cflags --libs orven)";
    RunResult r = shell(command, dir);
    ASSERT_EQ(r.exit_status, 0) << command << "\n" << shown(r);
    expect_reply(dir + "/host");
  }

  // The environment in which pkg-config sees only the package at `prefix`.
  std::string pkg_config_env() const { return "PKG_CONFIG_LIBDIR='" + prefix + "/lib/pkgconfig' PKG_CONFIG_PATH= "; }

  // Runs a host on the bot and checks its one reply.
  void expect_reply(const std::string& host) {
    RunResult r = run_program(host, {"HELLO"}, bot);
    EXPECT_EQ(r.exit_status, 0) << shown(r);
    EXPECT_EQ(r.out, "Hi there!\nHi there!\n");
    EXPECT_EQ(r.err, "");
  }

  std::string prefix;
  std::string bot;
};

TEST_F(Install, LaysOutProgramsHeaderLibraryAndPackageFiles) {
  ASSERT_NO_FATAL_FAILURE(install());
  for (const char* file :
       {"bin/orven", "bin/cfgconvert", "include/orven/engine.h", "lib/liborven.a", "lib/cmake/orven/orvenConfig.cmake",
        "lib/cmake/orven/orvenConfigVersion.cmake", "lib/cmake/orven/orvenTargets.cmake", "lib/pkgconfig/orven.pc"})
    EXPECT_TRUE(path_exists(prefix + "/" + file)) << file;
  // The console host goes with the programs wherever the build has it.
  EXPECT_EQ(path_exists(prefix + "/bin/orven-chat"), path_exists(std::string(ORVEN_BIN_DIR) + "/orven-chat"));
  for (const char* header : {"engine.h", "orven.h"})
    EXPECT_EQ(read_file(prefix + "/include/orven/" + header),
              read_file(std::string(ORVEN_SOURCE_DIR) + "/include/orven/" + header));
  // Nothing of the engine's internals is installed.
  EXPECT_EQ(std::distance(fs::directory_iterator(prefix + "/include/orven"), fs::directory_iterator()), 2);
}

TEST_F(Install, HostFoundWithFindPackageAnswers) {
  ASSERT_NO_FATAL_FAILURE(install());
  ASSERT_NO_FATAL_FAILURE(compile_bot());
  const std::string host_build = dir + "/host-build";
  std::vector<std::string> configure = {"-S",
                                        std::string(ORVEN_SOURCE_DIR) + "/tests/install_host",
                                        "-B",
                                        host_build,
                                        "-DCMAKE_PREFIX_PATH=" + prefix,
                                        std::string("-DCMAKE_C_COMPILER=") + ORVEN_C_COMPILER,
                                        "-DCMAKE_BUILD_TYPE=Release"};
  if (*ORVEN_HOST_FLAGS) {
    configure.push_back(std::string("-DCMAKE_C_FLAGS=") + ORVEN_HOST_FLAGS);
    configure.push_back(std::string("-DCMAKE_EXE_LINKER_FLAGS=") + ORVEN_HOST_FLAGS);
  }
  RunResult r = run_program(ORVEN_CMAKE_COMMAND, configure, dir);
  ASSERT_EQ(r.exit_status, 0) << shown(r);
  // The package came from the moved prefix, not from anywhere else.
  EXPECT_NE(r.out.find("orven_DIR: " + prefix + "/lib/cmake/orven\n"), std::string::npos) << r.out;
  r = run_program(ORVEN_CMAKE_COMMAND, {"--build", host_build}, dir);
  ASSERT_EQ(r.exit_status, 0) << shown(r);
  expect_reply(host_build + "/host");
}

TEST_F(Install, HostBuiltWithPkgConfigAnswers) {
  ASSERT_NO_FATAL_FAILURE(install());
  ASSERT_NO_FATAL_FAILURE(compile_bot());
  // Only the installed package is visible to pkg-config.
  const std::string env = pkg_config_env();
  RunResult r = shell(env + "pkg-config --modversion orven", dir);
  ASSERT_EQ(r.exit_status, 0) << shown(r);
  EXPECT_EQ(r.out, "1.0.0\n");
  r = shell(env + "pkg-config --cflags --libs orven", dir);
  ASSERT_EQ(r.exit_status, 0) << shown(r);
  EXPECT_NE(r.out.find("-lorven"), std::string::npos) << r.out;
  expect_pkg_config_host_replies();
}

// The .debs that cpack makes of this build: orven (the programs, their manual
// pages, the example bots) and liborven-dev (headers, library, package
// files), with dependencies computed from the binaries, a copyright file and
// a changelog each. Unpacked into a folder of their own, a C host builds
// against them.
TEST_F(Install, DebianPackagesHoldTheInstallAndServeAHost) {
  if (!path_exists("/usr/bin/dpkg-deb")) GTEST_SKIP() << "no dpkg-deb";
  RunResult r = run_program(ORVEN_CPACK_COMMAND, {"-G", "DEB", "-B", dir + "/packages"}, build_dir());
  ASSERT_EQ(r.exit_status, 0) << shown(r);
  const std::string programs = dir + "/packages/orven_1.0.0-1_amd64.deb";
  const std::string dev = dir + "/packages/liborven-dev_1.0.0-1_amd64.deb";
  ASSERT_TRUE(path_exists(programs)) << r.out;
  ASSERT_TRUE(path_exists(dev)) << r.out;
  r = shell("dpkg-deb -f '" + programs + "' Package Version Maintainer", dir);
  EXPECT_EQ(r.out, "Package: orven\nVersion: 1.0.0-1\nMaintainer: orven developers <orven@example.org>\n");
  r = shell("dpkg-deb -f '" + programs + "' Depends", dir);
  for (const char* library : {"libc6", "libstdc++6", "libutf8proc2"})
    EXPECT_NE(r.out.find(library), std::string::npos) << library << ": " << r.out;
  EXPECT_EQ(r.out.find("-dev"), std::string::npos) << r.out;
  r = shell("dpkg-deb -f '" + dev + "' Package Depends", dir);
  EXPECT_EQ(r.out, "Package: liborven-dev\nDepends: libutf8proc-dev\n");
  const std::string root = dir + "/root";
  for (const std::string& deb : {programs, dev}) {
    r = shell("dpkg-deb -x '" + deb + "' '" + root + "'", dir);
    ASSERT_EQ(r.exit_status, 0) << shown(r);
  }
  for (const char* file :
       {"bin/orven", "bin/cfgconvert", "bin/orven-chat", "include/orven/orven.h", "include/orven/engine.h",
        "lib/liborven.a", "lib/cmake/orven/orvenConfig.cmake", "lib/pkgconfig/orven.pc",
        "share/orven/examples/kavrel/data/orven.ini", "share/orven/examples/arena/arena.c", "share/man/man1/orven.1.gz",
        "share/man/man1/orven-chat.1.gz", "share/man/man1/cfgconvert.1.gz", "share/doc/orven/copyright",
        "share/doc/orven/changelog.Debian.gz", "share/doc/liborven-dev/copyright",
        "share/doc/liborven-dev/changelog.Debian.gz"})
    EXPECT_TRUE(path_exists(root + "/usr/" + file)) << file;
  EXPECT_EQ(read_file(root + "/usr/share/doc/orven/copyright")
                .rfind("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n", 0),
            0u);

  prefix = root + "/usr";
  ASSERT_NO_FATAL_FAILURE(compile_bot());
  expect_pkg_config_host_replies();
}

}  // namespace
}  // namespace orven
