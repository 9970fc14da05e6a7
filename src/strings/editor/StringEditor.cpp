/*
 * Edits the current programmable string on a full page, in characters or in hex, through a working
 * copy. ProgramStrings loads the copy, draws the page and passes keys to HandleExtended, Backspace
 * or Type until a plain Esc, then stores the copy. The copy also goes back to the table before
 * another string, a prompt or a started screen takes over, because those work from the table entry
 * or its number. Text changes end in RedrawStringArea, which places the length and counter in the
 * copy before drawing it. Positions count from 1, and c_ may stand one past the text, where typing
 * appends.
 */
#include "strings/editor/StringEditor.h"

#include <algorithm>
#include <array>
#include <string>

#include "display/HexText.h"
#include "display/NationalFilter.h"
#include "platform/Keyboard.h"
#include "strings/Composition.h"

namespace veq::strings {
namespace {

// The view is 6 rows of 16 positions, window rows 14 to 19. Each position takes three columns in
// the hex part, from column 2, and one in the character part, columns 61 to 76.
constexpr int kViewPositions = 96;
constexpr int kPerRow = 16;
constexpr int kAreaRow = 14;
constexpr int kHexColumn = 2;
constexpr int kCharColumn = 61;
constexpr uint8_t kTab = 0x09;

constexpr std::array<std::string_view, 9> kKeyList = {
    " ESC    Return to previous screen            TAB   Ascii/Hex programming",
    " Arrows Cursor movement                      Ins   Insert/Overwrite",
    " Home   Beginning of line                    End   End of string",
    " Pg Up  Previous string                      Pg Dn Next string",
    " F1     Copy from another string             F2    Bit error measurement",
    " F3     Change string name                   F4    Protocollparameters",
    " F5     Transmitt string                     F6    Print strings",
    " F7     Transmitt string repeatedly          F8    Select checksum algoritm",
    " F9     Transmitt string as script      Ctrl F2    Transmitt checksum YES/NO",
};

// Pairs a question with the table setting its answer goes to; the member pointer lets one loop
// serve settings that are separate fields.
struct DigitPrompt {
  std::string_view text;
  int16_t StringTable::*setting;
};
constexpr std::array<DigitPrompt, 6> kProtocolPrompts = {{
    {"Checksum calculation starts in pos: ", &StringTable::ChecksumStart},
    {"Checksum calculation ends in pos (L)ength-: ", &StringTable::ChecksumEnd},
    {"The checksum is transmitted AFTER (L)ength-: ", &StringTable::ChecksumAfter},
    {"Transmission counter in pos: ", &StringTable::CounterPosition},
    {"String length in pos: ", &StringTable::LengthPosition},
    {"Stringlength compensation: ", &StringTable::LengthCompensation},
}};

constexpr std::string_view kCopyPrompt = " Select string with Pg Up/Dn, then ENTER <";
constexpr std::string_view kNamePrompt = " String name: <";
// The 15 name characters fill columns 17 to 31, so the closing bracket stands at 32. A change of
// kNameMax moves the second number.
constexpr int kNameColumn = 17;
constexpr int kNameEndColumn = 32;
constexpr std::string_view kAlgorithmPrompt = "Checksum algorithm (1/2/3/4/5): ";

// Every character a name may hold: blank to 254 (255 alone is the no-name marker).
std::string NameCharacters() {
  std::string allowed;
  for (int ch = ' '; ch <= 254; ++ch) allowed.push_back(static_cast<char>(ch));
  return allowed;
}

// Writes text at a window position cell by cell: clipped at the window's edge, never wrapping,
// every code a glyph.
void Put(ui::TextScreen& screen, int column, int row, std::string_view text) {
  for (const char ch : text) screen.PutAt(column++, row, static_cast<uint8_t>(ch));
}

// Makes the string numbers a ring for single steps: 0 becomes 76 and 77 becomes 1.
int Wrapped(int n) {
  return n < 1 ? kStringCount : (n > kStringCount ? 1 : n);
}

}  // namespace

// Runs the editor on its own page, which it opens and closes. An extended key arrives as the Esc
// code with a non-zero scan code, so Esc alone does not mean leaving; HandleExtended decides that.
void StringEditor::ProgramStrings() {
  const uint8_t callerAttr = toolkit_.OpenPage();
  // A damaged number opens string 1, and PgUp and PgDn go on from there.
  table_.CurrentString = static_cast<uint16_t>(CurrentStringNumber(table_));
  Load();
  DrawScreen();

  for (;;) {
    uint8_t ch = 0;
    uint8_t scan = 0;
    toolkit_.NextDialogKey(ch, scan, [this] { signals_.PollModemSignals(); });
    // The key is converted before it is tested or stored, and DrawPositions converts stored bytes
    // with the flag reversed.
    ch = display::NationalFilter(ch, true, display_.NationalLanguage);
    if (ch == platform::kKeyEsc) {
      if (!HandleExtended(scan)) break;
    } else if (ch == kTab) {
      table_.HexProgramming = !table_.HexProgramming;
      // A first hex digit already typed is dropped on a change of mode, and the redraw removes its
      // echo from the screen.
      nibblePending_ = false;
      RedrawStringArea();
    } else if (ch == platform::kKeyBackspace) {
      Backspace();
    } else {
      Type(ch);
    }
  }

  Store();
  toolkit_.ClosePage(callerAttr);
  toolkit_.CursorBlock = false;
  toolkit_.SetCursor(true, false);
}

// Writes to the entry that CurrentString names at this moment, so it has to run before that number
// changes.
void StringEditor::Store() {
  // The string's own fields only: the spare ones carry other settings, which the screens
  // started from here may change meanwhile.
  ProgString& entry = table_.String(table_.CurrentString);
  entry.ChecksumOn = work_.ChecksumOn;
  entry.SetText(work_.Text());
  entry.SetName(work_.Name());
}

// Replaces the working copy without saving it, so edits not yet stored are lost. The copy includes
// the spare fields, but Store never writes those back.
void StringEditor::Load() {
  work_ = table_.String(table_.CurrentString);
  c_ = 1;
  v_ = 1;
  nibblePending_ = false;
}

// Draws the fixed labels and the key list, leaving gaps that DrawValueFields fills at fixed
// columns. A label changed here therefore needs its column checked there.
void StringEditor::DrawScreen() {
  ui::TextScreen& screen = toolkit_.Screen();
  toolkit_.SetCursor(false, false);
  toolkit_.NormalColour();
  screen.ClearWindow();

  const int n = table_.CurrentString;
  std::string row2 = " STRING:" + std::to_string(n);
  // One-digit numbers are padded so that the rest of the row keeps its place: 8 label characters,
  // 2 for the number, a blank, 15 for the name and 11 for the checksum label put the algorithm
  // digit at column 38.
  if (n < 10) row2 += ' ';
  row2 += ' ';
  std::string name(work_.Name());
  name.resize(kNameMax, ' ');
  row2 += name;
  row2 += "  Checksum(";
  row2 += " ) from ";
  row2 += "        :";
  row2 += "  H ";
  Put(screen, 1, 2, row2);
  Put(screen, 1, 3, " Cursorpos/(L)ength:        XmittCnt in pos:   L-  in pos:");
  for (size_t i = 0; i < kKeyList.size(); ++i) Put(screen, 1, 4 + static_cast<int>(i), kKeyList[i]);
  RedrawStringArea();
}

// Brings view, placed fields and screen into line with the working copy. The placing comes before
// the drawing because both the positions and the checksum value are computed from the resulting
// text.
void StringEditor::RedrawStringArea() {
  if (v_ > c_) v_ = c_;
  // Scrolls just far enough to keep the cursor on the last of the 96 positions: with v_ at 1,
  // moving to 97 makes v_ 2, while 96 leaves it at 1.
  if (c_ - kViewPositions >= v_) v_ = c_ - (kViewPositions - 1);
  // What is shown at these positions is what will be sent, and it is stored so.
  const std::span<uint8_t> text = WorkText();
  PlaceLengthField(table_, work_.ChecksumOn != 0, text);
  PlaceCounter(table_, text);
  toolkit_.SetCursor(false, false);
  DrawPositions(text, v_, c_);
  DrawValueFields();
  PlaceCursor();
  ApplyCursorShape();
}

// Draws the whole view from position v, each byte in both representations. With v at 1, position
// 18 has k = 17 and lands in row 15, hex column 5 and character column 62. Positions start at 1,
// so a cursor of 0 marks nothing.
void StringEditor::DrawPositions(std::span<const uint8_t> text, int v, int cursor) {
  ui::TextScreen& screen = toolkit_.Screen();
  const auto length = static_cast<int>(text.size());
  for (int k = 0; k < kViewPositions; ++k) {
    const int p = v + k;
    const int row = kAreaRow + k / kPerRow;
    const int hexColumn = kHexColumn + 3 * (k % kPerRow);
    const int charColumn = kCharColumn + k % kPerRow;
    std::string hex = "  ";
    uint8_t shown = ' ';
    // Beyond the text every position is blank, which erases what a deletion left behind.
    if (p <= length) {
      const uint8_t byte = text[static_cast<size_t>(p - 1)];
      hex = display::HexText(byte);
      // Control codes appear as a dot in the character part; their value can still be read in the
      // hex part.
      shown = byte < 32 ? '.' : display::NationalFilter(byte, false, display_.NationalLanguage);
    }
    // The cursor's position is marked twice: the hardware cursor on one representation, the
    // other in inverse.
    const bool marked = p == cursor;
    marked && !table_.HexProgramming ? toolkit_.InverseColour() : toolkit_.NormalColour();
    Put(screen, hexColumn, row, hex);
    toolkit_.NormalColour();
    // The gap is written in the normal colour, so an inverse mark covers just the two digits.
    Put(screen, hexColumn + 2, row, " ");
    marked&& table_.HexProgramming ? toolkit_.InverseColour() : toolkit_.NormalColour();
    screen.PutAt(charColumn, row, shown);
  }
  toolkit_.NormalColour();
}

// Fills the gaps in rows 2 and 3 that DrawScreen left between its labels, from the shared settings
// and the working copy.
void StringEditor::DrawValueFields() {
  ui::TextScreen& screen = toolkit_.Screen();
  const auto number = [](int value) { return std::to_string(value); };
  Put(screen, 38, 2, number(ChecksumAlgorithmNumber(table_)));
  // With one-digit settings this takes 8 characters, as in "1 to L-0", and ends at column 53, just
  // before the colon.
  Put(screen, 46, 2, number(table_.ChecksumStart) + " to L-" + number(table_.ChecksumEnd));
  // A byte is shown as 2 digits and an H, a CRC as its 4 digits in the order sent; the field
  // after it moves on by one place for the CRC.
  std::string checksum;
  // The checksum is computed and shown even when the string's switch is off; only the note about
  // its transmission depends on the switch.
  const ChecksumBytes sum = StringChecksum(table_, work_.Text(), Length());
  for (const uint8_t byte : sum.Bytes()) checksum += display::HexText(byte);
  checksum += sum.size == 1 ? "H " : " ";
  if (work_.ChecksumOn != 0) checksum += "XMITTED AFTER L-" + number(table_.ChecksumAfter);
  // Blank to column 76, the end of the longer (CRC) form, so a switch of kind leaves nothing.
  checksum.resize(22, ' ');
  Put(screen, 55, 2, checksum);
  // Padded to column 28 only: "255/255" and a blank end just before "XmittCnt".
  std::string cursorField = number(c_) + "/" + number(Length());
  cursorField.resize(std::max<size_t>(cursorField.size(), 8), ' ');
  Put(screen, 21, 3, cursorField);
  Put(screen, 45, 3, number(table_.CounterPosition));
  Put(screen, 50, 3, number(table_.LengthCompensation));
  Put(screen, 59, 3, number(table_.LengthPosition));
}

// Needs a view already adjusted to the cursor, so that k is 0 to 95. With v_ = 1 and c_ = 20, k is
// 19: row 15, column 11 in hex mode or 64 in character mode.
void StringEditor::PlaceCursor() {
  const int k = c_ - v_;
  const int row = kAreaRow + k / kPerRow;
  const int column =
      table_.HexProgramming ? kHexColumn + 3 * (k % kPerRow) : kCharColumn + k % kPerRow;
  toolkit_.Screen().GotoXY(column, row);
}

void StringEditor::ApplyCursorShape() {
  // Underline while inserting, block while overwriting.
  toolkit_.CursorBlock = !insertMode_;
  toolkit_.SetCursor(true, toolkit_.CursorBlock);
}

void StringEditor::Bell() {
  toolkit_.Screen().Write("\a");
}

// Carries out one extended key; a scan code of 0 is the plain Esc. Movements pass their condition
// and target to MoveTo, and keys without a case are ignored silently.
bool StringEditor::HandleExtended(uint8_t scan) {
  const int length = Length();
  switch (scan) {
    case 0:
      return false;
    case platform::kScanLeft:
      MoveTo(c_ > 1, c_ - 1);
      break;
    case platform::kScanRight:
      // The step to length + 1 is allowed, since that is the append position.
      MoveTo(c_ <= length, c_ + 1);
      break;
    case platform::kScanUp:
      MoveTo(c_ > kPerRow, c_ - kPerRow);
      break;
    case platform::kScanDown:
      // Down needs a position that exists in the next row: in a text of 20 bytes it goes from 5 to
      // 21, the append position, but from 6 it rings the bell.
      MoveTo(c_ + kPerRow <= length + 1, c_ + kPerRow);
      break;
    case platform::kScanHome:
      MoveTo(true, 1);
      break;
    case platform::kScanEnd:
      MoveTo(true, length + 1);
      break;
    case platform::kScanDel:
      nibblePending_ = false;
      // On the append position there is nothing to delete, and DeleteAt must not be called there.
      if (c_ <= length) DeleteAt(c_);
      RedrawStringArea();
      break;
    case platform::kScanIns:
      // A pending first hex digit survives this key; its byte is then put in the mode in force
      // when the second digit arrives.
      insertMode_ = !insertMode_;
      ApplyCursorShape();
      break;
    case platform::kScanPgUp:
      StepString(-1);
      break;
    case platform::kScanPgDn:
      StepString(1);
      break;
    case platform::F(1):
      CopyFromString();
      break;
    case platform::F(3):
      ChangeName();
      break;
    case platform::F(4):
      ProtocolParameters();
      break;
    case platform::F(5):
      // The transmission is given only the string's number, so the edits have to be in the table
      // first.
      Store();
      transmit_.TransmitString(table_.CurrentString);
      // Shows the advanced counter.
      RedrawStringArea();
      break;
    case platform::F(2):
      StartScreen([this] {
        if (screens_.BitErrorTest) screens_.BitErrorTest(table_.CurrentString);
      });
      break;
    case platform::F(6):
      StartScreen([this] {
        if (screens_.PrintStrings) screens_.PrintStrings();
      });
      break;
    case platform::F(7):
      StartScreen([this] {
        if (screens_.RepeatString) screens_.RepeatString(table_.CurrentString);
      });
      break;
    case platform::F(9):
      StartScreen([this] {
        if (screens_.RunScript) screens_.RunScript(table_.CurrentString);
      });
      break;
    case platform::F(8):
      SelectAlgorithm();
      break;
    case platform::F(10):
      toolkit_.ShowHelp();
      break;
    case platform::CtrlF(2):
      // Any non-zero value counts as on and turns to 0. The change stays in the working copy until
      // the next Store.
      work_.ChecksumOn = work_.ChecksumOn != 0 ? 0 : 1;
      // The length field changes with it.
      RedrawStringArea();
      break;
    default:
      break;
  }
  return true;
}

// A refused movement leaves the cursor and a pending hex digit as they were; an accepted one drops
// the digit.
void StringEditor::MoveTo(bool ok, int c) {
  if (!ok) {
    Bell();
    return;
  }
  c_ = c;
  nibblePending_ = false;
  RedrawStringArea();
}

// With a first hex digit pending, only that digit is taken back: the text has not changed yet, so
// redrawing it is enough.
void StringEditor::Backspace() {
  if (table_.HexProgramming && nibblePending_) {
    nibblePending_ = false;
    RedrawStringArea();
    return;
  }
  if (c_ <= 1) {
    Bell();
    return;
  }
  // Stepping left first makes c_ the position of the byte to remove, which also brings it inside
  // the text when the cursor stood on the append position.
  --c_;
  // Overwriting, Backspace only moves left.
  if (insertMode_) DeleteAt(c_);
  RedrawStringArea();
}

void StringEditor::Type(uint8_t byte) {
  if (table_.HexProgramming) {
    TypeHex(byte);
    return;
  }
  // PutByte does no check of its own: one byte more than 255 would be written past the text field
  // and wrap the one-byte length to 0.
  if (Length() == static_cast<int>(kTextMax)) {
    Bell();
    return;
  }
  PutByte(byte);
  RedrawStringArea();
}

// Builds a byte from two keys, the high digit first. Typing 4 and then f keeps 64 as pending, then
// adds 15 and puts 79, which is 4Fh. A key that is no hex digit rings the bell and leaves a
// pending digit waiting.
void StringEditor::TypeHex(uint8_t ch) {
  if (ch >= 'a' && ch <= 'f') ch = static_cast<uint8_t>(ch - 'a' + 'A');
  const size_t digit = display::kHexDigits.find(static_cast<char>(ch));
  if (digit == std::string_view::npos || Length() == static_cast<int>(kTextMax)) {
    Bell();
    return;
  }
  if (!nibblePending_) {
    // Echoed where the cursor stands, in the hex column; the string is unchanged so far.
    pendingByte_ = static_cast<uint8_t>(digit * 16);
    nibblePending_ = true;
    toolkit_.Screen().Write(std::string(1, static_cast<char>(ch)));
    return;
  }
  nibblePending_ = false;
  PutByte(static_cast<uint8_t>(pendingByte_ + digit));
  RedrawStringArea();
}

// Appends, inserts or overwrites at the cursor, then steps it on, so c_ stays at most one past the
// text. Callers make sure there is room for one more byte.
void StringEditor::PutByte(uint8_t byte) {
  const int length = Length();
  auto& bytes = work_.TextBytes;
  if (c_ == length + 1) {
    bytes[static_cast<size_t>(length)] = byte;
    ++work_.TextLength;
  } else if (insertMode_) {
    // The ranges overlap and move right, so the copy runs from the end. Inserting X at position 2
    // of ABC shifts B and C up by one and gives AXBC.
    std::copy_backward(bytes.begin() + (c_ - 1), bytes.begin() + length,
                       bytes.begin() + length + 1);
    bytes[static_cast<size_t>(c_ - 1)] = byte;
    ++work_.TextLength;
  } else {
    bytes[static_cast<size_t>(c_ - 1)] = byte;
  }
  ++c_;
}

// Closes the gap by moving the following bytes down one place: position 2 of ABC leaves AC. The
// position must lie from 1 to the length; on an empty text the length would wrap to 255.
void StringEditor::DeleteAt(int position) {
  auto& bytes = work_.TextBytes;
  std::copy(bytes.begin() + position, bytes.begin() + Length(), bytes.begin() + (position - 1));
  --work_.TextLength;
}

// Stores under the old number before changing it, since Store and Load both go by CurrentString.
// The sum is computed as int, so stepping back from 1 gives 0, which wraps to 76.
void StringEditor::StepString(int step) {
  Store();
  table_.CurrentString = static_cast<uint16_t>(Wrapped(table_.CurrentString + step));
  Load();
  DrawScreen();
}

// Stores first so that the started screen finds the edits in the table. Unlike EndPrompt it does
// not load again: the working copy, cursor and view carry on unchanged.
void StringEditor::StartScreen(const std::function<void()>& start) {
  Store();
  ui::TextScreen& screen = toolkit_.Screen();
  const uint8_t attr = screen.Attribute();
  start();
  // The screen was given back; the attribute and the cursor shape are the editor's again.
  screen.SetAttribute(attr);
  PlaceCursor();
  ApplyCursorShape();
}

// Opens a prompt and must be matched by EndPrompt. The store is needed because EndPrompt reloads
// the working copy from the table, and the prompts may change the entry there in between.
void StringEditor::BeginPrompt() {
  Store();
  toolkit_.SaveScreen();
  toolkit_.PushWindow();
  toolkit_.SelectWindow(ui::kWholeScreen);
}

void StringEditor::ClearPromptLine() {
  ui::TextScreen& screen = toolkit_.Screen();
  toolkit_.NormalColour();
  Put(screen, ui::kPromptColumn, ui::StatusRow(toolkit_.Screen()),
      std::string(ui::kPromptWidth, ' '));
  screen.GotoXY(ui::kPromptColumn, ui::StatusRow(toolkit_.Screen()));
}

// Undoes BeginPrompt in reverse order, then reloads. Load sets the cursor and view to position 1,
// so that happens after a cancelled prompt too.
void StringEditor::EndPrompt() {
  toolkit_.PopWindow();
  toolkit_.RestoreScreen();
  Load();
  DrawScreen();
}

// Browses by moving the table's own CurrentString, with the edited number kept aside. Enter copies
// the entry shown into the edited one, and a plain Esc leaves it as it was.
void StringEditor::CopyFromString() {
  ui::TextScreen& screen = toolkit_.Screen();
  const int edited = table_.CurrentString;
  BeginPrompt();
  ClearPromptLine();
  const int numberColumn = ui::kPromptColumn + static_cast<int>(kCopyPrompt.size());
  Put(screen, ui::kPromptColumn, ui::StatusRow(toolkit_.Screen()), kCopyPrompt);
  Put(screen, numberColumn, ui::StatusRow(toolkit_.Screen()), std::to_string(edited) + ">");
  toolkit_.SetCursor(true, toolkit_.CursorBlock);
  screen.GotoXY(numberColumn, ui::StatusRow(toolkit_.Screen()));

  bool copy = false;
  for (;;) {
    uint8_t ch = 0;
    uint8_t scan = 0;
    toolkit_.NextDialogKey(ch, scan);
    if (ch == platform::kKeyEnter) {
      copy = true;
      break;
    }
    if (ch != platform::kKeyEsc) continue;
    if (scan == 0) break;
    // After the help the next test sends F10 back for another key, as it does for other keys that
    // do not browse.
    if (scan == platform::F(10)) toolkit_.ShowHelp();
    if (scan != platform::kScanPgUp && scan != platform::kScanPgDn) continue;
    table_.CurrentString = static_cast<uint16_t>(
        Wrapped(table_.CurrentString + (scan == platform::kScanPgDn ? 1 : -1)));
    // The browsed entry as the redraw shows it, without touching it.
    const ProgString& browsed = table_.String(table_.CurrentString);
    // The fields are placed in a local copy, so that looking at a string does not alter its stored
    // text.
    std::array<uint8_t, kTextMax> text = browsed.TextBytes;
    const std::span<uint8_t> shown(text.data(), browsed.TextLength);
    PlaceLengthField(table_, browsed.ChecksumOn != 0, shown);
    PlaceCounter(table_, shown);
    toolkit_.SetCursor(false, false);
    // DrawPositions counts its rows and columns within the data window, while the prompt works on
    // the whole screen; the window is switched for the drawing only.
    toolkit_.PushWindow();
    toolkit_.SelectWindow(ui::kDataWindow);
    DrawPositions(shown, 1, 0);
    toolkit_.PopWindow();
    // The blank erases a digit left from a longer number.
    Put(screen, numberColumn, ui::StatusRow(toolkit_.Screen()),
        std::to_string(table_.CurrentString) + "> ");
    screen.GotoXY(numberColumn, ui::StatusRow(toolkit_.Screen()));
    toolkit_.SetCursor(true, toolkit_.CursorBlock);
  }
  // Enter without having moved to another string has nothing to copy.
  if (copy && table_.CurrentString != edited) {
    // Only the string's own fields: the spare ones carry other settings.
    const ProgString& source = table_.String(table_.CurrentString);
    ProgString& target = table_.String(edited);
    target.SetText(source.Text());
    target.SetName(source.Name());
    target.ChecksumOn = source.ChecksumOn;
  }
  // The number has to be back before EndPrompt, whose Load would otherwise open the browsed
  // string.
  table_.CurrentString = static_cast<uint16_t>(edited);
  EndPrompt();
}

// Changes the name directly in the table entry; EndPrompt then brings it into the working copy. An
// unnamed string is offered as an empty line, not as its marker character.
void StringEditor::ChangeName() {
  ui::TextScreen& screen = toolkit_.Screen();
  BeginPrompt();
  ClearPromptLine();
  Put(screen, ui::kPromptColumn, ui::StatusRow(toolkit_.Screen()), kNamePrompt);
  Put(screen, kNameEndColumn, ui::StatusRow(toolkit_.Screen()), ">");
  ProgString& entry = table_.String(table_.CurrentString);
  std::string name = entry.HasName() ? std::string(entry.Name()) : std::string();
  toolkit_.SetCursor(true, toolkit_.CursorBlock);
  static const std::string kAllowed = NameCharacters();
  if (toolkit_.EditLine(name, kAllowed, kNameColumn, ui::StatusRow(toolkit_.Screen()),
                        static_cast<int>(kNameMax))) {
    // An emptied line removes the name by storing the marker that HasName looks for.
    if (name.empty()) {
      entry.SetName(std::string_view("\xFF", 1));
    } else {
      entry.SetName(name);
    }
  }
  EndPrompt();
}

// Edits a one-character answer on the prompt line. When it returns false, digit is untouched. The
// conversion subtracts the code of 0, so allowed may hold decimal digits only.
bool StringEditor::AskDigit(std::string_view prompt, std::string_view allowed, std::string initial,
                            int& digit) {
  ClearPromptLine();
  Put(toolkit_.Screen(), ui::kPromptColumn, ui::StatusRow(toolkit_.Screen()), prompt);
  toolkit_.SetCursor(true, toolkit_.CursorBlock);
  const int column = ui::kPromptColumn + static_cast<int>(prompt.size());
  if (!toolkit_.EditLine(initial, allowed, column, ui::StatusRow(toolkit_.Screen()), 1) ||
      initial.empty())
    return false;
  digit = initial[0] - '0';
  return true;
}

// Asks the six questions in turn; one left without a digit keeps its setting, and the next is
// still asked. The answers go straight to the table because the strings share these settings. A
// value typed here is 0 to 9.
void StringEditor::ProtocolParameters() {
  BeginPrompt();
  for (const DigitPrompt& prompt : kProtocolPrompts) {
    int digit = 0;
    if (AskDigit(prompt.text, "0123456789", "", digit)) {
      table_.*prompt.setting = static_cast<int16_t>(digit);
    }
  }
  EndPrompt();
}

void StringEditor::SelectAlgorithm() {
  BeginPrompt();
  int digit = 0;
  // The line starts with the present number, 1 to 5, so accepting it unchanged selects the same
  // algorithm again.
  if (AskDigit(kAlgorithmPrompt, "12345", std::to_string(ChecksumAlgorithmNumber(table_)), digit)) {
    SetChecksumAlgorithmNumber(table_, digit);
  }
  EndPrompt();
}

}  // namespace veq::strings
