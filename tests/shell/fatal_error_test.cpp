#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <vector>

#include "shell/FatalError.h"

namespace veq::shell {
namespace {

std::vector<std::string> ScreenLines(int code, uint32_t address) {
  char buffer[4096];
  const std::size_t n = FormatFatalScreen(buffer, sizeof buffer, code, address);
  std::vector<std::string> lines;
  std::string text(buffer, n);
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  EXPECT_EQ(start, text.size()) << "every line ends with CR LF";
  return lines;
}

TEST(FatalError, KnownCodeGivesFiveLines) {
  const std::vector<std::string> expected = {
      "VEQ version: V4.05 ",
      "Address:     0040:1A2B",
      "Error code:  100 --- Disk read error",
      "",
      " Reboot the computer before attempting to use it again",
  };
  EXPECT_EQ(ScreenLines(100, 0x00401A2B), expected);
  EXPECT_EQ(ScreenLines(203, 0)[2],
            "Error code:  203 --- Heap overflow error - Not enough memory installed");
}

TEST(FatalError, UnknownCodeGivesTheContactScreen) {
  const std::vector<std::string> lines = ScreenLines(160, 0);
  ASSERT_EQ(lines.size(), 20u);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], "A problem has been discovered which VEQ cannot handle");
  EXPECT_EQ(lines[2], "Please send the information below to:");
  for (int i = 3; i < 11; ++i) EXPECT_EQ(lines[i].substr(0, 2), "  ") << i;
  EXPECT_EQ(lines[11], "");
  EXPECT_EQ(lines[12], "Thank you.");
  EXPECT_EQ(lines[13], "");
  EXPECT_EQ(lines[14], "");
  EXPECT_EQ(lines[15], "VEQ version: V4.05 ");
  EXPECT_EQ(lines[16], "Address:     0000:0000");
  EXPECT_EQ(lines[17], "Error code:  160");
  EXPECT_EQ(lines[18], "");
  EXPECT_EQ(lines[19], " Reboot the computer before attempting to use it again");
}

TEST(FatalError, OutputStopsAtTheBufferEnd) {
  char buffer[10] = {};
  EXPECT_EQ(FormatFatalScreen(buffer, 8, 100, 0), 8u);
  EXPECT_EQ(std::string(buffer, 8), "VEQ vers");
  EXPECT_EQ(buffer[8], '\0');
}

TEST(FatalError, CodesOfFailures) {
  EXPECT_EQ(RunTimeCodeForErrno(EIO, false), kErrorDiskRead);
  EXPECT_EQ(RunTimeCodeForErrno(EIO, true), kErrorDiskWrite);
  EXPECT_EQ(RunTimeCodeForErrno(EROFS, true), kErrorWriteProtected);
  EXPECT_EQ(RunTimeCodeForErrno(ENXIO, true), kErrorDriveNotReady);
  EXPECT_EQ(RunTimeCodeFor(std::make_exception_ptr(std::bad_alloc())), kErrorHeapOverflow);
  EXPECT_EQ(RunTimeCodeFor(std::make_exception_ptr(RunTimeError(159))), 159);
  EXPECT_EQ(RunTimeCodeFor(std::make_exception_ptr(std::runtime_error("x"))),
            kErrorUnhandledException);
}

}  // namespace
}  // namespace veq::shell
