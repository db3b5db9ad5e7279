#pragma once
// Colours a widget took from the palette by hand (a secondary text colour set into its own palette, a symbol drawn
// in the text colour) are kept by Qt across a switch of the appearance: an explicitly set role and a drawn pixmap do
// not follow the application's palette. followPalette() runs `apply` now and again after each palette change of the
// owner, once every widget has taken the new palette, so such colours are taken afresh. `apply` must leave a
// palette it would not change alone (setting it again is a change of its own). The follower is a child of the owner
// and ends with it. GUI thread only.

#include <QWidget>
#include <functional>

namespace tolvanic {

void followPalette(QWidget* owner, std::function<void()> apply);

// Draws the widget's text in the secondary colour of the palette it sits in, now and after each switch.
void useSecondaryColor(QWidget* widget);

}  // namespace tolvanic
