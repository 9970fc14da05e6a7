#pragma once

namespace veq::ui {

// The built-in help that every screen offers on F10. Both calls bring the caller's screen,
// window and cursor back exactly as they were.
class Help {
 public:
  virtual ~Help() = default;
  // From the page shown last.
  virtual void ShowHelp() = 0;
  // From page 1 to 21, which becomes the page shown last.
  virtual void ShowHelpAt(int page) = 0;
};

// For a screen run where no help is wired in (tests of the screen alone).
class NoHelp final : public Help {
 public:
  void ShowHelp() override {}
  void ShowHelpAt(int) override {}
};

}  // namespace veq::ui
