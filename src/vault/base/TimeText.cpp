/*
 * Formats moments as local entry stamps and converts exported times to the same form. The
 * converter tries this program's own stamp first, then a plain epoch number, then ISO 8601, and
 * passes the resulting moment through one range check before formatting it.
 */
#include "vault/base/TimeText.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <cstdlib>

QString entry_time_stamp() {
    return entry_time_stamp(QDateTime::currentDateTime());
}

QString entry_time_stamp(const QDateTime& at) {
    // Stamps are data, not display text: ASCII digits whatever the user's locale.
    const QDateTime now = at.toLocalTime();
    const int offset = now.offsetFromUtc();
    // The sign is written separately, so the hours and minutes come from the absolute value:
    // -12600 seconds is 210 minutes, giving "-0330".
    const int minutes = std::abs(offset) / 60;
    return QStringLiteral("GMT%1%2%3 %4")
        .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'))
        .arg(QLocale::c().toString(now, QStringLiteral("yyyy-MM-dd HH:mm:ss")));
}

QString entry_time_stamp_of(const QString& exported) {
    const QString text = exported.trimmed();
    static const QRegularExpression own(
        QStringLiteral("^GMT[+-]\\d{4} \\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}$"));
    // Returned unchanged, so the stamp keeps the offset it was made with instead of moving to the
    // local zone.
    if (own.match(text).hasMatch())
        return text;
    QDateTime at;
    static const QRegularExpression digits(QStringLiteral("^\\d{9,14}$"));
    if (digits.match(text).hasMatch()) {
        // At most 14 digits always fit in 64 bits. 1709618829 has ten, so it counts as seconds and
        // gives 2024-03-05 06:07:09 UTC.
        const qint64 number = text.toLongLong();
        // Up to 11 digits are seconds (until the year 5138), more are milliseconds.
        at = text.size() <= 11 ? QDateTime::fromSecsSinceEpoch(number, Qt::UTC)
                               : QDateTime::fromMSecsSinceEpoch(number, Qt::UTC);
    } else {
        static const QRegularExpression iso(
            QStringLiteral("^(\\d{4}-\\d{2}-\\d{2})[T ](\\d{2}:\\d{2}(:\\d{2}(\\.\\d+)?)?)"
                           "\\s*(Z|[+-]\\d{2}:?\\d{2})?$"),
            QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch m = iso.match(text);
        if (!m.hasMatch())
            return QString();
        // Empty when the text names no zone; Qt then reads the time as local.
        QString zone = m.captured(5).toUpper();
        if (zone.size() == 5) // +0200
            zone.insert(3, QLatin1Char(':'));
        at = QDateTime::fromString(m.captured(1) + QLatin1Char('T') + m.captured(2) + zone,
                                   Qt::ISODateWithMs);
    }
    const QDateTime earliest(QDate(1990, 1, 1), QTime(0, 0), Qt::UTC);
    // The nine-digit 100000000 falls in 1973 and is refused here.
    if (!at.isValid() || at < earliest || at > QDateTime::currentDateTimeUtc().addDays(1))
        return QString();
    return entry_time_stamp(at);
}

qint64 now_seconds() {
    return QDateTime::currentSecsSinceEpoch();
}

QString run_time_text(qint64 t) {
    // 3725 seconds give 1 hour, a rest of 125, then 5 seconds and 2 minutes.
    const qint64 hours = t / 3600;
    const qint64 r = t - 3600 * hours;
    const qint64 seconds = r % 60;
    const qint64 minutes = (r - seconds) / 60;
    return QStringLiteral("%1 hours %2 minutes %3 seconds (total %4 seconds)")
        .arg(hours)
        .arg(minutes)
        .arg(seconds)
        .arg(t);
}
