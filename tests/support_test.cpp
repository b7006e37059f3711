#include "tests/support.h"

namespace orven::test {

TEST_F(ScratchDir, WritesAndReadsFilesByteForByte) {
  write_file("a/b.txt", std::string("x\r\ny\0z", 6));
  EXPECT_EQ(read_file("a/b.txt"), std::string("x\r\ny\0z", 6));
}

}  // namespace orven::test
