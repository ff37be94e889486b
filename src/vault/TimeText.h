#pragma once

#include <QString>

// Entry time stamp: "GMT+0800 2024-03-05 14:07:09" in local time, always in ASCII digits.
QString entry_time_stamp();
// Current wall-clock time in whole seconds.
qint64 now_seconds();
// "{h} hours {m} minutes {s} seconds (total {t} seconds)".
QString run_time_text(qint64 seconds);
