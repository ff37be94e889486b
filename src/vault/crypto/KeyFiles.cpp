/*
 * Turns RSA keys into key files and back. Writing seals the PKCS#8 bytes under a key that scrypt
 * derives from the passphrase, wraps salt, nonce and parameters in nested ASN.1 and puts both
 * finished files in place together. Reading tells PEM from DER, finds out whether the key is
 * protected, checks what the file asks of scrypt before running it, decrypts, and accepts RSA keys
 * only. A failed decryption has an error type of its own, apart from the texts for damaged or
 * unsupported files.
 */
#include "vault/crypto/KeyFiles.h"

#include "vault/base/FileHelpers.h"
#include "vault/base/Identity.h"
#include "vault/base/SecureRandom.h"
#include "vault/crypto/FastScrypt.h"
#include "vault/storage/FileWriter.h"

#include <QVector>
#include <botan/asn1_obj.h>
#include <botan/ber_dec.h>
#include <botan/cipher_mode.h>
#include <botan/data_src.h>
#include <botan/der_enc.h>
#include <botan/exceptn.h>
#include <botan/pem.h>
#include <botan/pkcs8.h>
#include <botan/rng.h>
#include <botan/rsa.h>
#include <botan/x509_key.h>

namespace keyfiles {

namespace {

// Files being read may use any of these ciphers; new ones are written with scrypt and AES-256-GCM.
// A cipher added here also needs its key length in read_scheme.
const Botan::OID oid_pbes2{1, 2, 840, 113549, 1, 5, 13};
const Botan::OID oid_scrypt{1, 3, 6, 1, 4, 1, 11591, 4, 11};
const Botan::OID oid_aes128_cbc{2, 16, 840, 1, 101, 3, 4, 1, 2};
const Botan::OID oid_aes192_cbc{2, 16, 840, 1, 101, 3, 4, 1, 22};
const Botan::OID oid_aes256_cbc{2, 16, 840, 1, 101, 3, 4, 1, 42};
const Botan::OID oid_aes128_gcm{2, 16, 840, 1, 101, 3, 4, 1, 6};
const Botan::OID oid_aes192_gcm{2, 16, 840, 1, 101, 3, 4, 1, 26};
const Botan::OID oid_aes256_gcm{2, 16, 840, 1, 101, 3, 4, 1, 46};

constexpr size_t salt_length = 16;
constexpr size_t gcm_nonce_length = 12;
constexpr size_t gcm_tag_length = 16;

using Bytes = std::vector<uint8_t>;
using SecureBytes = Botan::secure_vector<uint8_t>;

std::string to_std(const QByteArray& b) {
    return std::string(b.constData(), size_t(b.size()));
}

TaskError damaged(const std::exception& e) {
    return TaskError(QStringLiteral("Unsupported or damaged key file (%1)")
                         .arg(QString::fromStdString(e.what())));
}

// Converts an integer of the file, accepting 0 up to and including `max`. The bit count is tested
// before to_u32bit, which throws on a wider number and would lose the text naming the field. Zero
// passes, so a caller that cannot use it has to refuse it itself.
size_t small_integer(const Botan::BigInt& v, size_t max, const char* what) {
    if (v.is_negative() || v.bits() > 32 || v.to_u32bit() > max)
        throw TaskError(
            QStringLiteral("The key file asks for an unsupported %1").arg(QLatin1String(what)));
    return size_t(v.to_u32bit());
}

struct Scheme {
    bool gcm = false;
    size_t key_length = 0;
    Bytes iv;              // CBC IV or GCM nonce
    size_t tag_length = 0; // GCM only
};

// Maps the cipher's OID to a key length in bytes and reads the parameters of its mode. Decoding
// errors of the library pass through; decrypt_private_key_info turns them into the damaged file
// text.
Scheme read_scheme(const Botan::AlgorithmIdentifier& alg) {
    Scheme s;
    const Botan::OID& oid = alg.get_oid();
    if (oid == oid_aes128_gcm || oid == oid_aes192_gcm || oid == oid_aes256_gcm) {
        s.gcm = true;
        s.key_length = oid == oid_aes128_gcm ? 16 : oid == oid_aes192_gcm ? 24 : 32;
        Botan::BER_Decoder params(alg.get_parameters());
        const Botan::BER_Object first = params.get_next_object();
        if (first.is_a(Botan::OCTET_STRING, Botan::UNIVERSAL)) {
            // A bare nonce: the tag is 16 bytes.
            s.iv.assign(first.bits(), first.bits() + first.length());
            s.tag_length = 16;
        } else if (first.is_a(Botan::SEQUENCE, Botan::CONSTRUCTED)) {
            Botan::BER_Decoder seq(first);
            // 12 is the standard's default for a tag length left out, so it holds when the
            // sequence ends after the nonce.
            Botan::BigInt icv(12);
            seq.decode(s.iv, Botan::OCTET_STRING);
            if (seq.more_items())
                seq.decode(icv);
            seq.verify_end();
            s.tag_length = small_integer(icv, 16, "GCM tag length");
            if (s.tag_length < 12)
                throw TaskError(
                    QStringLiteral("The key file asks for an unsupported GCM tag length"));
        } else {
            throw TaskError(QStringLiteral("Unsupported GCM parameters in key file"));
        }
        params.verify_end();
        if (s.iv.empty() || s.iv.size() > 64)
            throw TaskError(QStringLiteral("Unsupported GCM nonce length in key file"));
        return s;
    }
    if (oid == oid_aes128_cbc || oid == oid_aes192_cbc || oid == oid_aes256_cbc) {
        s.key_length = oid == oid_aes128_cbc ? 16 : oid == oid_aes192_cbc ? 24 : 32;
        Botan::BER_Decoder(alg.get_parameters()).decode(s.iv, Botan::OCTET_STRING).verify_end();
        if (s.iv.size() != 16)
            throw TaskError(QStringLiteral("Unsupported CBC IV length in key file"));
        return s;
    }
    throw TaskError(QStringLiteral("Unsupported private key encryption scheme: %1")
                        .arg(QString::fromStdString(oid.to_string())));
}

// Decrypts a DER EncryptedPrivateKeyInfo to its PrivateKeyInfo.
SecureBytes decrypt_private_key_info(const SecureBytes& der, const QByteArray& passphrase) {
    Botan::AlgorithmIdentifier alg;
    Bytes encrypted;
    Botan::AlgorithmIdentifier kdf;
    Botan::AlgorithmIdentifier enc;
    Bytes salt;
    Botan::BigInt N, r, p;
    Botan::BigInt key_length(0);
    Scheme scheme;
    try {
        Botan::BER_Decoder(der)
            .start_cons(Botan::SEQUENCE)
            .decode(alg)
            .decode(encrypted, Botan::OCTET_STRING)
            .end_cons()
            .verify_end();
        if (alg.get_oid() != oid_pbes2)
            throw TaskError(QStringLiteral("Unsupported private key protection: %1")
                                .arg(QString::fromStdString(alg.get_oid().to_string())));
        Botan::BER_Decoder(alg.get_parameters())
            .start_cons(Botan::SEQUENCE)
            .decode(kdf)
            .decode(enc)
            .end_cons()
            .verify_end();
        if (kdf.get_oid() != oid_scrypt)
            throw TaskError(QStringLiteral("Unsupported key derivation function: %1")
                                .arg(QString::fromStdString(kdf.get_oid().to_string())));
        Botan::BER_Decoder kdf_params(kdf.get_parameters());
        Botan::BER_Decoder seq = kdf_params.start_cons(Botan::SEQUENCE);
        seq.decode(salt, Botan::OCTET_STRING).decode(N).decode(r).decode(p);
        if (seq.more_items())
            seq.decode(key_length);
        seq.verify_end();
        kdf_params.verify_end();
        scheme = read_scheme(enc);
    } catch (const TaskError&) {
        throw;
    } catch (const std::exception& e) {
        throw damaged(e);
    }

    // Sane bounds before any memory is committed to scrypt.
    const size_t n = small_integer(N, size_t(1) << 24, "scrypt cost");
    const size_t rr = small_integer(r, 1024, "scrypt block size");
    const size_t pp = small_integer(p, 1024, "scrypt parallelization");
    // The caps above keep the products within 64 bits: 128 * 1024 * 2^24 is 2^41. The defaults of
    // ScryptParams come to 128 * 16 * 262144 = 512 MiB and 262144 * 16 * 2 = 2^23, half of either
    // limit. n & (n - 1) is zero only for a power of two, which scrypt requires: 12 & 11 = 8 is
    // refused, 16 & 15 = 0 passes.
    if (n < 2 || (n & (n - 1)) != 0 || rr == 0 || pp == 0 || 128 * rr * n > max_scrypt_memory ||
        n * rr * pp > max_scrypt_work || salt.size() > 1024)
        throw TaskError(QStringLiteral("The key file asks for unsupported scrypt parameters"));
    // The key is derived at the cipher's length, so a length stated in the file has to agree: 16
    // beside AES-256 is refused. Zero stands for a field left out.
    if (!key_length.is_zero() && small_integer(key_length, 64, "key length") != scheme.key_length)
        throw TaskError(QStringLiteral("The key file's key length does not match its cipher"));

    SecureBytes key(scheme.key_length);
    try {
        fast_scrypt(key.data(), key.size(), passphrase.constData(), size_t(passphrase.size()),
                    salt.data(), salt.size(), n, rr, pp);
    } catch (const ScryptMemoryError& e) {
        throw TaskError(
            QStringLiteral("not enough memory to open the private key: it needs about %1 MiB")
                .arg(e.needed_mib()));
    }

    // The library's name for the cipher, with the key length in bits: 32 bytes and a 16-byte tag
    // give "AES-256/GCM(16)", a 16-byte key in CBC mode "AES-128/CBC/PKCS7".
    const std::string mode_name =
        scheme.gcm ? "AES-" + std::to_string(scheme.key_length * 8) + "/GCM(" +
                         std::to_string(scheme.tag_length) + ")"
                   : "AES-" + std::to_string(scheme.key_length * 8) + "/CBC/PKCS7";
    // A wrong passphrase yields a wrong key, which shows no earlier than here: GCM's tag does not
    // match, or CBC's padding does not come out right. Neither tells a wrong passphrase from
    // altered data, hence one text for both.
    try {
        auto mode = Botan::Cipher_Mode::create_or_throw(mode_name, Botan::DECRYPTION);
        mode->set_key(key);
        mode->start(scheme.iv);
        SecureBytes buf(encrypted.begin(), encrypted.end());
        mode->finish(buf);
        return buf;
    } catch (const std::exception&) {
        throw WrongPassphraseError(QStringLiteral(
            "Failed to decrypt the private key: wrong passphrase or damaged key file"));
    }
}

// Parses an unprotected PrivateKeyInfo. decode_private_key sends decrypted and plain keys alike
// through here, so the RSA check covers both.
std::unique_ptr<Botan::Private_Key> load_private_key_info(const SecureBytes& pki) {
    std::unique_ptr<Botan::Private_Key> key;
    try {
        Botan::DataSource_Memory src(pki);
        key = Botan::PKCS8::load_key(src);
    } catch (const std::exception& e) {
        throw damaged(e);
    }
    if (!key || key->algo_name() != "RSA")
        throw TaskError(QStringLiteral("The key file does not hold an RSA key"));
    return key;
}

bool looks_like_pem(const QByteArray& data) {
    return data.contains("-----BEGIN");
}

// The first element inside the outer SEQUENCE: a SEQUENCE for an EncryptedPrivateKeyInfo,
// an INTEGER (the version) for a PrivateKeyInfo.
bool is_encrypted_info(const SecureBytes& der) {
    // Looks at the first inner element and checks nothing after it. Data that is no SEQUENCE
    // throws, and the callers report it as damaged. A SubjectPublicKeyInfo begins with a SEQUENCE
    // too, so callers rule that out first.
    Botan::BER_Decoder outer(der);
    Botan::BER_Decoder seq = outer.start_cons(Botan::SEQUENCE);
    return seq.get_next_object().is_a(Botan::SEQUENCE, Botan::CONSTRUCTED);
}

bool is_public_key_info(const SecureBytes& der) {
    try {
        std::unique_ptr<Botan::Public_Key> k(Botan::X509::load_key(Bytes(der.begin(), der.end())));
        return k != nullptr;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

std::unique_ptr<Botan::RSA_PrivateKey> generate_rsa_key(size_t bits) {
    if (bits < 1024 || bits > 12288)
        throw TaskError(QStringLiteral("Unsupported key length: %1 bits").arg(bits));
    return std::make_unique<Botan::RSA_PrivateKey>(secure_rng(), bits);
}

QByteArray public_key_pem(const Botan::Public_Key& key) {
    return QByteArray::fromStdString(Botan::X509::PEM_encode(key));
}

// Builds the file from the inside out: key bytes, sealed bytes, scrypt and cipher parameters, then
// the outer structure and PEM. `params` must stay within max_scrypt_memory and max_scrypt_work,
// which are enforced on reading: beyond them the file could not be opened again.
QByteArray encrypted_private_key_pem(const Botan::Private_Key& key, const QByteArray& passphrase,
                                     const ScryptParams& params) {
    const SecureBytes pki = Botan::PKCS8::BER_encode(key);
    Bytes salt;
    Bytes nonce;
    // Both are drawn anew for each file. The salt makes the same passphrase give a different key
    // each time, and GCM must not see one nonce twice under one key.
    secure_rng().random_vec(salt, salt_length);
    secure_rng().random_vec(nonce, gcm_nonce_length);

    // 32 bytes for AES-256; the mode name, the key length encoded below and oid_aes256_gcm have to
    // change along with it.
    SecureBytes derived(32);
    try {
        fast_scrypt(derived.data(), derived.size(), passphrase.constData(),
                    size_t(passphrase.size()), salt.data(), salt.size(), params.N, params.r,
                    params.p);
    } catch (const ScryptMemoryError& e) {
        throw TaskError(
            QStringLiteral("not enough memory to protect the private key: it needs about %1 MiB")
                .arg(e.needed_mib()));
    }
    auto gcm = Botan::Cipher_Mode::create_or_throw("AES-256/GCM(16)", Botan::ENCRYPTION);
    gcm->set_key(derived);
    gcm->start(nonce);
    // finish encrypts in place and appends the tag, so `sealed` ends up 16 bytes longer than
    // `pki`.
    SecureBytes sealed = pki;
    gcm->finish(sealed);

    Bytes scrypt_params;
    Botan::DER_Encoder(scrypt_params)
        .start_cons(Botan::SEQUENCE)
        .encode(salt, Botan::OCTET_STRING)
        .encode(params.N)
        .encode(params.r)
        .encode(params.p)
        .encode(size_t(32))
        .end_cons();
    Bytes gcm_params;
    // The tag length is written out because a reader takes a missing one as 12, while the tag made
    // above has 16 bytes.
    Botan::DER_Encoder(gcm_params)
        .start_cons(Botan::SEQUENCE)
        .encode(nonce, Botan::OCTET_STRING)
        .encode(gcm_tag_length)
        .end_cons();
    Bytes pbes2_params;
    Botan::DER_Encoder(pbes2_params)
        .start_cons(Botan::SEQUENCE)
        .encode(Botan::AlgorithmIdentifier(oid_scrypt, scrypt_params))
        .encode(Botan::AlgorithmIdentifier(oid_aes256_gcm, gcm_params))
        .end_cons();
    Bytes info;
    Botan::DER_Encoder(info)
        .start_cons(Botan::SEQUENCE)
        .encode(Botan::AlgorithmIdentifier(oid_pbes2, pbes2_params))
        .encode(sealed, Botan::OCTET_STRING)
        .end_cons();
    return QByteArray::fromStdString(Botan::PEM_Code::encode(info, "ENCRYPTED PRIVATE KEY"));
}

QString passphrase_problem(const QString& passphrase) {
    if (passphrase.isEmpty())
        return QString();
    // Counts code points, not UTF-16 units, so a character stored as a surrogate pair counts once.
    // Eight are still too few, nine will do.
    if (passphrase.toUcs4().size() <= 8)
        return QStringLiteral("Custom key passphrase must be longer than 8 characters!");
    for (const QChar c : passphrase)
        if (c.unicode() >= 128)
            return QStringLiteral("Custom key passphrase can only contain ASCII characters!");
    return QString();
}

QString passphrase_mismatch_text() {
    return QStringLiteral("The passphrase and its confirmation do not match! Nothing was "
                          "written.");
}

// toLatin1 has a byte only for characters up to U+00FF, so a given passphrase has to pass
// passphrase_problem first. The key import turns the passphrase into Latin-1 too, and both sides
// must arrive at the same bytes.
QByteArray protecting_passphrase(const QString& given) {
    return given.isEmpty() ? identity::default_key_passphrase() : given.toLatin1();
}

void write_key_file(const QString& path, const QByteArray& content,
                    file_writer::Existing existing) {
    file_writer::write_file(path, content, {existing, false});
}

QStringList generate_key_files(size_t bits, const QString& private_key_path,
                               const QString& public_key_path, const QString& passphrase,
                               const ScryptParams& params, file_writer::Existing existing,
                               const file_writer::Faults* faults) {
    // The slow steps that may fail, the prime search and scrypt, come before any output file is
    // opened.
    const auto key = generate_rsa_key(bits);
    const QByteArray private_pem =
        encrypted_private_key_pem(*key, protecting_passphrase(passphrase), params);
    const QByteArray public_pem = public_key_pem(*key);
    // Both files complete and checked on disk before either takes its place, so a full disk
    // leaves no half pair behind.
    file_writer::PendingFile private_file(private_key_path, {existing, false, faults});
    file_writer::PendingFile public_file(public_key_path, {existing, false, faults});
    private_file.append(private_pem);
    public_file.append(public_pem);
    // Then both take their places together: a failure of the second puts the first back.
    QStringList warnings;
    for (const file_writer::Written& written :
         file_writer::commit_together({&private_file, &public_file}))
        if (!written.warning.isEmpty())
            warnings << written.warning;
    return warnings;
}

// PEM says by its label what it holds, while DER has to be probed. `passphrase` is used only when
// the key turns out to be protected.
std::unique_ptr<Botan::Private_Key> decode_private_key(const QByteArray& data,
                                                       const QByteArray& passphrase) {
    SecureBytes der;
    bool encrypted = false;
    try {
        if (looks_like_pem(data)) {
            Botan::DataSource_Memory src(to_std(data));
            std::string label;
            der = Botan::PEM_Code::decode(src, label);
            if (label == "PUBLIC KEY")
                throw NotPrivateKeyError();
            if (label == "ENCRYPTED PRIVATE KEY")
                encrypted = true;
            else if (label != "PRIVATE KEY")
                throw TaskError(QStringLiteral("Unsupported key file: PEM block \"%1\"")
                                    .arg(QString::fromStdString(label)));
        } else {
            der.assign(data.begin(), data.end());
            // Has to come before is_encrypted_info: a public key's first inner element is a
            // SEQUENCE as well, so it would be taken for a protected private key and fail with a
            // misleading text.
            if (is_public_key_info(der))
                throw NotPrivateKeyError();
            encrypted = is_encrypted_info(der);
        }
    } catch (const TaskError&) {
        throw;
    } catch (const std::exception& e) {
        throw damaged(e);
    }
    // Stands outside the try, so a WrongPassphraseError reaches the caller as it is.
    return load_private_key_info(encrypted ? decrypt_private_key_info(der, passphrase) : der);
}

// A private key given in place of a public one comes back as the parsed object itself, seen
// through its base class, so it still contains the private part. There is no passphrase to decrypt
// with, so a protected key is refused.
std::unique_ptr<Botan::Public_Key> decode_public_key(const QByteArray& data) {
    std::unique_ptr<Botan::Public_Key> key;
    try {
        Botan::DataSource_Memory src(to_std(data));
        if (looks_like_pem(data)) {
            std::string label;
            const SecureBytes der = Botan::PEM_Code::decode(src, label);
            if (label == "PUBLIC KEY")
                key.reset(Botan::X509::load_key(Bytes(der.begin(), der.end())));
            else if (label == "PRIVATE KEY")
                key = load_private_key_info(der);
            else
                throw TaskError(QStringLiteral("Unsupported key file: PEM block \"%1\"")
                                    .arg(QString::fromStdString(label)));
        } else {
            const SecureBytes der(data.begin(), data.end());
            if (is_public_key_info(der))
                key.reset(Botan::X509::load_key(Bytes(der.begin(), der.end())));
            else if (!is_encrypted_info(der))
                key = load_private_key_info(der);
            else
                throw TaskError(QStringLiteral("The key file is a protected private key"));
        }
    } catch (const TaskError&) {
        throw;
    } catch (const std::exception& e) {
        throw damaged(e);
    }
    if (!key || key->algo_name() != "RSA")
        throw TaskError(QStringLiteral("The key file does not hold an RSA key"));
    return key;
}

size_t key_bits(const Botan::Public_Key& key) {
    return key.key_length();
}

} // namespace keyfiles
