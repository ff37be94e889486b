/*
 * Qt Test suite for the vault's cryptography: text encryption with padding and base64, the EAX
 * mode in its one-shot and in-place forms, and the AES-CMAC code. A slot whose name ends in _data
 * fills a table of rows, and Qt Test runs the slot of the same name once per row, which reads its
 * columns with QFETCH. Expected results come from round trips, fixed lengths, published vectors
 * and the Botan library. The tests share only two constant strings, so they do not depend on each
 * other's order. Most failures are expected as a TaskError.
 */
#include "vault/base/TaskError.h"
#include "vault/crypto/AesCmac.h"
#include "vault/crypto/Eax.h"
#include "vault/crypto/EntryCipher.h"

#include <QRandomGenerator>
#include <QSet>
#include <QtTest>
#include <botan/mac.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Qt Test finds the tests through the meta-object, so a new test has to be declared under private
// slots to run at all. A table slot is matched to its test purely by name: rename both together.
class TestEntryCipher : public QObject {
    Q_OBJECT
private slots:
    void padding_counts_utf8_bytes_data();
    void padding_counts_utf8_bytes();
    void round_trip_data();
    void round_trip();
    void key_texts_use_the_alphabet_only();
    void key_draws_are_safe_on_many_threads();
    void key_length_selects_aes_variant_data();
    void key_length_selects_aes_variant();
    void decryption_failures_data();
    void decryption_failures();
    void base64_skips_foreign_characters();
    void unpadding_beyond_the_text_leaves_nothing();
    void same_pair_same_ciphertext();
    void eax_paper_vectors_data();
    void eax_paper_vectors();
    void large_texts_open_in_place_as_small_ones_data();
    void large_texts_open_in_place_as_small_ones();
    void a_large_text_opens_where_no_thread_can_be_had();
    void the_mac_agrees_with_the_library_data();
    void the_mac_agrees_with_the_library();
};

// Pure ASCII, so 32 characters are 32 bytes and left(16) or left(24) give keys of exactly that
// many bytes.
static const QString key32 = QStringLiteral("ABCDEFGHJKMNPQRSTWXYZabcdefhijkm");
static const QString iv16 = QStringLiteral("23456789ABCDEFGH");

// The expected base64 length follows from the padded size n as 4 * ceil(n / 3): one block of 16
// bytes gives 24 characters, two blocks give 44.
void TestEntryCipher::padding_counts_utf8_bytes_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("pad");
    QTest::addColumn<int>("base64_length");
    QTest::newRow("empty") << QString() << 16 << 24;
    QTest::newRow("15 bytes") << QString(15, 'x') << 1 << 24;
    // Text that already fills a block gets a whole block of padding, so that the last byte is
    // padding in every case: 16 + 16 = 32 bytes.
    QTest::newRow("16 bytes") << QString(16, 'x') << 16 << 44;
    QTest::newRow("e-acute") << QStringLiteral("\u00e9") << 14 << 24;
    QTest::newRow("eight e-acutes") << QString(8, QChar(0xe9)) << 16 << 44;
    // One code point, two UTF-16 units, four UTF-8 bytes. Padding is 16 - 4 = 12; counting QString
    // units would give 14.
    QTest::newRow("emoji") << QString::fromUtf8(u8"\U0001F510") << 12 << 24;
}

void TestEntryCipher::padding_counts_utf8_bytes() {
    QFETCH(QString, text);
    QFETCH(int, pad);
    QFETCH(int, base64_length);
    // The padding is added as characters and measured after conversion. Its codes run from 1 to
    // 16, which UTF-8 stores as one byte each, so characters and bytes of padding agree.
    const QByteArray padded = entry_cipher::pkcs7_pad(text).toUtf8();
    QCOMPARE(padded.size() % 16, 0);
    QCOMPARE(padded.size() - text.toUtf8().size(), pad);
    QCOMPARE(padded.right(pad), QByteArray(pad, char(pad)));
    const QString cip = entry_cipher::encrypt(key32, iv16, text);
    QCOMPARE(cip.size(), base64_length);
}

void TestEntryCipher::round_trip_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QString();
    QTest::newRow("ascii") << QStringLiteral("correct horse battery staple");
    QTest::newRow("latin") << QStringLiteral("p\u00e4ssw\u00f6rd \u00df");
    QTest::newRow("cjk") << QString::fromUtf8(u8"\u5bc6\u7801\u6d4b\u8bd5");
    QTest::newRow("astral") << QString::fromUtf8(u8"\U0001F605\U0001F510x");
    // The text ends in code 1, which looks like padding itself. Its 6 bytes get 10 more, and only
    // those 10 may be removed.
    QTest::newRow("control") << QStringLiteral("a\tb\nc\x01");
    // The explicit length of 5 keeps the NUL and what follows; without it the string would end
    // after "ab".
    QTest::newRow("NUL inside") << QString::fromUtf8("ab\0cd", 5);
    QTest::newRow("long") << QString(1000, 'z');
}

void TestEntryCipher::round_trip() {
    QFETCH(QString, text);
    const QString key = entry_cipher::random_key(32);
    const QString iv = entry_cipher::random_key(16);
    // encrypt takes the key first, decrypt the IV first. Both are strings, so swapped arguments
    // still compile.
    QCOMPARE(entry_cipher::decrypt(iv, key, entry_cipher::encrypt(key, iv, text)), text);
}

void TestEntryCipher::key_texts_use_the_alphabet_only() {
    QCOMPARE(entry_cipher::key_alphabet.size(), 48);
    QCOMPARE(entry_cipher::random_key(32).size(), 32);
    QCOMPARE(entry_cipher::random_key(16).size(), 16);
    // Zero is a valid length and gives an empty text, not an error.
    QCOMPARE(entry_cipher::random_key(0), QString());
    // Collects the distinct characters drawn. Since each must be in the alphabet, reaching 48
    // shows that the alphabet's 48 characters all occur and that none is listed twice.
    QSet<QChar> seen;
    for (int i = 0; i < 200; ++i)
        for (const QChar c : entry_cipher::random_key(32)) {
            QVERIFY(entry_cipher::key_alphabet.contains(c));
            seen.insert(c);
        }
    QCOMPARE(seen.size(), 48); // 6400 draws miss a character with probability ~ 48 * e^-133
    // The 62 ASCII letters and digits less these 14 leave 48, the alphabet size checked above.
    for (const QChar banned : QStringLiteral("019ILOUVglouqv"))
        QVERIFY(!seen.contains(banned));
}

void TestEntryCipher::key_draws_are_safe_on_many_threads() {
    std::vector<std::thread> threads;
    // Sized before the threads start, so the vector never reallocates under them. Each thread
    // appends to its own list, found by its copy of t, and needs no lock.
    std::vector<QStringList> drawn(4);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&drawn, t] {
            for (int i = 0; i < 500; ++i)
                drawn[size_t(t)] << entry_cipher::random_key(32);
        });
    // Joining comes before reading: only then are the lists complete and free of concurrent
    // writers.
    for (auto& th : threads)
        th.join();
    QSet<QString> all;
    for (const auto& list : drawn)
        for (const auto& k : list)
            all.insert(k);
    // 4 threads times 500 keys. A key drawn twice, as from a generator state corrupted or shared
    // between threads, would make the set smaller.
    QCOMPARE(all.size(), 2000);
}

void TestEntryCipher::key_length_selects_aes_variant_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("iv");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("AES-128") << key32.left(16) << iv16 << true;
    QTest::newRow("AES-192") << key32.left(24) << iv16 << true;
    QTest::newRow("AES-256") << key32 << iv16 << true;
    QTest::newRow("10-byte key") << key32.left(10) << iv16 << false;
    QTest::newRow("empty key") << QString() << iv16 << false;
    QTest::newRow("15-byte IV") << key32 << iv16.left(15) << false;
    QTest::newRow("empty IV") << key32 << QString() << false;
    // Two-byte characters count as two bytes: 16 characters are 32 bytes.
    QTest::newRow("16 two-byte characters") << QString(16, QChar(0xe9)) << iv16 << true;
}

void TestEntryCipher::key_length_selects_aes_variant() {
    QFETCH(QString, key);
    QFETCH(QString, iv);
    QFETCH(bool, accepted);
    // One body serves both kinds of row. If encryption succeeds for a row that should be refused,
    // the first check fails; if it throws for a row that should pass, the handler reports the
    // error's text.
    try {
        const QString cip = entry_cipher::encrypt(key, iv, QStringLiteral("secret"));
        QVERIFY(accepted);
        QCOMPARE(entry_cipher::decrypt(iv, key, cip), QStringLiteral("secret"));
    } catch (const TaskError& e) {
        QVERIFY2(!accepted, qPrintable(e.text()));
        QVERIFY(!e.text().isEmpty());
    }
}

// Each row must fail as a TaskError instead of giving text. "QUJDRA==" is valid base64 for the
// four bytes "ABCD", so the rows built on it differ in one respect: the fill is missing, too long
// or followed by more data, or the decoded size is no multiple of 16.
void TestEntryCipher::decryption_failures_data() {
    QTest::addColumn<QString>("ciphertext");
    QTest::addColumn<QString>("key");
    // Encryption never yields this: even an empty text becomes one block, 24 characters.
    QTest::newRow("empty ciphertext") << QString() << key32;
    QTest::newRow("missing fill") << QStringLiteral("QUJDRA") << key32;
    QTest::newRow("too much fill") << QStringLiteral("QUJDRA===") << key32;
    // One base64 character carries 6 bits, too few for a byte.
    QTest::newRow("one data character") << QStringLiteral("Q") << key32;
    QTest::newRow("not a block") << QStringLiteral("QUJDRA==") << key32;
    QTest::newRow("data after fill") << QStringLiteral("QUJDRA==QUJD") << key32;
}

void TestEntryCipher::decryption_failures() {
    QFETCH(QString, ciphertext);
    QFETCH(QString, key);
    QVERIFY_EXCEPTION_THROWN(entry_cipher::decrypt(iv16, key, ciphertext), TaskError);
}

void TestEntryCipher::base64_skips_foreign_characters() {
    const QString cip = entry_cipher::encrypt(key32, iv16, QStringLiteral("hello"));
    QString noisy = cip;
    // Four characters outside the base64 alphabet, placed after the first group of four. Taken as
    // data they would shift or spoil every later group.
    noisy.insert(4, QStringLiteral("\n \t*"));
    QCOMPARE(entry_cipher::decrypt(iv16, key32, noisy), QStringLiteral("hello"));
}

void TestEntryCipher::unpadding_beyond_the_text_leaves_nothing() {
    // The last code asks for 5 characters to go but there are only 3, so the result is empty, not
    // an error. In the next case code 2 removes itself and the "c" before it.
    QCOMPARE(entry_cipher::pkcs7_unpad(QStringLiteral("ab") + QChar(5)), QString());
    QCOMPARE(entry_cipher::pkcs7_unpad(QStringLiteral("abc") + QChar(2)), QStringLiteral("ab"));
    // Padding is not validated: only the last code counts.
    QCOMPARE(entry_cipher::pkcs7_unpad(QStringLiteral("abcd") + QChar(9) + QChar(2)),
             QStringLiteral("abcd"));
    // An empty text has no last character to read a count from, and this case does throw.
    QVERIFY_EXCEPTION_THROWN(entry_cipher::pkcs7_unpad(QString()), TaskError);
    // A wrong key never crashes: it fails or yields meaningless text.
    const QString cip = entry_cipher::encrypt(key32, iv16, QStringLiteral("secret value"));
    // The outcome depends on the key drawn, so many are tried and the result is ignored. Only
    // TaskError is caught: any other exception escapes and fails the test.
    for (int i = 0; i < 50; ++i) {
        try {
            entry_cipher::decrypt(iv16, entry_cipher::random_key(32), cip);
        } catch (const TaskError&) {
        }
    }
}

void TestEntryCipher::same_pair_same_ciphertext() {
    // Encryption adds no randomness of its own: key, IV and text fix the result. Callers who want
    // differing ciphertexts must pass a new pair.
    QCOMPARE(entry_cipher::encrypt(key32, iv16, QStringLiteral("x")),
             entry_cipher::encrypt(key32, iv16, QStringLiteral("x")));
    QVERIFY(entry_cipher::encrypt(key32, iv16, QStringLiteral("x")) !=
            entry_cipher::encrypt(key32, iv16, QStringLiteral("y")));
}

// The test vectors of the EAX paper (Bellare, Rogaway, Wagner): AES-128, 8-byte header.
void TestEntryCipher::eax_paper_vectors_data() {
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QByteArray>("msg");
    QTest::addColumn<QByteArray>("cipher");
    QTest::addColumn<QByteArray>("tag");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("nonce");
    struct V {
        const char *h, *m, *c, *t, *k, *n;
    };
    // The fields stand in the order of the table's columns. Message lengths run from 0 to 21
    // bytes, so they cover the empty message, partial blocks and a message reaching into a second
    // block. fromHex accepts either letter case.
    const V vectors[] = {
        {"6bfb914fd07eae6b", "", "", "e037830e8389f27b025a2d6527e79d01",
         "233952dee4d5ed5f9b9c6d6ff80ff478", "62EC67F9C3A4A407FCB2A8C49031A8B3"},
        {"fa3bfd4806eb53fa", "f7fb", "19dd", "5c4c9331049d0bdab0277408f67967e5",
         "91945d3f4dcbee0bf45ef52255f095a4", "BECAF043B0A23D843194BA972C66DEBD"},
        {"234a3463c1264ac6", "1a47cb4933", "d851d5bae0", "3a59f238a23e39199dc9266626c40f80",
         "01f74ad64077f2e704c0f60ada3dd523", "70C3DB4F0D26368400A10ED05D2BFF5E"},
        {"33cce2eabff5a79d", "481c9e39b1", "632a9d131a", "d4c168a4225d8e1ff755939974a7bede",
         "d07cf6cbb7f313bdde66b727afd3c5e8", "8408DFFF3C1A2B1292DC199E46B7D617"},
        {"aeb96eaebe2970e9", "40d0c07da5e4", "071dfe16c675", "cb0677e536f73afe6a14b74ee49844dd",
         "35b6d0580005bbc12b0587124557d2c2", "FDB6B06676EEDC5C61D74276E1F8E816"},
        {"d4482d1ca78dce0f", "4de3b35c3fc039245bd1fb7d", "835bb4f15d743e350e728414",
         "abb8644fd6ccb86947c5e10590210a4f", "bd8e6e11475e60b268784c38c62feb22",
         "6EAC5C93072D8E8513F750935E46DA1B"},
        {"65d2017990d62528", "8b0a79306c9ce7ed99dae4f87f8dd61636",
         "02083e3979da014812f59f11d52630da30", "137327d10649b0aa6e1c181db617d7f2",
         "7c77d6e813bed5ac98baa417477a2e7d", "1A8C98DCD73D38393B2BF1569DEEFC19"},
        {"54b9f04e6a09189a", "1bda122bce8a8dbaf1877d962b8592dd2d56",
         "2ec47b2c4954a489afc7ba4897edcdae8cc3", "3b60450599bd02c96382902aef7f832a",
         "5fff20cafab119ca2fc73549e20f5b0d", "DDE59B97D722156D4D9AFF2BC7559826"},
        {"899a175897561d7e", "6cf36720872b8513f6eab1a8a44438d5ef11",
         "0de18fd0fdd91e7af19f1d8ee8733938b1e8", "e7f6d2231618102fdb7fe55ff1991700",
         "a4a4782bcffd3ec5e7ef6d8c34a56123", "B781FCF2F75FA5A8DE97A9CA48E522EC"},
        {"126735fcc320d25a", "ca40d7446e545ffaed3bd12a740a659ffbbb3ceab7",
         "cb8920f87a6c75cff39627b56e3ed197c552d295a7", "cfc46afc253b4652b1af3795b124ab6e",
         "8395fcf1e95bebd697bd010bc766aac3", "22E7ADD93CFC6393C57EC0B3C17D6B44"},
    };
    int i = 0;
    for (const V& v : vectors)
        QTest::addRow("vector %d", ++i)
            << QByteArray::fromHex(v.h) << QByteArray::fromHex(v.m) << QByteArray::fromHex(v.c)
            << QByteArray::fromHex(v.t) << QByteArray::fromHex(v.k) << QByteArray::fromHex(v.n);
}

void TestEntryCipher::eax_paper_vectors() {
    QFETCH(QByteArray, header);
    QFETCH(QByteArray, msg);
    QFETCH(QByteArray, cipher);
    QFETCH(QByteArray, tag);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, nonce);
    const EaxSealed sealed = eax_encrypt(key, nonce, header, msg);
    QCOMPARE(sealed.ciphertext.toHex(), cipher.toHex());
    QCOMPARE(sealed.tag.toHex(), tag.toHex());
    QCOMPARE(eax_decrypt(key, nonce, header, cipher, tag).toHex(), msg.toHex());
    QByteArray bad_tag = tag;
    // Flips one bit and leaves the ciphertext as it was, so nothing but the tag can cause the
    // refusal. For the first vector the leading byte 0xe0 becomes 0xe1.
    bad_tag[0] = char(bad_tag[0] ^ 1);
    QVERIFY_EXCEPTION_THROWN(eax_decrypt(key, nonce, header, cipher, bad_tag), TaskError);
}

// A large text is opened in place with its MAC and its decryption side by side; it must open
// exactly as the library's own EAX opens it (both key lengths, sizes on both sides of where the
// way changes, a last part shorter than the rest), and refuse any change of text or tag.
void TestEntryCipher::large_texts_open_in_place_as_small_ones_data() {
    QTest::addColumn<int>("key_length");
    QTest::addColumn<int>("size");
    const int mib = 1 << 20;
    // Arithmetic binds tighter than <<, so the size column gets 4194303, one byte below the 4 MiB
    // of the next row.
    QTest::newRow("small, opened at once") << 32 << 4 * mib - 1;
    QTest::newRow("large, four whole parts") << 32 << 4 * mib;
    QTest::newRow("large, a short last part") << 32 << 5 * mib + 17;
    QTest::newRow("large, AES-128") << 16 << 4 * mib + 1;
}

void TestEntryCipher::large_texts_open_in_place_as_small_ones() {
    QFETCH(int, key_length);
    QFETCH(int, size);
    QByteArray key(key_length, Qt::Uninitialized), nonce(16, Qt::Uninitialized);
    QByteArray text(size, Qt::Uninitialized);
    for (QByteArray* bytes : {&key, &nonce, &text})
        for (char& c : *bytes)
            c = char(QRandomGenerator::global()->generate());
    // The in-place call takes no header, so the text is sealed with an empty one. EAX binds the
    // header into the tag, and any other would make the opening fail.
    const EaxSealed sealed = eax_encrypt(key, nonce, QByteArray(), text);

    // The copy shares its bytes with sealed.ciphertext until the non-const data() below detaches
    // it. The sealed original therefore stays intact for the comparisons and for the altered
    // copies further down.
    QByteArray opened = sealed.ciphertext;
    bool first_saw_the_ciphertext = false;
    // The last argument is a callback that has to run while the buffer still holds the untouched
    // ciphertext. The flag starts as false, so a callback that is never called fails the test too.
    eax_decrypt_in_place(key, nonce, opened.data(), size_t(opened.size()), sealed.tag,
                         [&] { first_saw_the_ciphertext = opened == sealed.ciphertext; });
    QVERIFY(first_saw_the_ciphertext);
    QVERIFY(opened == text);

    // A changed byte anywhere, or a changed tag, is refused.
    for (const int at : {0, size / 2, size - 1}) {
        // A new copy for each position, since the call works in the buffer it is given. Exactly
        // one bit then differs from the sealed text, at the first, middle or last byte.
        QByteArray changed = sealed.ciphertext;
        changed[at] = char(changed[at] ^ 0x01);
        QVERIFY_EXCEPTION_THROWN(
            eax_decrypt_in_place(key, nonce, changed.data(), size_t(changed.size()), sealed.tag),
            TaskError);
    }
    QByteArray bad_tag = sealed.tag;
    bad_tag[15] = char(bad_tag[15] ^ 0x80);
    QByteArray again = sealed.ciphertext;
    // Written out instead of using the macro because the message matters here: the refusal must
    // come from the tag check, not from some other TaskError.
    try {
        eax_decrypt_in_place(key, nonce, again.data(), size_t(again.size()), bad_tag);
        QFAIL("a changed tag must be refused");
    } catch (const TaskError& e) {
        QVERIFY2(e.text().contains("EAX tag check failed"), qPrintable(e.text()));
    }
}

// A process that may start no thread (its user at the limit of processes) still opens a large
// text: the work is done on the calling thread alone, as the small texts are.
void TestEntryCipher::a_large_text_opens_where_no_thread_can_be_had() {
#if defined(__SANITIZE_THREAD__)
    QSKIP("the thread checker cannot follow a forked child of a process with threads");
#endif
    if (::geteuid() != 0)
        QSKIP("needs root to take another user's identity in a child process");
    const QByteArray key(32, 'k'), nonce(16, 'n');
    const QByteArray text(5 << 20, 'x');
    // Sealing happens before the fork, so that the child has only the opening left to do.
    const EaxSealed sealed = eax_encrypt(key, nonce, QByteArray(), text);
    QByteArray opened = sealed.ciphertext;
    // Exit codes by which the child reports, since its test failures would not reach the parent's
    // run. The parent turns the last two into skips.
    enum Outcome { Opened = 0, Refused = 1, ThreadsStillPossible = 2, NoOtherUser = 3 };
    const pid_t child = ::fork();
    // Every path of the child ends in _exit, which skips exit handlers and the flushing of stdio
    // buffers inherited from the parent. Returning instead would run the remaining tests a second
    // time.
    if (child == 0) {
        // Another user with no room for one more process or thread.
        const rlimit none{1, 1};
        // The order matters: changing groups needs the privilege that setuid gives up, so the user
        // comes after them. The limit counts the processes and threads of a user, and the child
        // itself already uses up the 1 allowed.
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0 ||
            ::setrlimit(RLIMIT_NPROC, &none) != 0)
            ::_exit(NoOtherUser);
        try {
            // Checks that the limit really bites: the constructor throws std::system_error when no
            // thread can be started. If one does start, it must be joined before its destructor,
            // and the test would prove nothing.
            std::thread probe([] {});
            probe.join();
            ::_exit(ThreadsStillPossible);
        } catch (const std::system_error&) {
        }
        try {
            // Anything thrown counts as a refusal, including a std::system_error that escapes from
            // a failed thread start.
            eax_decrypt_in_place(key, nonce, opened.data(), size_t(opened.size()), sealed.tag);
        } catch (...) {
            ::_exit(Refused);
        }
        ::_exit(opened == text ? Opened : Refused);
    }
    QVERIFY(child > 0);
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    // False if a signal ended the child, as when an uncaught exception calls std::terminate. The
    // exit code means something only after this check.
    QVERIFY(WIFEXITED(status));
    if (WEXITSTATUS(status) == NoOtherUser)
        QSKIP("no other user to take in the child process");
    if (WEXITSTATUS(status) == ThreadsStillPossible)
        QSKIP("the process limit does not hold threads back here");
    QCOMPARE(WEXITSTATUS(status), int(Opened));
}

// Runs with a QCoreApplication, so no display is needed. The moc file is included because the
// Q_OBJECT class is defined in this source file, not in a header.
QTEST_GUILESS_MAIN(TestEntryCipher)
#include "tst_entry_cipher.moc"

void TestEntryCipher::the_mac_agrees_with_the_library_data() {
    QTest::addColumn<int>("key_length");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("piece"); // fed in pieces of this many bytes (0: all at once)
    // 3 key lengths, 10 sizes and 5 piece lengths make 150 rows.
    for (const int key_length : {32, 16, 24})
        for (const int size : {0, 1, 15, 16, 17, 31, 32, 33, 48, 4099})
            for (const int piece : {0, 1, 7, 16, 17})
                QTest::addRow("AES-%d, %d bytes, pieces of %d", key_length * 8, size, piece)
                    << key_length << size << piece;
}

// Every length around the block's (the last block whole or padded), fed at once or in pieces
// that end inside, at and just past a block, twice through one object: the tag is the
// library's CMAC's.
void TestEntryCipher::the_mac_agrees_with_the_library() {
    QFETCH(int, key_length);
    QFETCH(int, size);
    QFETCH(int, piece);
    QByteArray key(key_length, Qt::Uninitialized), text(size, Qt::Uninitialized);
    for (QByteArray* bytes : {&key, &text})
        for (char& c : *bytes)
            c = char(QRandomGenerator::global()->generate());
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.constData());
    // The name is built from the key length in bits, for example "CMAC(AES-256)" for 32 bytes. An
    // algorithm the library does not offer throws here.
    auto library = Botan::MessageAuthenticationCode::create_or_throw(
        "CMAC(AES-" + std::to_string(key_length * 8) + ")");
    library->set_key(reinterpret_cast<const uint8_t*>(key.constData()), size_t(key.size()));
    library->update(bytes, size_t(size));
    const auto expected = library->final();

    AesCmac mac(key);
    // Demanded only for 32-byte keys on a processor with both features. Elsewhere the tags are
    // still compared, whichever way they are computed.
    if (key_length == 32 && __builtin_cpu_supports("aes") && __builtin_cpu_supports("sse4.1"))
        QVERIFY(mac.own_rounds());
    // The second round uses the same object without setting the key again, so final() must leave
    // it ready for a new message.
    for (int round = 0; round < 2; ++round) {
        // A piece of 0 makes the step the whole size, hence one update. With size 33 and pieces of
        // 16 the updates are 16, 16 and 1 bytes. With size 0 there is no update at all, and
        // final() alone must give the empty message's tag.
        const int step = piece == 0 ? std::max(size, 1) : piece;
        for (int from = 0; from < size; from += step)
            mac.update(bytes + from, size_t(std::min(step, size - from)));
        const std::array<uint8_t, 16> tag = mac.final();
        // Given both end iterators, std::equal compares the lengths as well as the bytes.
        QVERIFY2(std::equal(tag.begin(), tag.end(), expected.begin(), expected.end()),
                 round == 0 ? "first message" : "after final(), with the same key");
    }
}
