#pragma once
// The built tessarin-cli as the tests that run it call it; each such test target defines
// TESSARIN_CLI as the program's path.
#include "common/TestSupport.h"

#include <QStringList>

namespace cli_run {

inline ProgramRun cli(const QStringList& args, const QByteArray& input = QByteArray()) {
    return run_program(QStringLiteral(TESSARIN_CLI), args, input);
}

// The vault and the test's key pair, as every writing command takes them.
inline QStringList keys(const QString& vault) {
    return {"--vault",       vault,
            "--private-key", test_keys::default_private(),
            "--public-key",  test_keys::default_public()};
}

// Adds an entry through the program; whether it succeeded.
inline bool add(const QString& vault, const QString& account, const QString& password = "pw") {
    return cli(QStringList{"add", "--stdin", "--account", account} + keys(vault),
               "\n" + password.toUtf8() + "\n")
               .code == 0;
}

} // namespace cli_run
