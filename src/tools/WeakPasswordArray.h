#pragma once

#include <QStringList>

// The 1,000 common weak passwords the strength checker knows, compiled into the program from
// data/weak_passwords.txt (see data/WEAK_PASSWORDS_SOURCE.md for source and licence).
namespace weak_passwords {
const QStringList& list();
}
