/*
 * Checks the wording of the fatal-error screen and the way errno values and exceptions become the
 * run-time codes shown on it. ScreenLines formats a screen into a local buffer and cuts it at CR
 * LF, so the tests can compare whole lines: a known code gives a short screen with its text, an
 * unknown one the long contact screen. The other tests cover a buffer that is too small, the
 * tables of codes and the reason text taken from an exception.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <system_error>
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
  // Two CR LF pairs in a row give an empty string here, so blank screen lines keep their place and
  // the tests can count on the index of a line.
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  EXPECT_EQ(start, text.size()) << "every line ends with CR LF";
  return lines;
}

TEST(FatalError, EveryKnownCodeGivesFiveLinesWithItsText) {
  // The error list: code and text, each in the five-line screen.
  struct Case {
    int code;
    std::string text;
  } cases[] = {
      {100, "Disk read error"},         {101, "Disk write error"},
      {150, "Disk is write protected"}, {152, "Drive is not ready"},
      {158, "Sector not found"},        {159, "Printer out of paper"},
      {202, "Stack overflow error"},    {203, "Heap overflow error - Not enough memory installed"},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> expected = {
        "VEQ version: V4.05 ",
        "Address:     0040:1A2B",
        "Error code:  " + std::to_string(c.code) + " --- " + c.text,
        "",
        " Reboot the computer before attempting to use it again",
    };
    // The high half of the address is printed before the colon and the low half after it:
    // 0x00401A2B becomes 0040:1A2B.
    EXPECT_EQ(ScreenLines(c.code, 0x00401A2B), expected) << c.code;
  }
  // Codes beside the list take the long screen, whatever their neighbours.
  for (int code : {99, 102, 151, 153, 157, 160, 200, 201, 204, 216, 217}) {
    EXPECT_EQ(ScreenLines(code, 0).size(), 20u) << code;
  }
}

TEST(FatalError, UnknownCodeGivesTheContactScreen) {
  const std::vector<std::string> lines = ScreenLines(160, 0);
  ASSERT_EQ(lines.size(), 20u);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], "A problem has been discovered which VEQ cannot handle");
  EXPECT_EQ(lines[2], "Please send the information below to:");
  // Of these eight contact lines the test fixes just the indent of two spaces, not the wording.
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
  // The size given is 8 while the array has 10 zeroed bytes, so a character written past the limit
  // would show up in buffer[8].
  EXPECT_EQ(FormatFatalScreen(buffer, 8, 100, 0), 8u);
  EXPECT_EQ(std::string(buffer, 8), "VEQ vers");
  EXPECT_EQ(buffer[8], '\0');
}

TEST(FatalError, CodesOfFailures) {
  // The run-time codes as the error list numbers them.
  struct ErrnoCase {
    int error;
    bool writing;
    int code;
  } errnoCases[] = {
      {EIO, false, 100},      {EIO, true, 101},     {ENOSPC, true, 101},
      {EROFS, true, 150},     {ENXIO, true, 152},   {ENODEV, false, 152},
      {ENOMEDIUM, true, 152}, {ENOMEM, false, 203}, {ENOMEM, true, 203},
  };
  for (const ErrnoCase& c : errnoCases) {
    // The direction matters for some errors: EIO is 100 when reading and 101 when writing, while
    // ENOMEM is 203 both ways.
    EXPECT_EQ(RunTimeCodeForErrno(c.error, c.writing), c.code) << c.error << " " << c.writing;
  }

  struct ExceptionCase {
    std::exception_ptr failure;
    int code;
  } exceptionCases[] = {
      {std::make_exception_ptr(std::bad_alloc()), 203},
      // A reader thread that cannot start lacks memory for its stack or is over the limit.
      {std::make_exception_ptr(std::system_error(EAGAIN, std::generic_category())), 203},
      {std::make_exception_ptr(std::system_error(ENOMEM, std::generic_category())), 203},
      {std::make_exception_ptr(std::system_error(EINVAL, std::generic_category())), 217},
      {std::make_exception_ptr(RunTimeError(159)), 159},
      {std::make_exception_ptr(std::runtime_error("x")), 217},
      {std::make_exception_ptr(42), 217},
  };
  // The thrown int is no std::exception, so it has no what() or error code to go by and must end
  // in the same general code, 217, as a plain runtime_error.
  for (const ExceptionCase& c : exceptionCases) EXPECT_EQ(RunTimeCodeFor(c.failure), c.code);
}

TEST(FatalError, TheReasonOfAnExceptionIsItsOwnText) {
  EXPECT_EQ(RunTimeReason(std::make_exception_ptr(std::runtime_error("ring: no room"))),
            "ring: no room");
  EXPECT_EQ(RunTimeReason(std::make_exception_ptr(std::bad_alloc())), "out of memory");
  EXPECT_EQ(RunTimeReason(std::make_exception_ptr(42)), "unknown exception");
}

}  // namespace
}  // namespace veq::shell
