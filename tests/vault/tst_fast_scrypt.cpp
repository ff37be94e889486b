/*
 * Compares fast_scrypt with Botan's scrypt and with the RFC 7914 rows from the shared test
 * support, once for each kernel the running machine supports. The helpers turn a set of options
 * into a plain scrypt function, so one check can be run against several kernels and memory modes.
 * Botan's result is the expected value wherever no published row exists. The memory tests then
 * lower the limit: as long as one lane fits, the derived bytes must stay the same, and when none
 * fits a ScryptMemoryError must carry the size that was needed.
 */
#include "common/TestSupport.h"
#include "vault/crypto/FastScrypt.h"

#include <QRandomGenerator>
#include <QtTest>
#include <botan/scrypt.h>

namespace {

// Asks at run time, so a machine without AVX-512 runs the remaining kernels instead of failing.
QVector<ScryptKernel> supported_kernels() {
    QVector<ScryptKernel> kernels;
    for (const ScryptKernel k : {ScryptKernel::Library, ScryptKernel::Sse2, ScryptKernel::Avx512})
        if (scrypt_kernel_supported(k))
            kernels << k;
    return kernels;
}

// Captures the options by value, so the returned function stays valid after the caller's options
// object is gone.
ScryptFunction with(const ScryptOptions& options) {
    return [options](uint8_t* out, size_t out_len, const char* pw, size_t pw_len,
                     const uint8_t* salt, size_t salt_len, size_t N, size_t r, size_t p) {
        fast_scrypt(out, out_len, pw, pw_len, salt, salt_len, N, r, p, options);
    };
}

// Password, salt and output length must stay equal to those in library(), because the memory test
// compares the two results directly.
QByteArray derive(const ScryptOptions& options, size_t N, size_t r, size_t p) {
    QByteArray out(32, '\0');
    const uint8_t salt[] = {9, 8, 7};
    with(options)(reinterpret_cast<uint8_t*>(out.data()), size_t(out.size()), "pw", 2, salt,
                  sizeof salt, N, r, p);
    return out;
}

QByteArray library(size_t N, size_t r, size_t p) {
    QByteArray out(32, '\0');
    const uint8_t salt[] = {9, 8, 7};
    Botan::scrypt(reinterpret_cast<uint8_t*>(out.data()), size_t(out.size()), "pw", 2, salt,
                  sizeof salt, N, r, p);
    return out;
}

} // namespace

// Qt Test runs a slot ending in _data first and then calls its partner once per row; the two are
// matched by name alone, so rename them together.
class TestFastScrypt : public QObject {
    Q_OBJECT
private slots:
    void kernel_choice();
    void rfc7914_vectors_data();
    void rfc7914_vectors();
    void same_as_the_library_on_random_inputs();
    void lanes_that_do_not_fit_run_one_after_the_other_data();
    void lanes_that_do_not_fit_run_one_after_the_other();
    void no_lane_fits_is_an_error_not_an_end();
};

void TestFastScrypt::kernel_choice() {
    // Every build on this processor family has SSE2; the choice is the most capable kernel.
    QVERIFY(scrypt_kernel_supported(ScryptKernel::Sse2));
    const ScryptKernel best = best_scrypt_kernel();
    QVERIFY(best == (scrypt_kernel_supported(ScryptKernel::Avx512) ? ScryptKernel::Avx512
                                                                   : ScryptKernel::Sse2));
    QVERIFY(best_scrypt_kernel() == best); // chosen once
}

void TestFastScrypt::rfc7914_vectors_data() {
    add_rfc7914_rows();
}

void TestFastScrypt::rfc7914_vectors() {
    for (const ScryptKernel kernel : supported_kernels()) {
        ScryptOptions options;
        options.kernel = kernel;
        check_rfc7914_row(with(options));
        // A failed check returns from the helper but not from this loop, so the kernel is named
        // here. The failed state lasts for the rest of the row, so kernels tried after a failing
        // one are named as well.
        if (QTest::currentTestFailed())
            qWarning("kernel: %s", scrypt_kernel_name(kernel));
    }
}

void TestFastScrypt::same_as_the_library_on_random_inputs() {
    // The fixed seed repeats the same 40 cases on each run, so a failure can be reproduced.
    QRandomGenerator rng(20261215);
    for (int run = 0; run < 40; ++run) {
        // The upper bound is exclusive: exponents run from 1 to 10, so N is a power of two from 2
        // to 1024, as scrypt requires. In the same way r is 1 to 8 and p is 1 to 4.
        const size_t N = size_t(1) << rng.bounded(1, 11);
        const size_t r = size_t(rng.bounded(1, 9));
        const size_t p = size_t(rng.bounded(1, 5));
        // Lengths run from 0 to 39, so an empty password or salt is a possible case.
        QByteArray password(rng.bounded(0, 40), '\0'), salt(rng.bounded(0, 40), '\0');
        for (auto& c : password)
            c = char(rng.bounded(256));
        for (auto& c : salt)
            c = char(rng.bounded(256));
        // From 1 to 99 bytes, so the output need not be a multiple of the 32-byte hash size.
        const size_t len = size_t(rng.bounded(1, 100));
        std::vector<uint8_t> theirs(len);
        Botan::scrypt(theirs.data(), len, password.constData(), size_t(password.size()),
                      reinterpret_cast<const uint8_t*>(salt.constData()), size_t(salt.size()), N, r,
                      p);
        for (const ScryptKernel kernel : supported_kernels()) {
            ScryptOptions options;
            options.kernel = kernel;
            std::vector<uint8_t> mine(len);
            with(options)(mine.data(), len, password.constData(), size_t(password.size()),
                          reinterpret_cast<const uint8_t*>(salt.constData()), size_t(salt.size()),
                          N, r, p);
            QVERIFY2(mine == theirs, qPrintable(QStringLiteral("%1: N=%2 r=%3 p=%4")
                                                    .arg(scrypt_kernel_name(kernel))
                                                    .arg(N)
                                                    .arg(r)
                                                    .arg(p)));
        }
    }
}

void TestFastScrypt::lanes_that_do_not_fit_run_one_after_the_other_data() {
    // N = 1024, r = 8: each lane works in 1 MiB, on a 2 MiB boundary.
    QTest::addColumn<int>("memory");
    QTest::addColumn<size_t>("limit");
    QTest::addColumn<int>("lanes");
    const size_t MiB = size_t(1) << 20;
    const auto all = std::numeric_limits<size_t>::max();
    // The mode a caller gets without choosing one. It travels through the table as an int and is
    // cast back in the test.
    const int chosen = int(ScryptOptions().memory);
    QTest::newRow("two lanes side by side") << chosen << all << 2;
    // One lane takes 128 * 8 * 1024 bytes = 1 MiB. Two lanes on 2 MiB boundaries do not fit under
    // a 2 MiB limit, so they have to take turns.
    QTest::newRow("room for one lane") << chosen << 2 * MiB << 2;
    QTest::newRow("room for one lane, five lanes") << chosen << 3 * MiB << 5;
    QTest::newRow("room for two lanes, three lanes") << chosen << 4 * MiB << 3;
    QTest::newRow("filled as written") << int(ScryptMemory::Lazy) << all << 2;
    QTest::newRow("filled as written, room for one") << int(ScryptMemory::Lazy) << 2 * MiB << 2;
    QTest::newRow("small pages") << int(ScryptMemory::SmallPages) << all << 2;
    QTest::newRow("filled at once") << int(ScryptMemory::Populated) << all << 3;
}

void TestFastScrypt::lanes_that_do_not_fit_run_one_after_the_other() {
    QFETCH(int, memory);
    QFETCH(size_t, limit);
    QFETCH(int, lanes);
    for (const ScryptKernel kernel : supported_kernels()) {
        ScryptOptions options;
        options.kernel = kernel;
        options.memory = ScryptMemory(memory);
        options.memory_limit = limit;
        // Only the derived bytes are compared, so a row shows that the limit and the mode leave
        // the result unchanged, not how the lanes were scheduled.
        QCOMPARE(derive(options, 1024, 8, size_t(lanes)), library(1024, 8, size_t(lanes)));
    }
}

void TestFastScrypt::no_lane_fits_is_an_error_not_an_end() {
    for (const ScryptKernel kernel : {ScryptKernel::Sse2, ScryptKernel::Avx512}) {
        if (!scrypt_kernel_supported(kernel))
            continue;
        ScryptOptions options;
        options.kernel = kernel;
        options.memory_limit = size_t(1) << 20; // one lane needs 1 MiB plus its two blocks
        try {
            derive(options, 1024, 8, 2);
            QFAIL("no error");
        } catch (const ScryptMemoryError& e) {
            // The error reports the size of one lane, 128 * 8 * 1024 = 1048576 bytes. It leaves
            // out the two extra blocks and does not grow with p, which is 2 here.
            QCOMPARE(e.needed, size_t(1) << 20);
            QCOMPARE(e.needed_mib(), size_t(1));
            QCOMPARE(e.text(), QStringLiteral("not enough memory for the key derivation: it "
                                              "needs about 1 MiB"));
        }
    }
    // The real parameters of a key file: one lane needs 512 MiB.
    QCOMPARE(ScryptMemoryError(size_t(128) * 16 * 262144).needed_mib(), size_t(512));
    // One byte over 512 MiB gives 513, because the size is rounded up to whole MiB.
    QCOMPARE(ScryptMemoryError(size_t(512 << 20) + 1).needed_mib(), size_t(513));
}

QTEST_GUILESS_MAIN(TestFastScrypt)
#include "tst_fast_scrypt.moc"
