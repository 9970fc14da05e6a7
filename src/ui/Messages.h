#pragma once

#include <cstdint>
#include <string_view>

#include "ui/Colours.h"
#include "ui/Idler.h"
#include "ui/KeyInput.h"
#include "ui/TextScreen.h"
#include "ui/Windows.h"

namespace veq::ui {

// The status-line message: row 24 from column 2, blinking highlight, until a key or about
// 3.9 s; what it covered comes back afterwards.
class Messages {
 public:
  static constexpr int kMessageLength = 54;
  static constexpr int kMessageColumn = 2;
  static constexpr int64_t kMessageNs = 3'900'000'000;
  static constexpr int kMessagePollMs = 100;

  Messages(TextScreen& screen, Windows& windows, Colours& colours, KeyInput& keys, Idler& idler)
      : screen_(screen), windows_(windows), colours_(colours), keys_(keys), idler_(idler) {}

  void ShowMessage(std::string_view text);

 private:
  TextScreen& screen_;
  Windows& windows_;
  Colours& colours_;
  KeyInput& keys_;
  Idler& idler_;
};

}  // namespace veq::ui
