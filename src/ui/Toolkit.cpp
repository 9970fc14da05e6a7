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
      idler_(screen, terminal, waiter, clock),
      keys_(keyboard, idler_),
      editor_(screen, keys_),
      messages_(screen, windows_, colours_, keys_, idler_),
      lister_(screen, files) {
  screen_.SetBell([this] { terminal_.Bell(); });
  // Until start-up chooses, the roles follow the terminal, so nothing is drawn black on black.
  colours_.ChooseColourSet(terminal_.HasColours());
  screen_.SetAttribute(terminal_.HasColours() ? kAttrColourStartup : kAttrMonoStartup);
}

Toolkit::~Toolkit() {
  screen_.SetBell(nullptr);
}

}  // namespace veq::ui
