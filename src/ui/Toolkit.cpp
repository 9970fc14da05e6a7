#include "ui/Toolkit.h"

namespace veq::ui {

namespace {

constexpr uint8_t kAttrColourStartup = 0x0E;
constexpr uint8_t kAttrMonoStartup = 0x0F;

}  // namespace

Toolkit::Toolkit(TextScreen& screen, platform::Keyboard& keyboard, platform::Terminal& terminal,
                 platform::Waiter& waiter, platform::Clock& clock, platform::Files& files)
    : screen_(screen),
      terminal_(terminal),
      windows_(screen),
      colours_(screen),
      messages_(screen, colours_, clock),
      idler_(screen, messages_, terminal, waiter, clock),
      keys_(keyboard, idler_, messages_),
      editor_(screen, keys_),
      lister_(screen, files) {
  screen_.SetBell([this] { terminal_.Bell(); });
  // Until start-up chooses, the roles follow the terminal, so nothing is drawn black on black.
  colours_.ChooseColourSet(terminal_.HasColours());
  screen_.SetAttribute(terminal_.HasColours() ? kAttrColourStartup : kAttrMonoStartup);
}

Toolkit::~Toolkit() {
  screen_.SetBell(nullptr);
}

void Toolkit::NextDialogKey(uint8_t& ch, uint8_t& scan, const std::function<void()>& eachPass) {
  for (;;) {
    RefreshStatus();
    if (eachPass) eachPass();
    if (keys_.PollKey(ch, scan)) return;
    if (dialog_.idle) {
      dialog_.idle();
    } else {
      idler_.Idle(-1);
    }
  }
}

void Toolkit::ShowMessageAndWait(std::string_view text) {
  // Whatever was shown or waiting gives way to it.
  messages_.Clear();
  messages_.ShowMessage(text);
  for (;;) {
    messages_.Expire();
    if (!messages_.Shown() || idler_.Stopping()) return;
    uint8_t ch = 0;
    uint8_t scan = 0;
    if (keys_.PollKey(ch, scan) || keys_.LastPollReadKey()) continue;
    // Not Idle: a stop ends the wait here, and the caller's next wait throws.
    idler_.Rest(messages_.MsUntilDue());
  }
}

}  // namespace veq::ui
