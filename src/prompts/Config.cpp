#include "prompts/Config.h"

#include <QDate>

int config::_year() {
    // The year of the program's first look at the calendar, which is its start.
    static const int start_year = QDate::currentDate().year();
    return start_year;
}
