/*
 * A digest of the clipboard's text is taken at each copy and compared with a fresh one before
 * anything is emptied. The timer's path and the immediate one share that check in
 * clear_own_copy(); only the timer's path emits cleared().
 */
#include "app/ClipboardClearer.h"

#include <QClipboard>
#include <QCryptographicHash>
#include <QGuiApplication>

namespace {

QByteArray clipboard_digest() {
    const QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return QByteArray();
    return QCryptographicHash::hash(clipboard->text().toUtf8(), QCryptographicHash::Sha256);
}

} // namespace

ClipboardClearer::ClipboardClearer(Clock* clock, QObject* parent) : QObject(parent), timer(clock) {
    timer.set_single_shot(true);
    timer.set_interval(default_delay);
    connect(&timer, &ClockTimer::timeout, this, &ClipboardClearer::clear_if_unchanged);
}

void ClipboardClearer::set_enabled(bool enable) {
    on = enable;
    if (!on)
        timer.stop();
}

void ClipboardClearer::set_delay(std::chrono::milliseconds delay) {
    timer.set_interval(delay);
}

void ClipboardClearer::copied() {
    // Taken even when the delayed clearing is off, because clear_own_copy() needs it either way.
    digest = clipboard_digest();
    if (on)
        timer.start(); // a newer copy starts the wait anew
}

bool ClipboardClearer::clear_own_copy() {
    timer.stop();
    // An empty digest means no copy is outstanding; without this test it would equal the empty
    // digest of a missing clipboard.
    const bool unchanged = !digest.isEmpty() && clipboard_digest() == digest;
    digest.clear();
    if (!unchanged)
        return false;
    QGuiApplication::clipboard()->clear();
    return true;
}

void ClipboardClearer::clear_if_unchanged() {
    if (clear_own_copy())
        emit cleared();
}
