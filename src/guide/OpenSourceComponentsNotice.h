#pragma once

#include <QString>

// The notices text: the components this build uses and their licences, generated at build
// time. Stored in pieces, ended by a null pointer.
extern const char* const open_source_notice_parts[];

inline QString open_source_notice() {
    QString text;
    for (const char* const* p = open_source_notice_parts; *p; ++p)
        text += QString::fromUtf8(*p);
    return text;
}
