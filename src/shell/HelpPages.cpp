#include "shell/HelpPages.h"

#include <array>

namespace veq::shell {
namespace {

// Each page: the title, an empty line, the body; at most 16 lines of at most 77 columns, so that
// a page fits the data window above the prompt line without wrapping.

constexpr HelpLine kPage1[] = {
    {"                             GENERAL DESCRIPTION"},
    {""},
    {" The Vorb serial analyzer is intended for debugging and testing of"},
    {" asynchronous serial interfaces on COM1 and COM2. When both ports are"},
    {" present, both directions of a line can be monitored at the same time."},
    {" Data is transmitted from the keyboard, from a file or from 76"},
    {" programmable strings. The modem signals CTS, DSR, DCD and RI are shown"},
    {" on the status line."},
    {""},
    {" Display modes, selected with ALT E:"},
    {" HEX  16 characters per line in hex and as text, with line error marks"},
    {" TTY  Text lines, broken at the newline character"},
    {" tty  Text lines without newline character, broken at CR and LF"},
    {" CNT  One line per event with the modem signals and the time in mS"},
    {" cnt  As CNT, with the modem signals drawn as traces"},
};

constexpr HelpLine kPage2[] = {
    {"                             FUNCTION KEYS 1/2"},
    {""},
    {" ESC       Return to DOS               Alt  F1    Read configuration file"},
    {" F1        Setup com. parameters       Alt  F2    Save configuration"},
    {" F2        Xmit string from menu       Alt  F3    Program strings"},
    {" F3        Setup                       Alt  F4    Xmit a file"},
    {" HOME      Clear Screen                Alt  F5    Program trigger"},
    {" Sh Fn     Xmit string n (1-10)        Alt  F8    Split file logging"},
    {" Alt L-Sh  Hex input 0-9,A-F           Alt  F9    Clear logfiles"},
    {" F7        Cont. string transmission   Alt  F10   Clear reception buffer"},
    {" F5        Transmitt current string"},
    {" F9        Push to DOS"},
    {" F10       Helpscreens"},
    {""},
    {" F12 Fn    Same as Alt Fn, where the desktop takes the Alt F keys"},
    {" Alt H     Helpscreens, where the terminal takes F10"},
};

// The Alt keys are sorted by letter, left to right and then down, so a new key in the middle moves
// the ones after it. PgUp and PgDn are described here for the review of received data; while a
// help page is shown, HelpScreens uses the same keys to turn pages.
constexpr HelpLine kPage3[] = {
    {"                             FUNCTION KEYS 2/2"},
    {""},
    {" Alt A  Arm trigger                    Alt B  Binary log in VEQ_BIN.LOG"},
    {" Alt C  Display control char.          Alt E  Hex/tty/cnt display"},
    {" Alt F  Log changes only               Alt I  Channel identity"},
    {" Alt K  Xmit 250 mS break              Alt L  Ascii log in VEQ.LOG"},
    {" Alt M  Mute screen                    Alt N  National characters"},
    {" Alt P  Ascii log on printer           Alt S  Secondary channel"},
    {" Alt T  Timestamp loglines             Alt X  XonXoff handshaking"},
    {""},
    {" F12 followed by a key works as Alt with that key: F12 a is Alt A."},
    {" Hex input: hold Alt and Shift and type two hex digits 0-9, A-F."},
    {""},
    {" PgUp PgDn Up Down  Review what scrolled away; End or Esc: back."},
    {" In review: / finds text or hex bytes (41 42 0D), n N next, Home oldest."},
};

// The line of error names is the one entry in these tables with marks. Its second string lies
// under the first, column by column: the non-blanks at offsets 5 and 13 hit the F and E of Framing
// Error, and those at 49 and 53 the B and K of BreaK. DrawPage tests only for a non-blank, so the
// letter used does not matter, but changing the text means shifting the marks too. The blinking E
// described below it is drawn by MainScreen::DrawStatusFields.
constexpr HelpLine kPage4[] = {
    {"                          COMMUNICATION PARAMETERS"},
    {""},
    {" The communication parameters can be changed at any time, also while"},
    {" data is being received: F1, then the arrows (see the next page)."},
    {""},
    {" In the HEX display a character received with a line error is shown"},
    {" as a blinking mark in place of its hex value:"},
    {"     Framing Error, Parity Error, Overrun Error, BreaK",
     "     B       B      B      B      B       B      B   B"},
    {""},
    {" A line error also makes the E on the status line blink. The E is"},
    {" cleared with ALT F10 (F12 F10), which also clears the reception"},
    {" buffer, and by every change of the communication parameters."},
    {""},
    {" The port that is not the primary port serves as secondary channel"},
    {" (ALT S). Data of the secondary channel is shown highlighted."},
};

// This page opens with a sentence in place of a centred title. Explanations start at column 17,
// and the continuation line of the modem signals is indented by 16 spaces to meet them.
constexpr HelpLine kPage5[] = {
    {" The status line displays the following parameters:"},
    {""},
    {" Port           1 or 2 (COM1 or COM2)"},
    {" Baudrate       110 to 115200 (10K5 = 10470, 19K2 = 19200, 115K = 115200)"},
    {" Databits       7 or 8"},
    {" Parity         None, Even, Odd, Mark, Space or 9 bit multidrop"},
    {" Stopbits       1 or 2"},
    {" Newline        < before or > after a newline character 00H-FFH"},
    {" Modem signals  RTS, DTR, CTS, DSR, DCD and RI:"},
    {"                normal = negated, highlighted = asserted"},
    {""},
    {" Setup with F1: Left/right arrows  select a parameter"},
    {"                Up/down arrows     change the parameter"},
    {"                ESC                leave the setup"},
};

// Two topics share the page, each with its own heading. In nine bit mode a parity error reported
// by the port marks the ninth bit, which is why MainScreen::DrawStatusFields leaves the E blank
// for it. An escaped quote takes two characters in the source but one column on the screen.
constexpr HelpLine kPage6[] = {
    {"                            9 BIT MULTIDROP MODE"},
    {""},
    {" In 9 bit multidrop mode (parity 9) the parity bit is the 9th bit:"},
    {" Characters typed on the keyboard are sent with space parity."},
    {" Strings are sent with mark parity on their first character (the"},
    {" address) and with space parity on the others."},
    {" Characters received with mark parity are shown highlighted."},
    {""},
    {""},
    {"                         RTS/CTS HANDSHAKING"},
    {""},
    {" With the RTS output set to \"rts\" on the status line, RTS is asserted"},
    {" before transmitting and the characters are sent only after CTS has been"},
    {" asserted. The CTS indicator then reads \"cts\". If CTS does not come,"},
    {" the transmission is abandoned with a message."},
};

// The XON and the blinking XOFF named here are the words MainScreen::DrawStatusFields writes while
// the handshaking is enabled, so the page and that method have to change together.
constexpr HelpLine kPage7[] = {
    {"                        XON/XOFF HANDSHAKING"},
    {""},
    {" ALT X switches XON/XOFF handshaking on or off; while it is on, the"},
    {" status line shows XON. A received XOFF (13H, ^S) makes it blink XOFF"},
    {" and holds the transmission; XON (11H, ^Q) resumes it."},
    {" XON/XOFF handshaking is used only for file transmission."},
    {""},
    {""},
    {"                  FILE TRANSMISSION ON THE PRIMARY PORT"},
    {""},
    {" Any file can be transmitted on the primary port with ALT F4 (F12 F4),"},
    {" with RTS/CTS or XON/XOFF handshaking. The data received meanwhile is"},
    {" shown below the transmission."},
};

// L-n counts back from the end of the string: with 10 characters, L-2 is position 8. The place
// holder rule matters to the user because length and counter overwrite a character, while a
// checksum makes the transmission longer.
constexpr HelpLine kPage8[] = {
    {"                        STRING PROGRAMMING 1/2"},
    {""},
    {" ALT F3 (F12 F3) programs 76 strings of up to 255 characters each, in"},
    {" ASCII or in hex (TAB switches). A checksum byte can be transmitted"},
    {" with each string (Ctrl F2 in the string editor)."},
    {""},
    {" Protocol parameters of all strings (F4 in the editor), 0 = not used:"},
    {" Checksum range     from position n to L-n (L = length of the string)"},
    {" Length             L-n written into a position of the string"},
    {" Counter            a transmission counter 0-255 written into a position"},
    {" Checksum position  the checksum is transmitted after position L-n"},
    {""},
    {" Length and counter replace the character in their position, which must"},
    {" be there as a place holder; only the checksum byte is inserted."},
    {" F6 in the string editor prints one string or all strings."},
};

// The example can be checked by hand with abc = 61H, 62H, 63H. XOR: 61 ^ 62 = 03, ^ 63 = 60H. XOR
// and ROR: 61 becomes B0, B0 ^ 62 = D2 becomes 69, 69 ^ 63 = 0A becomes 05H. ADD: the sum is 126H,
// of which 26H remains. The start value 0 is stated for 1 to 3 only, as both CRCs start with
// FFFFH.
constexpr HelpLine kPage9[] = {
    {"                        STRING PROGRAMMING 2/2"},
    {""},
    {" Five checksum algorithms; 1 to 3 start with 0 and give one byte:"},
    {" 1  XOR          Every character is XORed into the checksum."},
    {" 2  XOR and ROR  Every character is XORed into the checksum, which is"},
    {"                 then rotated right by one bit."},
    {" 3  ADD          Every character is added to the checksum, modulo 256."},
    {" 4  CRC-16/MODBUS       two bytes, low byte first (Modbus RTU)"},
    {" 5  CRC-16/CCITT-FALSE  two bytes, high byte first"},
    {" Example: the text abc gives 60H (XOR), 05H (XOR and ROR), 26H (ADD)."},
    {""},
    {" The algorithm is selected with F8 in the string editor (ALT F3, F12 F3)"},
    {" and is the same for all strings."},
};

// Keys depend on the screen they are pressed on: F9 here sends a script, while page 2 lists F9 of
// the main screen as the way to the shell.
constexpr HelpLine kPage10[] = {
    {"                      STRING TRANSMISSION MENU"},
    {""},
    {" F2 on the main screen shows the strings in a point-and-shoot menu."},
    {""},
    {" Arrows  Select a string; it becomes the current string (F5)"},
    {" A       Sort the strings alphanumerically by name"},
    {" N       Sort the strings numerically"},
    {" ENTER   Transmit the selected string"},
    {" TAB     Transmit the selected string and leave the menu"},
    {" F7      Transmit the selected string repeatedly"},
    {" F9      Transmit the selected string as script"},
    {" ALT F3  Program the selected string (F12 F3)"},
    {" ESC     Leave the menu"},
};

// The part numbers in the titles of pages 11 to 13 are plain text, so adding or removing a trigger
// page means editing all three.
constexpr HelpLine kPage11[] = {
    {"                      PROGRAMMABLE TRIGGER 1/3"},
    {""},
    {" A programmable string can be used as trigger, to start or stop the"},
    {" display and logging of the received data of both channels."},
    {""},
    {" The trigger is not used in the CNT and cnt display modes."},
    {""},
    {" The characters received on the primary channel are compared with the"},
    {" trigger string, character by character. While the trigger is armed,"},
    {" the data of both channels is held back until the whole trigger string"},
    {" has been received."},
};

// Option names start at column 2 and their explanations at column 24; continuation lines carry 23
// spaces to stay under them.
constexpr HelpLine kPage12[] = {
    {"                      PROGRAMMABLE TRIGGER 2/3"},
    {""},
    {" When the trigger string has been received:"},
    {" Pre trig characters   that many characters from before the trigger are"},
    {"                       shown (ALL: nothing is held back)"},
    {" Triggerstring         the trigger string itself is shown (YES/NO)"},
    {" Post trig characters  that many characters after the trigger are shown,"},
    {"                       or Until NL (the next newline character), or All"},
    {" Move to string        characters shown are copied into a string, which"},
    {"                       must be long enough: the data overwrites it"},
    {" Transmitt string      a string is transmitted as answer"},
    {" Automatic rearm       the trigger is armed again, or it halts"},
    {""},
    {" !!!  Some combinations above may give unexpected results."},
};

// The note on the lower-case a follows from the hex input on page 3: Alt and Shift with 0-9 or A-F
// type half a byte, and A is one of those digits.
constexpr HelpLine kPage13[] = {
    {"                      PROGRAMMABLE TRIGGER 3/3"},
    {""},
    {" Program the trigger with ALT F5 (F12 F5): the trigger string, what to"},
    {" show before and after it, the characters to move, the answer string and"},
    {" the rearm. ALT F3 (F12 F3) there programs the trigger string itself."},
    {""},
    {" Then arm the trigger with ALT A. TRIG-ARM blinks on the status line"},
    {" while the trigger waits for the trigger string."},
    {" After the trigger TRIG- is shown while the characters after it are"},
    {" collected; TRIG-HALT blinks when the trigger has halted. ALT A again"},
    {" switches the trigger off."},
    {""},
    {" ALT A needs a lower-case a: with Caps Lock on or Shift held the terminal"},
    {" sends it as the first half of a hex byte. F12 a works as well."},
    {" Desktops often keep ALT F3 and ALT F5 for themselves: F12 F3, F12 F5."},
};

// The remark on CR LF rests on the line breaks given on page 1: TTY breaks at the newline
// character, tty at both CR and LF.
constexpr HelpLine kPage14[] = {
    {"                          TIMESTAMPING"},
    {""},
    {" ALT T puts a timestamp at the end of every line in the TTY and tty"},
    {" display modes and in the ASCII log: the date and time of the first"},
    {" character of the line, with a resolution of 1 second."},
    {" With lines ending in CR LF, TTY mode shows an empty line after every"},
    {" line; tty mode shows one line per row, each with its timestamp."},
    {""},
    {" In the CNT and cnt display modes every event has a timestamp with a"},
    {" resolution of 0.1 mS: the time since VEQ was started and the time"},
    {" since the previous event, in mS."},
};

// The Swedish letters are given as CP437 bytes, 8FH being a capital A with ring. A hex escape
// takes in every hex digit that follows it, so the space after each one is needed to end it. The
// doubled backslash is one column on the screen, which makes its line look one column too wide in
// the source.
constexpr HelpLine kPage15[] = {
    {"                            NATIONAL CHARACTERS"},
    {""},
    {" ALT N switches national character filtering on or off. It works on the"},
    {" display, in the logs and on the keyboard."},
    {""},
    {" With the language SV (shown on the status line) incoming characters are"},
    {" shown and logged as the Swedish letters:"},
    {"     ]  as  \x8F  (8FH)          }  as  \x86  (86H)"},
    {"     [  as  \x8E  (8EH)          {  as  \x84  (84H)"},
    {"     \\  as  \x99  (99H)          |  as  \x94  (94H)"},
    {"     ^  as  \x9A  (9AH)          ~  as  \x81  (81H)"},
    {""},
    {" The same letters typed on the keyboard are transmitted as ], [, \\, ^"},
    {" and }, {, |, ~. The CNT and cnt displays and the binary log are not"},
    {" filtered."},
};

// The three ways to a configuration are listed by who names the file: nobody, the command line, or
// the user while the program runs. ALT F1 and ALT F2 also stand in the key table on page 2.
constexpr HelpLine kPage16[] = {
    {"                         CONFIGURATION FILES"},
    {""},
    {" All settings and the 76 strings are kept in a configuration file."},
    {""},
    {" When VEQ is started without a file name, CONFIG.VEQ is read from the"},
    {" current directory; without CONFIG.VEQ the default settings are used."},
    {" A file name given at the start (veq MYFILE.VEQ) is read instead."},
    {""},
    {" While VEQ is running any configuration file can be read and written:"},
    {" ALT F1 (F12 F1)  Read a configuration file"},
    {" ALT F2 (F12 F2)  Save the configuration in a file"},
    {""},
    {" Files of versions older than V1.04L are refused; the defaults are used."},
};

// Pages 17 to 20 form one numbered list whose count runs on across the pages; the 1/4 to 4/4 in
// the titles is typed by hand.
constexpr HelpLine kPage17[] = {
    {"           SOFTWARE CHANGES MADE AFTER THE HANDBOOK WAS PRINTED 1/4"},
    {""},
    {" 1. Triggered data can be copied into a string: on the trigger screen"},
    {"    (ALT F5, F12 F5) select the string, the number of characters to move,"},
    {"    the position in the received data to move from and the position in"},
    {"    the string to move to."},
    {" 2. The display modes CNT, cnt and tty (ALT E). CNT and cnt show every"},
    {"    character and every change of the modem signals on a line of its"},
    {"    own with the time in mS, the modem signals as digits (CNT) or as"},
    {"    traces (cnt). tty shows text lines without the newline character."},
    {" 3. Timestamps on the lines of the TTY and tty modes and of the ASCII"},
    {"    log (ALT T): the date and time of the first character of the line."},
};

// The log name VEQ.LOG also stands on pages 3 and 20 and in the contact lines of the fatal screen,
// and 10K5 is explained on page 5 as well.
constexpr HelpLine kPage18[] = {
    {"           SOFTWARE CHANGES MADE AFTER THE HANDBOOK WAS PRINTED 2/4"},
    {""},
    {" 4. Channel identity (ALT I): the text of string 75 is put in front of"},
    {"    the lines of the primary channel, string 76 of the secondary one."},
    {" 5. Hex input: any character is typed as two hex digits 0-9, A-F with"},
    {"    ALT and Left Shift held (here: Alt and Shift)."},
    {" 6. The received data is shown during file transmission."},
    {" 7. Split file logging (ALT F8, F12 F8): when VEQ.LOG has grown beyond"},
    {"    the limit (10 KB to 30 MB) it becomes VEQ_BAK.LOG and a new VEQ.LOG"},
    {"    is started. The L on the status line is then highlighted."},
    {" 8. Continuous transmission of the current string with F7."},
    {" 9. The baud rate 10470 is shown as 10K5."},
};

// Item numbers go from 13 to 16, so a number does not give an item's position in the list. The
// string number after X has two digits: string 7 is X07. From item 10 on, continuation lines are
// indented by one more space.
constexpr HelpLine kPage19[] = {
    {"           SOFTWARE CHANGES MADE AFTER THE HANDBOOK WAS PRINTED 3/4"},
    {""},
    {" 10. Scripts: F9 in the string editor or the string menu transmits a"},
    {"     string as script. Commands: Xnn transmits string nn (01-76),"},
    {"     W waits 500 mS, S stops the script."},
    {" 11. Keyboard transmission in 9 bit mode is made with parity 0."},
    {" 12. The current string follows the selection in the string menu (F2)."},
    {" 13. F5 transmits the current string."},
    {" 16. Bit error measurement with F2 in the string editor: the string is"},
    {"     transmitted in a loop-back and the errors are counted."},
};

// The XON rule in item 18 adds to page 7, which tells how the handshaking is switched on and
// shown.
constexpr HelpLine kPage20[] = {
    {"           SOFTWARE CHANGES MADE AFTER THE HANDBOOK WAS PRINTED 4/4"},
    {""},
    {" 17. F3 opens the setup screen: a transmission delay of 0 to 1000 mS"},
    {"     before every character transmitted."},
    {" 18. XON/XOFF handshaking during file transmission: after XOFF the"},
    {"     transmission resumes on XON (11H) only, not on any character."},
    {" 19. Push to the shell with F9: a shell, a pager or an editor on VEQ.LOG"},
    {"     or a script of your own; VEQ goes on where it was after the return."},
};

constexpr HelpLine kPage21[] = {
    {"           CONNECTING COM1 AND COM2 TO THE ASYNCHRONOUS LINE"},
    {""},
    {" Signal  9 pin  25 pin  I/O        Signal  9 pin  25 pin  I/O"},
    {" RD        2      3      I         DSR       6      6      I"},
    {" TD        3      2      O         DCD       1      8      I"},
    {" SG        5      7      -         DTR       4     20      O"},
    {" RTS       7      4      O         RI        9     22      I"},
    {" CTS       8      5      I         (male connectors on the PC)"},
    {""},
    {" On Linux: veq --com1 DEVICE --com2 DEVICE, where DEVICE is a tty such"},
    {" as /dev/ttyUSB0, pty (a pseudo-terminal for another program) or demo;"},
    {" --demo puts both ports on the demo line, --printer TARGET the printer."},
    {" F12 then a key is Alt with that key; Alt+Shift and two hex digits type"},
    {" a byte."},
    {" The optional breakout box RIVERI will in most cases make special cables"},
    {" unnecessary."},
};

// The order here sets the page numbers: the entry at index 0 is page 1. Spans let pages of
// different length share one array, and they stay valid because the tables have static storage. An
// entry beyond kHelpPageCount does not compile, but one too few does and leaves an empty span,
// which would show as a page with only the prompt.
constexpr std::array<std::span<const HelpLine>, kHelpPageCount> kPages = {
    kPage1,  kPage2,  kPage3,  kPage4,  kPage5,  kPage6,  kPage7,
    kPage8,  kPage9,  kPage10, kPage11, kPage12, kPage13, kPage14,
    kPage15, kPage16, kPage17, kPage18, kPage19, kPage20, kPage21,
};

}  // namespace

// Page 21 reads index 20, while 0 and 22 return an empty span.
std::span<const HelpLine> HelpPageLines(int page) {
  // The test must come before the cast: page 0 would otherwise turn into the largest size_t and
  // read far outside the array.
  if (page < 1 || page > kHelpPageCount) return {};
  return kPages[static_cast<size_t>(page - 1)];
}

}  // namespace veq::shell
