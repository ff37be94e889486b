#pragma once

class QWidget;

namespace screen_fit {

// 1300 x 920, at least 1100 x 880, where the screen has room; on a smaller screen the window
// starts within the area the desktop leaves free and its minimum never exceeds it (room is
// kept for the title bar and borders the window manager adds). Then centred on the screen.
void fit_and_center(QWidget& window);

} // namespace screen_fit
