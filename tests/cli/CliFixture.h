#pragma once
// What the tests that run the built tessarin-cli on real files share: a temporary folder with
// a vault path, the program run with the test's keys, and small file helpers.
#include "common/TestSupport.h"
#include "vault/crypto/KeyFiles.h"
#include "vault/file/VaultFile.h"
#include "vault/storage/VaultLock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

using Result = ProgramRun;

inline void write_text(const QString& path, const QByteArray& text) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(text), qint64(text.size()));
}

inline mode_t mode_of(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// The records of an exported file without its time column, which an import renews.
inline QStringList without_time(const QByteArray& exported) {
    QStringList rows;
    for (const QString& line : QString::fromUtf8(exported).split("\r\n", Qt::SkipEmptyParts))
        rows << line.section(',', 0, -2);
    return rows;
}

// A temporary folder with a vault path for each test; set_up() runs before each test function.
class CliFixture : public QObject {
protected:
    // A key pair with the real key derivation (512 MiB a lane), made once for the run.
    std::unique_ptr<QTemporaryDir> real_keys;
    std::unique_ptr<QTemporaryDir> dir;
    QString vault;
    QStringList read_args(const QString& path) const {
        return {"--stdin", "--vault", path, "--private-key", test_keys::default_private()};
    }
    QStringList keys() const {
        return {"--vault",       vault,
                "--private-key", test_keys::default_private(),
                "--public-key",  test_keys::default_public()};
    }

    void set_up() {
        dir = std::make_unique<QTemporaryDir>();
        vault = dir->filePath("v.tsp");
    }

    Result cli(const QStringList& args, const QByteArray& input = QByteArray()) {
        return run_program(QStringLiteral(TESSARIN_CLI), args, input);
    }

    // A vault holding one entry, alice, written straight through the core.
    void make_vault_with_alice() {
        RecordingSink sink;
        vault_file::create_new_password_file(sink, vault, test_keys::default_public());
        vault_ops::add_password(sink, sink.document, "alice", "alice secret", "---", "---");
        vault_file::write_password(sink, sink.document, vault, test_keys::default_public());
    }
};
