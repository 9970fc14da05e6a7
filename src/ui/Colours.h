/*
 * Maps six text roles to screen attributes, so that callers name a role and not a colour. The set
 * is chosen first; until then each role has attribute 0. After that a role method passes its
 * attribute to the screen, while the Attr getters return it and leave the screen alone.
 */
#pragma once

#include <cstdint>

#include "ui/TextScreen.h"

namespace veq::ui {

// The six colour roles, formed once at start-up from the monochrome or the colour set; each
// selects its attribute for the text written afterwards.
class Colours {
 public:
  explicit Colours(TextScreen& screen) : screen_(screen) {}

  // Replaces just the table. The screen keeps its current attribute until a role method is called
  // again. In both sets a blink role is its plain role with bit 7 added, as 0x1E and 0x9E, and the
  // inverse roles are 0x70.
  void ChooseColourSet(bool colour) {
    roles_ = colour ? Roles{0x1E, 0x9E, 0x1C, 0x9C, 0x70, 0x70}
                    : Roles{0x07, 0x87, 0x0F, 0x8F, 0x70, 0x70};
  }
  void NormalColour() { screen_.SetAttribute(roles_.normal); }
  void NormalBlinkColour() { screen_.SetAttribute(roles_.normalBlink); }
  void HighlightColour() { screen_.SetAttribute(roles_.highlight); }
  void HighlightBlinkColour() { screen_.SetAttribute(roles_.highlightBlink); }
  void InverseColour() { screen_.SetAttribute(roles_.inverse); }
  void InverseColour2() { screen_.SetAttribute(roles_.inverse2); }
  uint8_t NormalAttr() const { return roles_.normal; }
  uint8_t NormalBlinkAttr() const { return roles_.normalBlink; }
  uint8_t HighlightAttr() const { return roles_.highlight; }
  uint8_t HighlightBlinkAttr() const { return roles_.highlightBlink; }
  uint8_t InverseAttr() const { return roles_.inverse; }
  uint8_t Inverse2Attr() const { return roles_.inverse2; }

 private:
  struct Roles {
    uint8_t normal;
    uint8_t normalBlink;
    uint8_t highlight;
    uint8_t highlightBlink;
    uint8_t inverse;
    uint8_t inverse2;
  };
  TextScreen& screen_;
  Roles roles_{};
};

}  // namespace veq::ui
