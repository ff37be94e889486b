// The OpenSSH private key format and the keys themselves.
#include "ssh/SshKey.h"

#include "vault/base/SecureRandom.h"

#include <botan/base64.h>
#include <botan/cipher_mode.h>
#include <botan/ecdsa.h>
#include <botan/ed25519.h>
#include <botan/hash.h>
#include <botan/pwdhash.h>
#include <botan/rsa.h>
#include <botan/stream_cipher.h>

#include <QRegularExpression>
#include <cstring>
#include <functional>
#include <optional>

namespace ssh {

namespace {

const std::string openssh_begin = "-----BEGIN OPENSSH PRIVATE KEY-----";
const std::string openssh_end = "-----END OPENSSH PRIVATE KEY-----";
const char magic[] = "openssh-key-v1"; // with its terminating zero
// More rounds than anyone uses: a key that asks for them would hold the program for minutes.
constexpr uint32_t max_rounds = 4096;

std::string utf8(const QString& text) {
    return text.toStdString();
}

QByteArray as_qbytes(const wire::Bytes& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()));
}

wire::Bytes public_blob_of(std::string_view type, const std::function<void(wire::Bytes&)>& rest) {
    wire::Bytes blob;
    wire::put_string(blob, type);
    rest(blob);
    return blob;
}

std::string curve_of_type(const std::string& type) {
    const std::string prefix = "ecdsa-sha2-";
    return type.rfind(prefix, 0) == 0 ? type.substr(prefix.size()) : std::string();
}

std::string botan_curve(const std::string& curve) {
    if (curve == "nistp256")
        return "secp256r1";
    if (curve == "nistp384")
        return "secp384r1";
    if (curve == "nistp521")
        return "secp521r1";
    return {};
}

struct Cipher {
    std::string name;
    size_t key_size;
    size_t block = 16;
    bool ctr;
};

std::optional<Cipher> cipher_named(const std::string& name) {
    for (const Cipher& c :
         {Cipher{"aes128-ctr", 16, 16, true}, Cipher{"aes192-ctr", 24, 16, true},
          Cipher{"aes256-ctr", 32, 16, true}, Cipher{"aes128-cbc", 16, 16, false},
          Cipher{"aes192-cbc", 24, 16, false}, Cipher{"aes256-cbc", 32, 16, false}})
        if (c.name == name)
            return c;
    return std::nullopt;
}

// The key text between the armour lines, Base64-decoded.
wire::Bytes openssh_body(const std::string& text) {
    const size_t begin = text.find(openssh_begin);
    const size_t end = text.find(openssh_end);
    if (begin == std::string::npos || end == std::string::npos || end < begin)
        throw KeyError(QStringLiteral("it has no end line"));
    std::string base64;
    for (size_t i = begin + openssh_begin.size(); i < end; ++i)
        if (!std::isspace(static_cast<unsigned char>(text[i])))
            base64 += text[i];
    try {
        wire::Bytes body = Botan::base64_decode(base64);
        std::fill(base64.begin(), base64.end(), '\0');
        return body;
    } catch (const std::exception&) {
        std::fill(base64.begin(), base64.end(), '\0');
        throw KeyError(QStringLiteral("its Base64 text is damaged"));
    }
}

void decrypt(wire::Bytes& sealed, const Cipher& cipher, const wire::Bytes& kdf_options,
             const QString& passphrase) {
    wire::Reader options(kdf_options);
    const wire::Bytes salt = options.string("the key derivation's salt");
    const uint32_t rounds = options.u32("the key derivation's rounds");
    if (rounds == 0 || rounds > max_rounds)
        throw KeyError(QStringLiteral("its key derivation asks for %1 rounds (at most %2 are read)")
                           .arg(rounds)
                           .arg(max_rounds));
    if (sealed.size() % cipher.block != 0)
        throw KeyError(QStringLiteral("its sealed part is not a whole number of blocks"));
    if (passphrase.isEmpty())
        throw KeyError(QStringLiteral("the key has a passphrase of its own"), true);
    wire::Bytes key_iv(cipher.key_size + 16);
    {
        std::string pass = utf8(passphrase);
        auto family = Botan::PasswordHashFamily::create_or_throw("Bcrypt-PBKDF");
        family->from_params(rounds)->derive_key(key_iv.data(), key_iv.size(), pass.data(),
                                                pass.size(), salt.data(), salt.size());
        std::fill(pass.begin(), pass.end(), '\0');
    }
    const std::string aes = "AES-" + std::to_string(cipher.key_size * 8);
    if (cipher.ctr) {
        auto stream = Botan::StreamCipher::create_or_throw("CTR-BE(" + aes + ")");
        stream->set_key(key_iv.data(), cipher.key_size);
        stream->set_iv(key_iv.data() + cipher.key_size, 16);
        stream->cipher1(sealed.data(), sealed.size());
    } else {
        auto mode = Botan::Cipher_Mode::create_or_throw(aes + "/CBC/NoPadding", Botan::DECRYPTION);
        mode->set_key(key_iv.data(), cipher.key_size);
        mode->start(key_iv.data() + cipher.key_size, 16);
        mode->finish(sealed);
    }
}

Key read_openssh(const std::string& text, const QString& passphrase) {
    const wire::Bytes body = openssh_body(text);
    try {
        if (body.size() < sizeof magic || std::memcmp(body.data(), magic, sizeof magic) != 0)
            throw KeyError(QStringLiteral("it does not start as an OpenSSH key does"));
        wire::Reader reader(body.data() + sizeof magic, body.size() - sizeof magic);
        const std::string cipher_name = reader.text("the cipher's name");
        const std::string kdf_name = reader.text("the key derivation's name");
        const wire::Bytes kdf_options = reader.string("the key derivation's options");
        if (reader.u32("the number of keys") != 1)
            throw KeyError(QStringLiteral("it holds more or fewer than one key"));
        const QByteArray public_blob = as_qbytes(reader.string("the public key"));
        wire::Bytes sealed = reader.string("the private key");
        if (!reader.at_end())
            throw KeyError(QStringLiteral("it goes on after the private key"));
        size_t block = 8;
        if (cipher_name != "none") {
            const auto cipher = cipher_named(cipher_name);
            if (!cipher)
                throw KeyError(
                    QStringLiteral(
                        "its cipher \"%1\" is not one this program reads (aes128, aes192 "
                        "or aes256, ctr or cbc)")
                        .arg(QString::fromStdString(cipher_name).left(40)));
            if (kdf_name != "bcrypt")
                throw KeyError(QStringLiteral("its key derivation \"%1\" is not bcrypt")
                                   .arg(QString::fromStdString(kdf_name).left(40)));
            decrypt(sealed, *cipher, kdf_options, passphrase);
            block = cipher->block;
        } else if (kdf_name != "none") {
            throw KeyError(QStringLiteral("it names a key derivation but no cipher"));
        }
        wire::Reader inner(sealed);
        const uint32_t check1 = inner.u32("the check numbers");
        const uint32_t check2 = inner.u32("the check numbers");
        if (check1 != check2)
            throw KeyError(cipher_name == "none"
                               ? QStringLiteral("its check numbers differ (the key is damaged)")
                               : QStringLiteral("the passphrase does not open it (or the key is "
                                                "damaged)"),
                           cipher_name != "none");
        const std::string type = inner.text("the key type");
        Key key;
        if (type == "ssh-ed25519") {
            const wire::Bytes pub = inner.string("the public half");
            const wire::Bytes full = inner.string("the private half");
            if (pub.size() != 32 || full.size() != 64)
                throw KeyError(QStringLiteral("its ed25519 halves have the wrong sizes"));
            const wire::Bytes seed(full.begin(), full.begin() + 32);
            if (!std::equal(pub.begin(), pub.end(), full.begin() + 32))
                throw KeyError(QStringLiteral("its two copies of the public half differ"));
            const QString comment = QString::fromStdString(inner.text("the comment"));
            key = detail::ed25519_key(seed, public_blob, comment);
        } else if (!curve_of_type(type).empty()) {
            const std::string curve = inner.text("the curve");
            if (curve != curve_of_type(type))
                throw KeyError(QStringLiteral("its curve does not match its type"));
            inner.string("the public point");
            const Botan::BigInt d = inner.mpint("the private value");
            const QString comment = QString::fromStdString(inner.text("the comment"));
            key = detail::ecdsa_key(curve, d, public_blob, comment);
        } else if (type == "ssh-rsa") {
            const Botan::BigInt n = inner.mpint("the modulus");
            const Botan::BigInt e = inner.mpint("the exponent");
            const Botan::BigInt d = inner.mpint("the private exponent");
            inner.mpint("the coefficient");
            const Botan::BigInt p = inner.mpint("the first prime");
            const Botan::BigInt q = inner.mpint("the second prime");
            const QString comment = QString::fromStdString(inner.text("the comment"));
            key = detail::rsa_key(n, e, d, p, q, comment);
            if (key.public_blob != public_blob)
                throw KeyError(QStringLiteral("its public key does not match its private key"));
        } else {
            throw KeyError(QStringLiteral("its key type \"%1\" is not one this program reads "
                                          "(ed25519, ECDSA or RSA)")
                               .arg(QString::fromStdString(type).left(40)));
        }
        // Padding 1, 2, 3, ... up to the block size.
        const wire::Bytes padding = inner.rest();
        if (padding.size() >= block)
            throw KeyError(QStringLiteral("it goes on after the key"));
        for (size_t i = 0; i < padding.size(); ++i)
            if (padding[i] != i + 1)
                throw KeyError(QStringLiteral("its padding is damaged"));
        return key;
    } catch (const KeyError&) {
        throw;
    } catch (const std::runtime_error& e) {
        // A field cut short: the reader names it.
        throw KeyError(QString::fromStdString(e.what()));
    }
}

} // namespace

std::optional<Key> read_public_half(const QString& text) {
    if (text.size() > max_key_text)
        throw KeyError(QStringLiteral("it is %1 kB long, longer than any SSH private key")
                           .arg(text.size() / 1024));
    // The text may hold a private key in the clear: its copy is wiped.
    std::string key_text = utf8(text);
    struct Wipe {
        std::string& s;
        ~Wipe() { std::fill(s.begin(), s.end(), '\0'); }
    } wipe{key_text};
    if (key_text.find(openssh_begin) == std::string::npos)
        return std::nullopt;
    const wire::Bytes body = openssh_body(key_text);
    try {
        if (body.size() < sizeof magic || std::memcmp(body.data(), magic, sizeof magic) != 0)
            throw KeyError(QStringLiteral("it does not start as an OpenSSH key does"));
        wire::Reader reader(body.data() + sizeof magic, body.size() - sizeof magic);
        reader.text("the cipher's name");
        reader.text("the key derivation's name");
        reader.string("the key derivation's options");
        if (reader.u32("the number of keys") != 1)
            throw KeyError(QStringLiteral("it holds more or fewer than one key"));
        Key key;
        key.public_blob = as_qbytes(reader.string("the public key"));
        wire::Reader blob(reinterpret_cast<const uint8_t*>(key.public_blob.constData()),
                          size_t(key.public_blob.size()));
        key.type = blob.text("the public key's type");
        if (key.type == "ssh-ed25519") {
            if (blob.string("the ed25519 public key").size() != 32)
                throw KeyError(QStringLiteral("its ed25519 public key is not 32 bytes long"));
            key.bits = 256;
        } else if (key.type == "ssh-rsa") {
            blob.mpint("the RSA exponent");
            key.bits = int(blob.mpint("the RSA modulus").bits());
        } else if (const std::string curve = curve_of_type(key.type); !botan_curve(curve).empty()) {
            if (blob.text("the curve's name") != curve)
                throw KeyError(QStringLiteral("its public key names another curve"));
            blob.string("the curve point");
            key.bits = curve == "nistp256" ? 256 : curve == "nistp384" ? 384 : 521;
        } else {
            throw KeyError(QStringLiteral("its key type \"%1\" is not one this program reads")
                               .arg(QString::fromStdString(key.type).left(40)));
        }
        if (!blob.at_end())
            throw KeyError(QStringLiteral("its public key goes on after its last field"));
        return key;
    } catch (const KeyError&) {
        throw;
    } catch (const std::exception& e) {
        // A field cut short: the reader names it.
        throw KeyError(QString::fromStdString(e.what()));
    }
}

QString Key::fingerprint() const {
    auto sha = Botan::HashFunction::create_or_throw("SHA-256");
    const auto digest = sha->process(reinterpret_cast<const uint8_t*>(public_blob.constData()),
                                     size_t(public_blob.size()));
    std::string text = Botan::base64_encode(digest);
    while (!text.empty() && text.back() == '=')
        text.pop_back();
    return QStringLiteral("SHA256:") + QString::fromStdString(text);
}

QString Key::description() const {
    QString label = QStringLiteral("RSA");
    if (type == "ssh-ed25519")
        label = QStringLiteral("ED25519");
    else if (!curve_of_type(type).empty())
        label = QStringLiteral("ECDSA");
    return QStringLiteral("%1 %2 %3 (%4)")
        .arg(bits)
        .arg(fingerprint(), comment.isEmpty() ? QStringLiteral("no comment") : comment, label);
}

bool looks_like_key(const QString& text) {
    static const QRegularExpression armour(QStringLiteral(
        "-----BEGIN (OPENSSH|RSA|EC|ENCRYPTED|) ?PRIVATE KEY-----[\\s\\S]*-----END "));
    return text.size() <= max_key_text && armour.match(text).hasMatch();
}

bool has_passphrase(const QString& text) {
    if (text.size() > max_key_text)
        return false;
    std::string bytes = text.toStdString();
    struct Wipe {
        std::string& s;
        ~Wipe() { std::fill(s.begin(), s.end(), '\0'); }
    } wipe{bytes};
    try {
        if (bytes.find(openssh_begin) != std::string::npos) {
            const wire::Bytes body = openssh_body(bytes);
            if (body.size() < sizeof magic || std::memcmp(body.data(), magic, sizeof magic) != 0)
                return false;
            wire::Reader reader(body.data() + sizeof magic, body.size() - sizeof magic);
            return reader.text("the cipher's name") != "none";
        }
        return bytes.find("PRIVATE KEY-----") != std::string::npos && detail::pem_sealed(bytes);
    } catch (const std::exception&) {
        return false;
    }
}

Key read_private_key(const QString& text, const QString& passphrase) {
    if (text.size() > max_key_text)
        throw KeyError(QStringLiteral("it is %1 kB long, longer than any SSH private key")
                           .arg(text.size() / 1024));
    std::string bytes = text.toStdString();
    struct Wipe {
        std::string& s;
        ~Wipe() { std::fill(s.begin(), s.end(), '\0'); }
    } wipe{bytes};
    if (bytes.find(openssh_begin) != std::string::npos)
        return read_openssh(bytes, passphrase);
    if (bytes.find("PRIVATE KEY-----") != std::string::npos)
        return detail::read_pem(bytes, passphrase);
    throw KeyError(QStringLiteral("it is not an SSH private key"));
}

namespace detail {

Key ed25519_key(const wire::Bytes& seed, const QByteArray& expected_public,
                const QString& comment) {
    const Botan::Ed25519_PrivateKey botan_key(seed);
    const std::vector<uint8_t> pub = botan_key.get_public_key();
    Key key;
    key.type = "ssh-ed25519";
    key.bits = 256;
    key.comment = comment;
    key.public_blob = as_qbytes(public_blob_of(
        key.type, [&](wire::Bytes& out) { wire::put_string(out, pub.data(), pub.size()); }));
    if (!expected_public.isNull() && key.public_blob != expected_public)
        throw KeyError(QStringLiteral("its public key does not match its private key"));
    wire::put_string(key.private_fields, pub.data(), pub.size());
    wire::Bytes full = seed;
    full.insert(full.end(), pub.begin(), pub.end());
    wire::put_string(key.private_fields, full);
    return key;
}

Key ecdsa_key(const std::string& curve, const Botan::BigInt& d, const QByteArray& expected_public,
              const QString& comment) {
    const std::string group_name = botan_curve(curve);
    if (group_name.empty())
        throw KeyError(QStringLiteral("its curve is not nistp256, nistp384 or nistp521"));
    const Botan::EC_Group group(group_name);
    if (d <= 0 || d >= group.get_order())
        throw KeyError(QStringLiteral("its private value is out of range"));
    const Botan::ECDSA_PrivateKey botan_key(secure_rng(), group, d);
    const std::vector<uint8_t> point =
        botan_key.public_point().encode(Botan::PointGFp::UNCOMPRESSED);
    Key key;
    key.type = "ecdsa-sha2-" + curve;
    key.bits = int(group.get_p_bits());
    key.comment = comment;
    key.public_blob = as_qbytes(public_blob_of(key.type, [&](wire::Bytes& out) {
        wire::put_string(out, curve);
        wire::put_string(out, point.data(), point.size());
    }));
    if (!expected_public.isNull() && key.public_blob != expected_public)
        throw KeyError(QStringLiteral("its public key does not match its private key"));
    wire::put_string(key.private_fields, curve);
    wire::put_string(key.private_fields, point.data(), point.size());
    wire::put_mpint(key.private_fields, d);
    return key;
}

Key rsa_key(const Botan::BigInt& n, const Botan::BigInt& e, const Botan::BigInt& d,
            const Botan::BigInt& p, const Botan::BigInt& q, const QString& comment) {
    if (n.bits() < 1024 || n.bits() > 16384)
        throw KeyError(
            QStringLiteral("its RSA modulus has %1 bits (1024 to 16384 are read)").arg(n.bits()));
    if (p * q != n || e < 3 || d <= 0)
        throw KeyError(QStringLiteral("its RSA numbers do not belong together"));
    const Botan::RSA_PrivateKey botan_key(p, q, e, d, n);
    Key key;
    key.type = "ssh-rsa";
    key.bits = int(n.bits());
    key.comment = comment;
    key.public_blob = as_qbytes(public_blob_of(key.type, [&](wire::Bytes& out) {
        wire::put_mpint(out, e);
        wire::put_mpint(out, n);
    }));
    for (const Botan::BigInt* value : {&n, &e, &d, &botan_key.get_c(), &p, &q})
        wire::put_mpint(key.private_fields, *value);
    return key;
}

} // namespace detail

} // namespace ssh
