/*
 * Sizes a window to the primary screen's free area and then centres it, in that order because
 * centring reads the new size.
 */
#include "app/ScreenFit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace screen_fit {

namespace {

void center(QWidget& window) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect room = screen->availableGeometry();
    // The clamp keeps a window larger than the room at its top left corner.
    const int x = room.x() + std::max(0, int(std::floor((room.width() - window.width()) / 2.0)));
    const int y = room.y() + std::max(0, int(std::floor((room.height() - window.height()) / 2.0)));
    window.move(x, y);
}

} // namespace

// A free area of 1366 x 768 leaves 1350 x 720, giving size 1300 x 720, minimum 1100 x 720 and
// offset 33, 24.
void fit_and_center(QWidget& window) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect room = screen ? screen->availableGeometry() : QRect(0, 0, 1300, 920);
    const int width_room = std::max(640, room.width() - 16);
    const int height_room = std::max(480, room.height() - 48);
    window.resize(std::min(1300, width_room), std::min(920, height_room));
    window.setMinimumSize(std::min(1100, width_room), std::min(880, height_room));
    center(window);
}

} // namespace screen_fit
