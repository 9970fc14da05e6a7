/*
 * Draws the communication line from settings that hold misplaced codes and compares columns 3 to
 * 35 of row 24 with the expected text.
 */
#include <gtest/gtest.h>

#include "display/CommSetup.h"
#include "support/line_rig.h"

namespace veq::display {
namespace {

// Row 24's communication fields, drawn with no device behind either port.
struct CommLineRig : testing::LineRig {
  std::string Row() const { return ui.screen.RowText(24, 3, 35); }
};

TEST(CommLine, CodeOfAnotherFieldShowsAsAnEmptyField) {
  struct Case {
    const char* what;
    // The order is port, bit rate, data bits, parity, stop bits. Code 9 means 9600 as a rate but
    // blanks the port, and a blanked field keeps its width so that the fields after it stay in
    // their columns.
    capture::CommParams codes;
    const char* row;
  } cases[] = {
      {"defaults", {0, 9, 11, 14, 16}, "COM1 9600 8 N 1  NL>0AH  RTS DTR "},
      {"port 9", {9, 9, 11, 14, 16}, "     9600 8 N 1  NL>0AH  RTS DTR "},
      {"baud 14", {0, 14, 11, 14, 16}, "COM1      8 N 1  NL>0AH  RTS DTR "},
      {"data bits 2", {0, 9, 2, 14, 16}, "COM1 9600   N 1  NL>0AH  RTS DTR "},
      {"parity 11", {0, 9, 11, 11, 16}, "COM1 9600 8   1  NL>0AH  RTS DTR "},
      {"stop bits 12", {0, 9, 11, 14, 12}, "COM1 9600 8 N    NL>0AH  RTS DTR "},
      {"stop bits 200", {0, 9, 11, 14, 200}, "COM1 9600 8 N    NL>0AH  RTS DTR "},
  };
  for (const Case& c : cases) {
    CommLineRig rig;
    rig.comm.ResetCommParams();
    rig.comm.Settings().codes = c.codes;
    rig.comm.DrawCommLine(false);
    EXPECT_EQ(rig.Row(), c.row) << c.what;
  }
}

}  // namespace
}  // namespace veq::display
