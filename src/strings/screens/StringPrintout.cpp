/*
 * Asks for a string number and lists that string, or all that have a text, on the printer in lines
 * of 16 bytes, hex on the left and characters on the right. PrintStrings checks the entry and the
 * printer and resets the page state; PrintString fills buffer_ byte by byte and prints it when
 * full; PageCheck runs before each byte and starts a new page when one is due. page_ and lines_
 * carry over from string to string, so short strings share a page.
 */
#include "strings/screens/StringPrintout.h"

#include <string>

#include "display/HexText.h"
#include "display/NationalFilter.h"
#include "logging/LogFailure.h"
#include "logging/TransactionLog.h"
#include "platform/Version.h"

namespace veq::strings {
namespace {

constexpr int kLpt1 = 0;
constexpr std::string_view kNoPrinterText = "\aNo printer: start veq with --printer TARGET";
constexpr std::string_view kPrompt = "Select string no. for printout, <ENTER> for all:";
// The page-fill estimate at the start: the first byte starts page 1.
constexpr int kLinesAtStart = 62;
// The title, the rule and two empty lines, as PageCheck prints them.
constexpr int kLinesAfterTitle = 4;
constexpr int kLastLine = 57;
constexpr int kBytesPerLine = 16;
constexpr int kCharPosition = 63;

}  // namespace

void StringPrintout::PrintStrings() {
  ui::TextScreen& screen = toolkit_.Screen();
  const uint8_t attr = toolkit_.OpenPage(ui::kWholeScreen);
  toolkit_.NormalColour();
  const auto blankPrompt = [&] {
    for (int i = 0; i < ui::kPromptWidth; ++i)
      screen.PutAt(ui::kPromptColumn + i, ui::StatusRow(toolkit_.Screen()), ' ');
  };
  blankPrompt();
  screen.GotoXY(ui::kPromptColumn, ui::StatusRow(toolkit_.Screen()));
  screen.Write(kPrompt);
  toolkit_.SetCursor(true, toolkit_.CursorBlock);
  std::string entry;
  if (toolkit_.EditLine(entry, "0123456789", ui::kPromptColumn + static_cast<int>(kPrompt.size()),
                        ui::StatusRow(toolkit_.Screen()), 2)) {
    toolkit_.SetCursor(false, false);
    blankPrompt();
    // An entry of 0 also means all strings. Two digits at most keep stoi in range.
    const int number = entry.empty() ? 0 : std::stoi(entry);
    // A number above 76 passes this test by and only rings the bell in the next branch.
    if (number <= kStringCount && !printer_.HasTarget()) {
      toolkit_.ShowMessage(kNoPrinterText);
    } else if (number > kStringCount || !printer_.PrinterReady(kLpt1)) {
      screen.Write("\a");
    } else {
      try {
        printer_.SetPageLength(kLpt1, logging::kPrinterPageLines);
        page_ = 0;
        // Leaves no room at all by the test in PageCheck, which therefore prints the first title
        // before the first byte.
        lines_ = kLinesAtStart;
        for (int k = number == 0 ? 1 : number; k <= (number == 0 ? kStringCount : number); ++k) {
          PrintString(k);
        }
        // The value is untouched when the chosen strings were all empty; then there is no page to
        // eject.
        if (lines_ != kLinesAtStart) printer_.PrintLine("\f");
      } catch (const logging::LogFailure&) {
        // A target that fails (gone, full, a command that ended) is not ready: the listing
        // ends, and the analyzer goes on.
        screen.Write("\a");
      }
    }
  }
  toolkit_.SetCursor(true, toolkit_.CursorBlock);
  toolkit_.ClosePage(attr);
}

void StringPrintout::PrintString(int k) {
  const ProgString& string = table_.String(k);
  const std::string_view text = string.Text();
  if (text.empty()) return;
  ui::TextScreen& screen = toolkit_.Screen();
  screen.GotoXY(ui::kPromptColumn, ui::StatusRow(toolkit_.Screen()));
  screen.Write("Printing string " + std::to_string(k));

  const int length = static_cast<int>(text.size());
  onLine_ = 0;
  for (int i = 1; i <= length; ++i) {
    PageCheck(length);
    if (onLine_ == 0) {
      if (i == 1) {
        std::string heading = " --> String: ";
        if (k < 10) heading += ' ';
        heading += std::to_string(k) + "   ";
        // The name as stored: an unnamed string prints its marker byte.
        heading += string.Name();
        printer_.PrintLine(heading);
      }
      ++lines_;
      // Starting from blanks keeps bytes of the previous line out of a short last one.
      buffer_.assign(kLineWidth, ' ');
    }
    const auto byte = static_cast<uint8_t>(text[static_cast<size_t>(i - 1)]);
    ++onLine_;
    const std::string hex = display::HexText(byte);
    // Byte 1 has its hex digits at indexes 5 and 6 and its character at 63; byte 16 has them at
    // 50, 51 and 78, the last index of the 79-character line.
    buffer_[static_cast<size_t>(3 * onLine_ + 3 - 1)] = hex[0];
    buffer_[static_cast<size_t>(3 * onLine_ + 4 - 1)] = hex[1];
    buffer_[static_cast<size_t>(onLine_ + kCharPosition - 1)] = static_cast<char>(
        byte < 32 ? '.' : display::NationalFilter(byte, false, display_.NationalLanguage));
    if (onLine_ == kBytesPerLine) {
      printer_.PrintLine(buffer_);
      ++lines_;
      onLine_ = 0;
    }
  }
  // A length that is a multiple of 16 has already printed its last line in the loop.
  if (onLine_ > 0) printer_.PrintLine(buffer_);
  printer_.PrintLine("");
  // A full line has counted twice by now and a short one once, so 40 bytes add 2 + 2 + 1 and these
  // 2, 7 in all, for five lines printed with heading and blank.
  lines_ += 2;
}

void StringPrintout::PageCheck(int length) {
  // A string of 40 bytes asks for 40 / 16 + 5 = 7 lines, so the page goes on while lines_ is at
  // most 55. The second test caps the page at 57 for short strings.
  if (kLinesAtStart - lines_ >= length / kBytesPerLine + 5 && lines_ <= kLastLine) return;
  ++page_;
  // Not ready, the page is still counted, and the check fires again at the next byte.
  if (!printer_.PrinterReady(kLpt1)) return;
  // The first page starts on the paper as it lies; only later ones need the form feed.
  if (page_ >= 2) printer_.PrintLine("\f");
  printer_.PrintLine("     VEQ " + std::string(platform::kVersionText) + " STRING PRINTOUT OF: " +
                     configName_() + "                  Page " + std::to_string(page_));
  printer_.PrintLine("     " + std::string(74, '-'));
  printer_.PrintLine("");
  printer_.PrintLine("");
  lines_ = kLinesAfterTitle;
}

}  // namespace veq::strings
