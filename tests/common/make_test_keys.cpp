// Makes the key files the tests share, once per test run. Small scrypt parameters keep the
// suite fast; the files are otherwise exactly what the program writes.
#include "vault/base/Identity.h"
#include "vault/crypto/KeyFiles.h"

#include <QDir>
#include <QString>
#include <botan/pkcs8.h>
#include <botan/rsa.h>
#include <cstdio>

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_test_keys FOLDER\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(dir);
    const keyfiles::ScryptParams fast{1024, 8, 1};
    try {
        keyfiles::generate_key_files(2048, dir + "/default2048.tskey", dir + "/default2048.tspem",
                                     QString(), fast);
        keyfiles::generate_key_files(1024, dir + "/custom1024.tskey", dir + "/custom1024.tspem",
                                     QStringLiteral("correct horse battery"), fast);
        keyfiles::generate_key_files(1024, dir + "/other1024.tskey", dir + "/other1024.tspem",
                                     QString(), fast);
        const auto plain = keyfiles::generate_rsa_key(1024);
        keyfiles::write_key_file(dir + "/plain1024.pem",
                                 QByteArray::fromStdString(Botan::PKCS8::PEM_encode(*plain)));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_test_keys failed: %s\n", e.what());
        return 1;
    }
    std::printf("test keys written to %s\n", argv[1]);
    return 0;
}
