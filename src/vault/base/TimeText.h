#pragma once

#include <QString>

class QDateTime;

// Entry time stamp: "GMT+0800 2024-03-05 14:07:09" in local time, always in ASCII digits.
QString entry_time_stamp();
// The stamp of a moment, in local time.
QString entry_time_stamp(const QDateTime& at);
// A time as another program's export file gives it, as an entry time stamp: a stamp of this
// program's kept as it is; an ISO 8601 date and time (with "T" or a blank, with or without
// fractions and zone; without a zone it is local time); seconds or milliseconds since 1970.
// Empty for anything else and for a time before 1990 or more than a day ahead.
QString entry_time_stamp_of(const QString& exported);
// Current wall-clock time in whole seconds.
qint64 now_seconds();
// "{h} hours {m} minutes {s} seconds (total {t} seconds)".
QString run_time_text(qint64 seconds);
