// Files: bounded line reading (LineReader and BlockLineReader at, under and
// past their limits, across their blocks), opening that takes regular files
// only and never waits, and file identity.
#include "text/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/support.h"
#include "text/block_reader.h"

namespace orven {
namespace {

using test::write_file;

struct Line {
  std::string text;
  bool ended;
  bool operator==(const Line&) const = default;
};

void PrintTo(const Line& l, std::ostream* os) {
  *os << "{" << l.text.size() << " bytes " << ::testing::PrintToString(l.text.substr(0, 20))
      << (l.ended ? ", ended}" : "}");
}

std::vector<Line> lines_of(const std::string& content, std::size_t max_length) {
  write_file("lines.txt", content);
  File f("lines.txt", "r");
  LineReader reader(f.get(), max_length);
  std::vector<Line> lines;
  std::string_view line;
  bool ended = false;
  while (reader.next(line, &ended)) lines.push_back({std::string(line), ended});
  EXPECT_FALSE(reader.failed());
  return lines;
}

class Files : public test::ScratchDir {};

TEST_F(Files, LineReaderCutsLinesAtItsLimitAndSkipsTheirRest) {
  const std::string a(16, 'a'), b(17, 'b');
  struct Case {
    const char* name;
    std::string content;
    std::vector<Line> lines;  // at a limit of 16
  };
  const Case cases[] = {
      {"Empty", "", {}},
      {"AtTheLimit", a + "\nx\n", {{a, true}, {"x", true}}},
      {"OnePast", b + "\nx\n", {{b.substr(0, 16), true}, {"x", true}}},
      {"AtTheLimitWithCarriageReturn", a + "\r\nx", {{a, true}, {"x", false}}},
      {"OnePastWithCarriageReturn", b + "\r\n", {{b.substr(0, 16), true}}},
      {"CarriageReturnsPastTheLimitAreCutAway", a + "\r" + "\r\n", {{a, true}}},
      {"FarPast", std::string(1000000, 'c') + "\nend", {{std::string(16, 'c'), true}, {"end", false}}},
      {"FarPastAtTheEnd", std::string(100000, 'c'), {{std::string(16, 'c'), false}}},
      {"NulBytesAndEmptyLines",
       std::string("a\0b\n\n\r\n", 7),
       {{std::string("a\0b", 3), true}, {"", true}, {"", true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lines_of(c.content, 16), c.lines);
  }
}

TEST_F(Files, LineReaderReadsLinesAcrossItsBlocksWhole) {
  // Lines of every length around the block size (16 KiB), at the text limit.
  std::string content;
  std::vector<Line> expected;
  for (std::size_t length : {1u, 16383u, 16384u, 16385u, 0u, 5000u, 16383u, 40000u, 7u}) {
    std::string line(length, static_cast<char>('a' + expected.size()));
    content += line + (expected.size() % 2 ? "\r\n" : "\n");
    expected.push_back({line.substr(0, kTextMax), true});
  }
  EXPECT_EQ(lines_of(content, kLineMax), expected);
}

std::vector<std::pair<std::string, FilePos>> block_lines_of(const std::string& content, std::size_t block,
                                                            std::size_t max_line) {
  write_file("block.txt", content);
  File f("block.txt", "r");
  BlockLineReader reader(f.get(), block, max_line);
  std::vector<std::pair<std::string, FilePos>> lines;
  std::string_view line;
  FilePos pos = 0;
  while (reader.next(line, &pos)) lines.emplace_back(std::string(line), pos);
  return lines;
}

TEST_F(Files, BlockLineReaderHandsOutLinesWithinItsBoundWholeAndCutsLongerOnes) {
  const std::string x(64, 'x'), y(65, 'y'), z(200, 'z');
  // Block of 16 bytes growing to at most 64: a line of 64 bytes (its line
  // feed included) comes whole, one of 65 or more is cut to 64.
  const std::string content = "ab\n" + x.substr(1) + "\n" + y.substr(1) + "\n" + z + "\nlast";
  const std::vector<std::pair<std::string, FilePos>> expected = {
      {"ab\n", 0}, {x.substr(1) + "\n", 3}, {y.substr(0, 64), 67}, {z.substr(0, 64), 132}, {"last", 333},
  };
  EXPECT_EQ(block_lines_of(content, 16, 64), expected);
  // Without a bound the same lines come whole.
  auto whole = block_lines_of(content, 16, npos);
  ASSERT_EQ(whole.size(), 5u);
  EXPECT_EQ(whole[2].first, y.substr(1) + "\n");
  EXPECT_EQ(whole[3].first, z + "\n");
}

TEST_F(Files, OpenRegularRefusesWhatIsNoRegularFileWithoutWaiting) {
  write_file("plain.txt", "x\n");
  std::filesystem::create_directories("folder");
  ASSERT_EQ(mkfifo("fifo", 0600), 0);
  int listening = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", "socket");
  ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  struct Case {
    const char* path;
    const char* mode;
    OpenStatus status;
    const char* reason;
  };
  for (const Case& c :
       {Case{"plain.txt", "r", OpenStatus::opened, "opened"}, Case{"plain.txt", "a", OpenStatus::opened, "opened"},
        Case{"missing.txt", "r", OpenStatus::missing, "No such file or directory"},
        Case{"plain.txt/below", "r", OpenStatus::missing, "Not a directory"},
        Case{"folder", "r", OpenStatus::not_regular, "not a regular file"},
        Case{"folder", "a", OpenStatus::not_regular, "not a regular file"},
        Case{"fifo", "r", OpenStatus::not_regular, "not a regular file"},
        Case{"fifo", "a", OpenStatus::not_regular, "not a regular file"},
        Case{"socket", "r", OpenStatus::not_regular, "not a regular file"},
        Case{"/dev/zero", "r", OpenStatus::not_regular, "not a regular file"},
        Case{"/dev/null", "a", OpenStatus::not_regular, "not a regular file"}}) {
    SCOPED_TRACE(std::string(c.path) + " " + c.mode);
    Opened opened = open_regular(c.path, c.mode);
    EXPECT_EQ(opened.status, c.status);
    EXPECT_EQ(static_cast<bool>(opened.file), c.status == OpenStatus::opened);
    EXPECT_EQ(open_failure_text(opened), c.reason);
    if (opened.file) {
      EXPECT_EQ(fcntl(fileno(opened.file.get()), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    }
  }
  // Appending creates a missing file; the descriptor blocks again.
  Opened created = open_regular("new.txt", "a");
  ASSERT_TRUE(created.file);
  EXPECT_EQ(fcntl(fileno(created.file.get()), F_GETFL) & O_NONBLOCK, 0);
  EXPECT_TRUE(std::filesystem::is_regular_file("new.txt"));
  close(listening);
}

TEST_F(Files, SameFileByIdentityOrByNormalPath) {
  write_file("kb/a.orv", "a");
  write_file("kb/b.orv", "b");
  std::filesystem::create_symlink("a.orv", "kb/link.orv");
  std::filesystem::create_hard_link("kb/a.orv", "kb/hard.orv");
  const FileIdentity a = identify_file("kb/a.orv");
  EXPECT_TRUE(a.exists);
  EXPECT_TRUE(same_file(a, identify_file("kb/./../kb/a.orv")));
  EXPECT_TRUE(same_file(a, identify_file(dir + "/kb/a.orv")));
  EXPECT_TRUE(same_file(a, identify_file("kb/link.orv")));
  EXPECT_TRUE(same_file(a, identify_file("kb/hard.orv")));
  EXPECT_FALSE(same_file(a, identify_file("kb/b.orv")));
  // Files that do not exist yet: by their paths.
  EXPECT_TRUE(same_file(identify_file("kb/new.orv"), identify_file("kb//new.orv")));
  EXPECT_FALSE(same_file(identify_file("kb/new.orv"), identify_file("kb/other.orv")));
  EXPECT_FALSE(same_file(identify_file("kb/new.orv"), a));
}

TEST_F(Files, CreateFileBesideMakesANewFileInTheSameFolder) {
  std::filesystem::create_directories("data");
  std::string first, second;
  File a = create_file_beside("data/vars.txt", first);
  File b = create_file_beside("data/vars.txt", second);
  ASSERT_TRUE(a && b);
  EXPECT_NE(first, second);
  EXPECT_EQ(std::filesystem::path(first).parent_path(), "data");
  EXPECT_EQ(first.rfind("data/vars.txt.", 0), 0u);
  EXPECT_EQ(fcntl(fileno(a.get()), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  std::string none;
  EXPECT_FALSE(create_file_beside("no/such/folder/vars.txt", none));
}

TEST_F(Files, OpenLockedScratchTakesOverWhatAKilledWriterLeft) {
  write_file("data/vars.txt.tmp", "half of a save");
  std::string scratch;
  File f = open_locked_scratch("data/vars.txt", scratch);
  ASSERT_TRUE(f);
  EXPECT_EQ(scratch, "data/vars.txt.tmp");
  EXPECT_EQ(test::read_file(scratch), "");
  EXPECT_EQ(fcntl(fileno(f.get()), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  // Held: another writer (another open of the same name) cannot lock it now,
  // and can once it is closed.
  int other = open(scratch.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
  // A second writer meanwhile does not wait: it gets a scratch file of its own.
  std::string second;
  File g = open_locked_scratch("data/vars.txt", second);
  ASSERT_TRUE(g);
  EXPECT_EQ(second.rfind("data/vars.txt.tmp-", 0), 0u) << second;
  f.reset();
  EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
  close(other);
  std::string none;
  EXPECT_FALSE(open_locked_scratch("no/such/folder/vars.txt", none));
}

TEST_F(Files, OpenLockedScratchNeverEmptiesAnotherFile) {
  // A symbolic link or a hard link planted as the scratch file: left as it
  // is, with the file it leads to; the writer gets a scratch file of its own.
  write_file("data/victim.txt", "precious");
  ASSERT_EQ(symlink("victim.txt", "data/a.txt.tmp"), 0);
  ASSERT_EQ(link("data/victim.txt", "data/b.txt.tmp"), 0);
  for (const char* path : {"data/a.txt", "data/b.txt"}) {
    std::string scratch;
    File f = open_locked_scratch(path, scratch);
    ASSERT_TRUE(f) << path;
    EXPECT_EQ(scratch.rfind(std::string(path) + ".tmp-", 0), 0u) << scratch;
    ASSERT_TRUE(write_text(f.get(), "new"));
    ASSERT_EQ(std::fflush(f.get()), 0);
    EXPECT_EQ(test::read_file(scratch), "new") << path;
    EXPECT_EQ(test::read_file("data/victim.txt"), "precious") << path;
  }
  struct stat st {};
  ASSERT_EQ(lstat("data/a.txt.tmp", &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(test::read_file("data/b.txt.tmp"), "precious");
}

// A scratch name stays in the file's folder and is never longer than the
// file's name, or than a short name; distinct files get distinct names, and a
// cut never splits a UTF-8 character.
TEST_F(Files, ScratchNamesFitWhereTheirFilesNameFits) {
  std::string e_acute_250;
  for (int i = 0; i < 125; ++i) e_acute_250 += "\xC3\xA9";
  const std::vector<std::string> names = {"v",
                                          "vars.txt",
                                          std::string(28, 'n'),
                                          std::string(40, 'n'),
                                          std::string(250, 't'),
                                          std::string(254, 't') + "a",
                                          std::string(254, 't') + "b",
                                          e_acute_250};
  for (const std::string tag : {".tmp", ".tmp-4194304-4294967295", ".old-1-0"}) {
    std::set<std::string> scratch_names;
    for (const std::string& name : names) {
      SCOPED_TRACE(name.size());
      SCOPED_TRACE(tag);
      const std::string scratch = scratch_path_of("data/" + name, tag);
      ASSERT_EQ(scratch.rfind("data/", 0), 0u);
      const std::string scratch_name = scratch.substr(5);
      EXPECT_EQ(scratch_name.find('/'), std::string::npos);
      EXPECT_LE(scratch_name.size(), std::max(name.size(), kScratchNameShort));
      EXPECT_TRUE(scratch_name.ends_with(tag));
      EXPECT_NE(scratch_name, name);
      if (name.size() + tag.size() <= kScratchNameShort) {
        EXPECT_EQ(scratch_name, name + tag);
      }
      // The name's start is kept, cut at a character's start.
      const std::size_t kept = scratch_name.find('~') == std::string::npos ? name.size() : scratch_name.find('~');
      EXPECT_EQ(scratch_name.substr(0, kept), name.substr(0, kept));
      if (name == e_acute_250) {
        EXPECT_EQ(kept % 2, 0u);
      }
      scratch_names.insert(scratch_name);
    }
    EXPECT_EQ(scratch_names.size(), names.size()) << tag;
  }
  // Without a folder the scratch name has none either.
  EXPECT_EQ(scratch_path_of("vars.txt", ".tmp"), "vars.txt.tmp");
}

// Files whose names take the system's whole limit still get scratch files.
TEST_F(Files, ScratchFilesOfTheLongestNamesCanBeCreated) {
  std::filesystem::create_directories("data");
  const std::string path = "data/" + std::string(255, 'v');
  std::string temp, scratch;
  File a = create_file_beside(path, temp);
  EXPECT_TRUE(a) << std::strerror(errno);
  File b = open_locked_scratch(path, scratch);
  EXPECT_TRUE(b) << std::strerror(errno);
  EXPECT_EQ(scratch, scratch_path_of(path, ".tmp"));
  EXPECT_TRUE(test::path_exists(temp));
  EXPECT_TRUE(test::path_exists(scratch));
}

// An entry goes whole in one write, also past the stream's buffer, behind
// whatever another writer appended meanwhile.
TEST_F(Files, AppendEntryWritesTheWholeEntryAtTheEnd) {
  write_file("log.txt", "");
  File first("log.txt", "a"), second("log.txt", "a");
  ASSERT_TRUE(first && second);
  const std::string big(100000, 'x');
  ASSERT_TRUE(append_entry(first.get(), "one\n"));
  ASSERT_TRUE(append_entry(second.get(), big + "\n"));
  ASSERT_TRUE(append_entry(first.get(), "three\n"));
  EXPECT_EQ(test::read_file("log.txt"), "one\n" + big + "\nthree\n");
  if (!test::path_exists("/dev/full")) return;
  File full("/dev/full", "a");
  ASSERT_TRUE(full);
  errno = 0;
  EXPECT_FALSE(append_entry(full.get(), "lost\n"));
  EXPECT_EQ(errno, ENOSPC);
}

}  // namespace
}  // namespace orven
