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

ClipboardClearer::ClipboardClearer(QObject* parent) : QObject(parent) {
    timer.setSingleShot(true);
    timer.setInterval(default_delay);
    connect(&timer, &QTimer::timeout, this, &ClipboardClearer::clear_if_unchanged);
}

void ClipboardClearer::set_enabled(bool enable) {
    on = enable;
    if (!on) {
        timer.stop();
        digest.clear();
    }
}

void ClipboardClearer::set_delay(std::chrono::milliseconds delay) {
    timer.setInterval(delay);
}

void ClipboardClearer::copied() {
    if (!on)
        return;
    digest = clipboard_digest();
    timer.start(); // a newer copy starts the wait anew
}

void ClipboardClearer::clear_if_unchanged() {
    const bool unchanged = !digest.isEmpty() && clipboard_digest() == digest;
    digest.clear();
    if (!unchanged)
        return;
    QGuiApplication::clipboard()->clear();
    emit cleared();
}
