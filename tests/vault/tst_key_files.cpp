#include "common/TestSupport.h"
#include "vault/base/Identity.h"
#include "vault/crypto/KeyFiles.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QtTest>
#include <botan/asn1_obj.h>
#include <botan/ber_dec.h>
#include <botan/cipher_mode.h>
#include <botan/der_enc.h>
#include <botan/pem.h>
#include <botan/pkcs8.h>
#include <botan/rng.h>
#include <botan/scrypt.h>
#include <botan/x509_key.h>

using Bytes = std::vector<uint8_t>;
using SecureBytes = Botan::secure_vector<uint8_t>;

namespace {

const Botan::OID oid_pbes2{1, 2, 840, 113549, 1, 5, 13};
const Botan::OID oid_scrypt{1, 3, 6, 1, 4, 1, 11591, 4, 11};
const Botan::OID oid_aes256_gcm{2, 16, 840, 1, 101, 3, 4, 1, 46};
const Botan::OID oid_aes256_cbc{2, 16, 840, 1, 101, 3, 4, 1, 42};

enum class Form { GcmSequence, GcmBareNonce, Cbc };

// An EncryptedPrivateKeyInfo built independently of the program's writer.
Bytes build_encrypted_info(const SecureBytes& pki, const std::string& pass, size_t N, size_t r,
                           size_t p, Form form, size_t tag = 16) {
    Bytes salt(16, 0x5a), iv(form == Form::Cbc ? 16 : 12, 0x11);
    SecureBytes key(32);
    // Hostile parameters are never derived here: the reader must refuse them before it derives.
    const bool derive = size_t(128) * r * N <= (size_t(1) << 28) && N * r * p <= (size_t(1) << 22);
    if (derive)
        Botan::scrypt(key.data(), key.size(), pass, salt.data(), salt.size(), N, r, p);
    auto mode = Botan::Cipher_Mode::create_or_throw(
        form == Form::Cbc ? "AES-256/CBC/PKCS7" : "AES-256/GCM(" + std::to_string(tag) + ")",
        Botan::ENCRYPTION);
    mode->set_key(key);
    mode->start(iv);
    SecureBytes sealed = pki;
    mode->finish(sealed);

    Bytes kdf_params, scheme_params, pbes2, out;
    Botan::DER_Encoder(kdf_params)
        .start_cons(Botan::SEQUENCE)
        .encode(salt, Botan::OCTET_STRING)
        .encode(N)
        .encode(r)
        .encode(p)
        .end_cons();
    if (form == Form::GcmSequence)
        Botan::DER_Encoder(scheme_params)
            .start_cons(Botan::SEQUENCE)
            .encode(iv, Botan::OCTET_STRING)
            .encode(tag)
            .end_cons();
    else
        Botan::DER_Encoder(scheme_params).encode(iv, Botan::OCTET_STRING);
    Botan::DER_Encoder(pbes2)
        .start_cons(Botan::SEQUENCE)
        .encode(Botan::AlgorithmIdentifier(oid_scrypt, kdf_params))
        .encode(Botan::AlgorithmIdentifier(form == Form::Cbc ? oid_aes256_cbc : oid_aes256_gcm,
                                           scheme_params))
        .end_cons();
    Botan::DER_Encoder(out)
        .start_cons(Botan::SEQUENCE)
        .encode(Botan::AlgorithmIdentifier(oid_pbes2, pbes2))
        .encode(sealed, Botan::OCTET_STRING)
        .end_cons();
    return out;
}

QByteArray pem(const Bytes& der, const char* label) {
    return QByteArray::fromStdString(Botan::PEM_Code::encode(der, label));
}

} // namespace

class TestKeyFiles : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void writer_uses_the_specified_protection();
    void key_lengths_data();
    void key_lengths();
    void reader_accepts_the_usual_forms_data();
    void reader_accepts_the_usual_forms();
    void hostile_scrypt_parameters_are_refused_data();
    void hostile_scrypt_parameters_are_refused();
    void public_key_forms();
    void scrypt_known_answers_data();
    void scrypt_known_answers();

private:
    std::unique_ptr<Botan::RSA_PrivateKey> key;
    QTemporaryDir dir;
};

void TestKeyFiles::initTestCase() {
    key = keyfiles::generate_rsa_key(1024);
    QVERIFY(dir.isValid());
}

// The one test that pays for the full scrypt parameters (N = 2^18, r = 16, p = 2): twice.
void TestKeyFiles::writer_uses_the_specified_protection() {
    const QString pri = dir.filePath("RSA-1024.tskey"), pub = dir.filePath("RSA-1024.tspem");
    keyfiles::generate_key_files(1024, pri, pub, QString());
    const auto perms = QFileInfo(pri).permissions();
    QVERIFY(perms.testFlag(QFileDevice::ReadOwner) && perms.testFlag(QFileDevice::WriteOwner));
    QVERIFY(!(perms & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther |
                       QFileDevice::WriteOther)));

    const QByteArray text = read_file(pri);
    QVERIFY(text.startsWith("-----BEGIN ENCRYPTED PRIVATE KEY-----\n"));
    for (const QByteArray& line : text.split('\n'))
        QVERIFY(line.size() <= 64 || line.startsWith("-----"));
    std::string label;
    const SecureBytes der = Botan::PEM_Code::decode(text.toStdString(), label);
    Botan::AlgorithmIdentifier alg, kdf, scheme;
    Bytes encrypted, salt, nonce;
    size_t N = 0, r = 0, p = 0, key_length = 0, tag = 0;
    Botan::BER_Decoder(der)
        .start_cons(Botan::SEQUENCE)
        .decode(alg)
        .decode(encrypted, Botan::OCTET_STRING)
        .end_cons()
        .verify_end();
    QVERIFY(alg.get_oid() == oid_pbes2);
    Botan::BER_Decoder(alg.get_parameters())
        .start_cons(Botan::SEQUENCE)
        .decode(kdf)
        .decode(scheme)
        .end_cons();
    QVERIFY(kdf.get_oid() == oid_scrypt);
    QVERIFY(scheme.get_oid() == oid_aes256_gcm);
    Botan::BER_Decoder(kdf.get_parameters())
        .start_cons(Botan::SEQUENCE)
        .decode(salt, Botan::OCTET_STRING)
        .decode(N)
        .decode(r)
        .decode(p)
        .decode(key_length)
        .end_cons()
        .verify_end();
    QCOMPARE(N, size_t(262144));
    QCOMPARE(r, size_t(16));
    QCOMPARE(p, size_t(2));
    QCOMPARE(key_length, size_t(32));
    QVERIFY(salt.size() >= 16);
    // RFC 5084 GCMParameters with the tag length written out.
    Botan::BER_Decoder(scheme.get_parameters())
        .start_cons(Botan::SEQUENCE)
        .decode(nonce, Botan::OCTET_STRING)
        .decode(tag)
        .end_cons()
        .verify_end();
    QCOMPARE(nonce.size(), size_t(12));
    QCOMPARE(tag, size_t(16));

    const auto loaded = keyfiles::decode_private_key(text, identity::default_key_passphrase());
    QCOMPARE(keyfiles::key_bits(*loaded), size_t(1024));
    const auto pub_key = keyfiles::decode_public_key(read_file(pub));
    QVERIFY(pub_key->public_key_bits() == loaded->public_key_bits());
    QVERIFY(read_file(pub).startsWith("-----BEGIN PUBLIC KEY-----\n"));
}

void TestKeyFiles::key_lengths_data() {
    QTest::addColumn<int>("bits");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("1024") << 1024 << true;
    QTest::newRow("1536") << 1536 << true;
    QTest::newRow("1025 (odd)") << 1025 << true;
    QTest::newRow("1023") << 1023 << false;
    QTest::newRow("12289") << 12289 << false;
    QTest::newRow("0") << 0 << false;
}

void TestKeyFiles::key_lengths() {
    QFETCH(int, bits);
    QFETCH(bool, accepted);
    const QString pri = dir.filePath(QStringLiteral("k%1.tskey").arg(bits));
    const QString pub = dir.filePath(QStringLiteral("k%1.tspem").arg(bits));
    const QString error = error_of([&] {
        keyfiles::generate_key_files(size_t(bits), pri, pub, "custom pass 1", {1024, 1, 1});
    });
    QCOMPARE(error.isEmpty(), accepted);
    QCOMPARE(QFile::exists(pri), accepted);
    if (accepted) {
        QCOMPARE(keyfiles::key_bits(*keyfiles::decode_private_key(read_file(pri), "custom pass 1")),
                 size_t(bits));
        QCOMPARE(keyfiles::key_bits(*keyfiles::decode_public_key(read_file(pub))), size_t(bits));
    }
}

void TestKeyFiles::reader_accepts_the_usual_forms_data() {
    QTest::addColumn<QByteArray>("data");
    const SecureBytes pki = Botan::PKCS8::BER_encode(*key);
    QTest::newRow("GCM parameters as a SEQUENCE")
        << pem(build_encrypted_info(pki, "pass phrase", 1024, 8, 1, Form::GcmSequence),
               "ENCRYPTED PRIVATE KEY");
    QTest::newRow("GCM with a bare nonce")
        << pem(build_encrypted_info(pki, "pass phrase", 1024, 8, 1, Form::GcmBareNonce),
               "ENCRYPTED PRIVATE KEY");
    QTest::newRow("GCM with a 12-byte tag")
        << pem(build_encrypted_info(pki, "pass phrase", 1024, 8, 1, Form::GcmSequence, 12),
               "ENCRYPTED PRIVATE KEY");
    QTest::newRow("AES-CBC") << pem(build_encrypted_info(pki, "pass phrase", 1024, 8, 1, Form::Cbc),
                                    "ENCRYPTED PRIVATE KEY");
    const Bytes der = build_encrypted_info(pki, "pass phrase", 2048, 2, 2, Form::GcmSequence);
    QTest::newRow("DER, protected")
        << QByteArray(reinterpret_cast<const char*>(der.data()), int(der.size()));
    QTest::newRow("PEM, unprotected") << QByteArray::fromStdString(Botan::PKCS8::PEM_encode(*key));
    QTest::newRow("DER, unprotected")
        << QByteArray(reinterpret_cast<const char*>(pki.data()), int(pki.size()));
    QTest::newRow("text around the PEM block")
        << "comment line\n" +
               pem(build_encrypted_info(pki, "pass phrase", 1024, 8, 1, Form::GcmSequence),
                   "ENCRYPTED PRIVATE KEY") +
               "trailer\n";
}

void TestKeyFiles::reader_accepts_the_usual_forms() {
    QFETCH(QByteArray, data);
    const auto loaded = keyfiles::decode_private_key(data, "pass phrase");
    QVERIFY(loaded->private_key_bits() == key->private_key_bits());
    if (data.contains("ENCRYPTED") || !data.contains("PRIVATE KEY")) {
        // Protected forms refuse any other passphrase without crashing.
        if (data.contains("ENCRYPTED"))
            QVERIFY(error_of([&] {
                        keyfiles::decode_private_key(data, "pass phrasE");
                    }).contains("wrong passphrase"));
    }
}

void TestKeyFiles::hostile_scrypt_parameters_are_refused_data() {
    QTest::addColumn<int>("logN");
    QTest::addColumn<int>("r");
    QTest::addColumn<int>("p");
    QTest::addColumn<int>("tag");
    QTest::newRow("N = 2^30") << 30 << 1 << 1 << 16;
    QTest::newRow("2 GiB of memory") << 20 << 16 << 1 << 16;
    QTest::newRow("many lanes") << 16 << 8 << 1000 << 16;
    QTest::newRow("huge r") << 4 << 100000 << 1 << 16;
    QTest::newRow("N = 1") << 0 << 1 << 1 << 16;
    QTest::newRow("short tag") << 10 << 1 << 1 << 8;
}

void TestKeyFiles::hostile_scrypt_parameters_are_refused() {
    QFETCH(int, logN);
    QFETCH(int, r);
    QFETCH(int, p);
    QFETCH(int, tag);
    const SecureBytes pki = Botan::PKCS8::BER_encode(*key);
    const QByteArray data =
        pem(build_encrypted_info(pki, "x", size_t(1) << logN, size_t(r), size_t(p),
                                 Form::GcmSequence, tag < 12 ? 16 : size_t(tag)),
            "ENCRYPTED PRIVATE KEY");
    QByteArray patched = data;
    if (tag < 12) {
        // Rewrite the tag length inside the DER: INTEGER 16 -> INTEGER 8.
        std::string label;
        SecureBytes der = Botan::PEM_Code::decode(data.toStdString(), label);
        const Bytes marker = {0x04, 0x0c, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                              0x11, 0x11, 0x11, 0x11, 0x11, 0x02, 0x01, 16};
        const auto at = std::search(der.begin(), der.end(), marker.begin(), marker.end());
        QVERIFY(at != der.end());
        *(at + long(marker.size()) - 1) = uint8_t(tag);
        patched = pem(Bytes(der.begin(), der.end()), "ENCRYPTED PRIVATE KEY");
    }
    QElapsedTimer timer;
    timer.start();
    const QString error = error_of([&] { keyfiles::decode_private_key(patched, "x"); });
    QVERIFY2(error.contains("unsupported"), qPrintable(error));
    QVERIFY2(timer.elapsed() < 5000, "refused before deriving");
}

void TestKeyFiles::public_key_forms() {
    const Bytes der = Botan::X509::BER_encode(*key);
    const QByteArray der_bytes(reinterpret_cast<const char*>(der.data()), int(der.size()));
    QCOMPARE(keyfiles::key_bits(*keyfiles::decode_public_key(der_bytes)), size_t(1024));
    QCOMPARE(keyfiles::key_bits(*keyfiles::decode_public_key(keyfiles::public_key_pem(*key))),
             size_t(1024));
    QVERIFY_EXCEPTION_THROWN(keyfiles::decode_private_key(der_bytes, "x"),
                             keyfiles::NotPrivateKeyError);
    QVERIFY_EXCEPTION_THROWN(keyfiles::decode_private_key(keyfiles::public_key_pem(*key), "x"),
                             keyfiles::NotPrivateKeyError);
    QVERIFY_EXCEPTION_THROWN(keyfiles::decode_public_key(QByteArray("\x30\x03\x02\x01\x00", 5)),
                             TaskError);
    QVERIFY_EXCEPTION_THROWN(keyfiles::decode_public_key(QByteArray()), TaskError);
}

// RFC 7914, section 12, through the library call the reader uses.
void TestKeyFiles::scrypt_known_answers_data() {
    add_rfc7914_rows();
}

void TestKeyFiles::scrypt_known_answers() {
    check_rfc7914_row([](uint8_t* out, size_t len, const char* pw, size_t pw_len,
                         const uint8_t* salt, size_t salt_len, size_t N, size_t r, size_t p) {
        Botan::scrypt(out, len, pw, pw_len, salt, salt_len, N, r, p);
    });
}

QTEST_GUILESS_MAIN(TestKeyFiles)
#include "tst_key_files.moc"
