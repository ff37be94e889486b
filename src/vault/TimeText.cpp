/*
 * Formats times as text: a stamp with its UTC offset for entries, and a split of elapsed seconds.
 */
#include "vault/TimeText.h"

#include <QDateTime>
#include <QLocale>
#include <cstdlib>

QString entry_time_stamp() {
    // Stamps are data, not display text: ASCII digits whatever the user's locale.
    const QDateTime now = QDateTime::currentDateTime();
    const int offset = now.offsetFromUtc();
    // The sign is written apart, so the division works on a positive value: -12600 seconds is 210
    // minutes and gives GMT-0330.
    const int minutes = std::abs(offset) / 60;
    return QStringLiteral("GMT%1%2%3 %4")
        .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'))
        .arg(QLocale::c().toString(now, QStringLiteral("yyyy-MM-dd HH:mm:ss")));
}

qint64 now_seconds() {
    return QDateTime::currentSecsSinceEpoch();
}

QString run_time_text(qint64 t) {
    const qint64 hours = t / 3600;
    // 3725 gives 1 hour and leaves 125, then 5 seconds and 2 minutes.
    const qint64 r = t - 3600 * hours;
    const qint64 seconds = r % 60;
    const qint64 minutes = (r - seconds) / 60;
    return QStringLiteral("%1 hours %2 minutes %3 seconds (total %4 seconds)")
        .arg(hours)
        .arg(minutes)
        .arg(seconds)
        .arg(t);
}
