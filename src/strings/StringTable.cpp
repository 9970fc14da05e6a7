#include "strings/StringTable.h"

namespace veq::strings {

StringTable::StringTable() {
  DefaultStrings(*this);
}

void DefaultStrings(StringTable& table) {
  table.ChecksumAlgorithm = 0;
  table.ChecksumStart = 1;
  table.ChecksumEnd = 0;
  table.ChecksumAfter = 0;
  table.CounterPosition = 0;
  table.LengthPosition = 0;
  table.LengthCompensation = 0;
  table.HexProgramming = false;
  table.CurrentString = 1;
  for (ProgString& entry : table.Entries) {
    entry = ProgString{};
    entry.SetName(std::string_view("\xFF", 1));
  }
  // Entry 1's spare byte, the menu's sort order, is thereby by number.
  table.SetMenuSelection(1);
}

}  // namespace veq::strings
