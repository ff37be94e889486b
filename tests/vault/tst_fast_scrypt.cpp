#include "vault/FastScrypt.h"

#include <QRandomGenerator>
#include <QtTest>
#include <botan/hex.h>
#include <botan/scrypt.h>

class TestFastScrypt : public QObject {
    Q_OBJECT
private slots:
    void rfc7914_vectors_data();
    void rfc7914_vectors();
    void same_as_the_library_on_random_inputs();
};

void TestFastScrypt::rfc7914_vectors_data() {
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<QByteArray>("salt");
    QTest::addColumn<int>("N");
    QTest::addColumn<int>("r");
    QTest::addColumn<int>("p");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("empty") << QByteArray() << QByteArray() << 16 << 1 << 1
                           << QByteArray("77d6576238657b203b19ca42c18a0497f16b4844e3074ae8dfdffa3fede21442"
                                         "fcd0069ded0948f8326a753a0fc81f17e8d3e0fb2e0d3628cf35e20c38d18906");
    QTest::newRow("password/NaCl") << QByteArray("password") << QByteArray("NaCl") << 1024 << 8 << 16
                                   << QByteArray("fdbabe1c9d3472007856e7190d01e9fe7c6ad7cbc8237830e77376634b373162"
                                                 "2eaf30d92e22a3886ff109279d9830dac727afb94a83ee6d8360cbdfa2cc0640");
    QTest::newRow("pleaseletmein") << QByteArray("pleaseletmein") << QByteArray("SodiumChloride") << 16384 << 8 << 1
                                   << QByteArray("7023bdcb3afd7348461c06cd81fd38ebfda8fbba904f8e3ea9b543f6545da1f2"
                                                 "d5432955613f0fcf62d49705242a9af9e61e85dc0d651e40dfcf017b45575887");
}

void TestFastScrypt::rfc7914_vectors() {
    QFETCH(QByteArray, password);
    QFETCH(QByteArray, salt);
    QFETCH(int, N);
    QFETCH(int, r);
    QFETCH(int, p);
    QFETCH(QByteArray, expected);
    std::vector<uint8_t> out(64);
    fast_scrypt(out.data(), out.size(), password.constData(), size_t(password.size()),
                reinterpret_cast<const uint8_t*>(salt.constData()), size_t(salt.size()), size_t(N), size_t(r), size_t(p));
    QCOMPARE(QByteArray::fromStdString(Botan::hex_encode(out, false)), expected);
}

void TestFastScrypt::same_as_the_library_on_random_inputs() {
    QVERIFY(fast_scrypt_vectorised()); // this machine has the instructions
    QRandomGenerator rng(20261215);
    for (int run = 0; run < 40; ++run) {
        const size_t N = size_t(1) << rng.bounded(1, 11);
        const size_t r = size_t(rng.bounded(1, 9));
        const size_t p = size_t(rng.bounded(1, 5));
        QByteArray password(rng.bounded(0, 40), '\0'), salt(rng.bounded(0, 40), '\0');
        for (auto& c : password)
            c = char(rng.bounded(256));
        for (auto& c : salt)
            c = char(rng.bounded(256));
        const size_t len = size_t(rng.bounded(1, 100));
        std::vector<uint8_t> mine(len), theirs(len);
        fast_scrypt(mine.data(), len, password.constData(), size_t(password.size()),
                    reinterpret_cast<const uint8_t*>(salt.constData()), size_t(salt.size()), N, r, p);
        Botan::scrypt(theirs.data(), len, password.constData(), size_t(password.size()),
                      reinterpret_cast<const uint8_t*>(salt.constData()), size_t(salt.size()), N, r, p);
        QVERIFY2(mine == theirs, qPrintable(QStringLiteral("N=%1 r=%2 p=%3").arg(N).arg(r).arg(p)));
    }
}

QTEST_GUILESS_MAIN(TestFastScrypt)
#include "tst_fast_scrypt.moc"
