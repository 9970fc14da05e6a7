#pragma once

#include "ui/Help.h"
#include "ui/Toolkit.h"

namespace veq::shell {

// The 21 help pages in the data window, turned with PgUp and PgDn (wrapping at both ends) and
// left with any other key. Modal: while a page is shown no events are taken from the ring and
// the status line stands still.
class HelpScreens final : public ui::Help {
 public:
  explicit HelpScreens(ui::Toolkit& toolkit) : toolkit_(toolkit) {}

  void ShowHelp() override;
  // A page outside 1 to 21 opens the page shown last.
  void ShowHelpAt(int page) override;

  // The page shown last; 1 until the help has been turned.
  int HelpPage() const { return helpPage_; }

 private:
  void DrawPage();

  ui::Toolkit& toolkit_;
  int helpPage_ = 1;
};

}  // namespace veq::shell
