#include "common/TestSupport.h"
#include "vault/FastScrypt.h"

#include <QRandomGenerator>
#include <QtTest>
#include <botan/scrypt.h>

class TestFastScrypt : public QObject {
    Q_OBJECT
private slots:
    void rfc7914_vectors_data();
    void rfc7914_vectors();
    void same_as_the_library_on_random_inputs();
};

void TestFastScrypt::rfc7914_vectors_data() {
    add_rfc7914_rows();
}

void TestFastScrypt::rfc7914_vectors() {
    check_rfc7914_row(fast_scrypt);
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
                    reinterpret_cast<const uint8_t*>(salt.constData()), size_t(salt.size()), N, r,
                    p);
        Botan::scrypt(theirs.data(), len, password.constData(), size_t(password.size()),
                      reinterpret_cast<const uint8_t*>(salt.constData()), size_t(salt.size()), N, r,
                      p);
        QVERIFY2(mine == theirs, qPrintable(QStringLiteral("N=%1 r=%2 p=%3").arg(N).arg(r).arg(p)));
    }
}

QTEST_GUILESS_MAIN(TestFastScrypt)
#include "tst_fast_scrypt.moc"
