#include "common/TestSupport.h"

#include <QFile>
#include <stdexcept>

QString test_keys::path(const QString& file_name) {
    return QStringLiteral(TESSARIN_TEST_KEYS_DIR) + QLatin1Char('/') + file_name;
}

QString fixture_path(const QString& file_name) {
    return QStringLiteral(TESSARIN_TEST_FIXTURES_DIR) + QLatin1Char('/') + file_name;
}

void RecordingSink::result(const QString& text) {
    events << QStringLiteral("result: ") + text;
    results << text;
}
void RecordingSink::memory_data(const VaultDocument& d) {
    events << QStringLiteral("memory_data");
    document = d;
}
void RecordingSink::file_status(bool s) {
    events << QStringLiteral("file_status: %1").arg(s ? "true" : "false");
    status = s;
    ++status_count;
}
void RecordingSink::password_list(const PasswordList& l) {
    events << QStringLiteral("password_list");
    list = l;
}
void RecordingSink::decrypt_result(const DecryptResult& r) {
    events << QStringLiteral("decrypt_result");
    decrypted = r;
}

QByteArray read_file(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read test file");
    return f.readAll();
}

void write_file(const QString& path, const QByteArray& content) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(content) != content.size())
        throw std::runtime_error("cannot write test file");
}
