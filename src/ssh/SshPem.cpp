// The PEM private key formats: PKCS#1 RSA and SEC1 EC keys (sealed the traditional way or not)
// and PKCS#8 (sealed with PBES2 or not).
#include "ssh/SshKey.h"

#include <botan/asn1_obj.h>
#include <botan/base64.h>
#include <botan/ber_dec.h>
#include <botan/cipher_mode.h>
#include <botan/data_src.h>
#include <botan/ecdsa.h>
#include <botan/ed25519.h>
#include <botan/hash.h>
#include <botan/hex.h>
#include <botan/oids.h>
#include <botan/pkcs8.h>
#include <botan/rsa.h>

#include <map>

namespace ssh::detail {

namespace {

struct Pem {
    std::string label; // "RSA PRIVATE KEY", ...
    std::map<std::string, std::string> headers;
    wire::Bytes der;
};

Pem parse_pem(const std::string& text) {
    const std::string begin = "-----BEGIN ";
    const size_t start = text.find(begin);
    if (start == std::string::npos)
        throw KeyError(QStringLiteral("it has no BEGIN line"));
    const size_t label_end = text.find("-----", start + begin.size());
    if (label_end == std::string::npos)
        throw KeyError(QStringLiteral("its BEGIN line is damaged"));
    Pem pem;
    pem.label = text.substr(start + begin.size(), label_end - start - begin.size());
    const std::string end_line = "-----END " + pem.label + "-----";
    const size_t end = text.find(end_line, label_end);
    if (end == std::string::npos)
        throw KeyError(QStringLiteral("it has no END line"));
    std::string base64;
    size_t line_start = text.find('\n', label_end);
    while (line_start != std::string::npos && line_start < end) {
        size_t line_end = text.find('\n', line_start + 1);
        if (line_end == std::string::npos || line_end > end)
            line_end = end;
        std::string line = text.substr(line_start + 1, line_end - line_start - 1);
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
            line.pop_back();
        const size_t colon = line.find(':');
        if (colon != std::string::npos) {
            std::string value = line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(' '));
            pem.headers[line.substr(0, colon)] = value;
        } else {
            base64 += line;
        }
        std::fill(line.begin(), line.end(), '\0');
        line_start = line_end == end ? std::string::npos : line_end;
    }
    try {
        pem.der = Botan::base64_decode(base64);
    } catch (const std::exception&) {
        std::fill(base64.begin(), base64.end(), '\0');
        throw KeyError(QStringLiteral("its Base64 text is damaged"));
    }
    std::fill(base64.begin(), base64.end(), '\0');
    return pem;
}

// The traditional sealing of PKCS#1 and SEC1 keys: "Proc-Type: 4,ENCRYPTED" and
// "DEK-Info: AES-256-CBC,<iv>", the key made from the passphrase and the first 8 bytes of the IV
// by MD5 (as OpenSSL's EVP_BytesToKey with one round).
void open_traditional(Pem& pem, const QString& passphrase) {
    const auto dek = pem.headers.find("DEK-Info");
    if (dek == pem.headers.end())
        throw KeyError(QStringLiteral("it is sealed without saying how (no DEK-Info)"));
    const size_t comma = dek->second.find(',');
    const std::string cipher = dek->second.substr(0, comma);
    size_t key_size = 0;
    if (cipher == "AES-128-CBC")
        key_size = 16;
    else if (cipher == "AES-192-CBC")
        key_size = 24;
    else if (cipher == "AES-256-CBC")
        key_size = 32;
    else
        throw KeyError(
            QStringLiteral("it is sealed with %1 (AES-128, -192 or -256 in CBC are read)")
                .arg(QString::fromStdString(cipher).left(30)));
    std::vector<uint8_t> iv;
    try {
        iv = Botan::hex_decode(comma == std::string::npos ? std::string()
                                                          : dek->second.substr(comma + 1));
    } catch (const std::exception&) {
    }
    if (iv.size() != 16)
        throw KeyError(QStringLiteral("its DEK-Info is damaged"));
    if (passphrase.isEmpty())
        throw KeyError(QStringLiteral("the key has a passphrase of its own"), true);
    std::string pass = passphrase.toStdString();
    wire::Bytes key;
    wire::Bytes block;
    auto md5 = Botan::HashFunction::create_or_throw("MD5");
    while (key.size() < key_size) {
        md5->update(block);
        md5->update(reinterpret_cast<const uint8_t*>(pass.data()), pass.size());
        md5->update(iv.data(), 8);
        block = md5->final();
        key.insert(key.end(), block.begin(), block.end());
    }
    std::fill(pass.begin(), pass.end(), '\0');
    key.resize(key_size);
    auto mode = Botan::Cipher_Mode::create_or_throw(
        "AES-" + std::to_string(key_size * 8) + "/CBC/PKCS7", Botan::DECRYPTION);
    mode->set_key(key);
    mode->start(iv);
    try {
        mode->finish(pem.der);
    } catch (const std::exception&) {
        throw KeyError(QStringLiteral("the passphrase does not open it (or the key is damaged)"),
                       true);
    }
}

std::string ssh_curve(const Botan::OID& oid) {
    const std::string name = Botan::OIDS::oid2str_or_empty(oid);
    if (name == "secp256r1")
        return "nistp256";
    if (name == "secp384r1")
        return "nistp384";
    if (name == "secp521r1")
        return "nistp521";
    throw KeyError(QStringLiteral("its curve is not nistp256, nistp384 or nistp521"));
}

Key from_botan(const Botan::Private_Key& loaded) {
    if (const auto* rsa = dynamic_cast<const Botan::RSA_PrivateKey*>(&loaded))
        return rsa_key(rsa->get_n(), rsa->get_e(), rsa->get_d(), rsa->get_p(), rsa->get_q(), {});
    if (const auto* ec = dynamic_cast<const Botan::ECDSA_PrivateKey*>(&loaded))
        return ecdsa_key(ssh_curve(ec->domain().get_curve_oid()), ec->private_value(), QByteArray(),
                         {});
    if (const auto* ed = dynamic_cast<const Botan::Ed25519_PrivateKey*>(&loaded)) {
        const auto& full = ed->get_private_key();
        return ed25519_key(wire::Bytes(full.begin(), full.begin() + 32), QByteArray(), {});
    }
    throw KeyError(QStringLiteral("its key type \"%1\" is not one this program reads (ed25519, "
                                  "ECDSA or RSA)")
                       .arg(QString::fromStdString(loaded.algo_name())));
}

// SEC1's ECPrivateKey: version 1, the private value, and the curve's name.
Key read_sec1(const wire::Bytes& der) {
    size_t version = 0;
    wire::Bytes d;
    Botan::BER_Decoder decoder(der);
    Botan::BER_Decoder key = decoder.start_cons(Botan::SEQUENCE);
    key.decode(version).decode(d, Botan::OCTET_STRING);
    const Botan::BER_Object parameters = key.get_next_object();
    if (version != 1 ||
        !parameters.is_a(0, Botan::ASN1_Tag(Botan::CONSTRUCTED | Botan::CONTEXT_SPECIFIC)))
        throw KeyError(QStringLiteral("its EC key does not name its curve"));
    Botan::OID oid;
    Botan::BER_Decoder(parameters.bits(), parameters.length()).decode(oid);
    return ecdsa_key(ssh_curve(oid), Botan::BigInt(d.data(), d.size()), QByteArray(), {});
}

bool sealed_traditionally(const Pem& pem) {
    const auto proc = pem.headers.find("Proc-Type");
    if (proc == pem.headers.end())
        return false;
    // "4,ENCRYPTED": a version, then the kind.
    const size_t comma = proc->second.find(',');
    return comma != std::string::npos && proc->second.substr(comma + 1) == "ENCRYPTED";
}

} // namespace

bool pem_sealed(const std::string& text) {
    const Pem pem = parse_pem(text);
    return pem.label == "ENCRYPTED PRIVATE KEY" ||
           ((pem.label == "RSA PRIVATE KEY" || pem.label == "EC PRIVATE KEY") &&
            sealed_traditionally(pem));
}

Key read_pem(const std::string& text, const QString& passphrase) {
    Pem pem = parse_pem(text);
    try {
        if (pem.label == "RSA PRIVATE KEY" || pem.label == "EC PRIVATE KEY") {
            if (sealed_traditionally(pem))
                open_traditional(pem, passphrase);
            if (pem.label == "RSA PRIVATE KEY")
                return from_botan(Botan::RSA_PrivateKey(Botan::AlgorithmIdentifier(), pem.der));
            return read_sec1(pem.der);
        }
        if (pem.label == "PRIVATE KEY" || pem.label == "ENCRYPTED PRIVATE KEY") {
            const bool sealed = pem.label == "ENCRYPTED PRIVATE KEY";
            if (sealed && passphrase.isEmpty())
                throw KeyError(QStringLiteral("the key has a passphrase of its own"), true);
            Botan::DataSource_Memory source(pem.der);
            std::unique_ptr<Botan::Private_Key> loaded;
            std::string pass = passphrase.toStdString();
            try {
                loaded =
                    sealed ? Botan::PKCS8::load_key(source, pass) : Botan::PKCS8::load_key(source);
                std::fill(pass.begin(), pass.end(), '\0');
            } catch (const std::exception&) {
                std::fill(pass.begin(), pass.end(), '\0');
                if (sealed)
                    throw KeyError(QStringLiteral("the passphrase does not open it (or the key is "
                                                  "damaged)"),
                                   true);
                throw;
            }
            return from_botan(*loaded);
        }
    } catch (const KeyError&) {
        throw;
    } catch (const std::exception&) {
        throw KeyError(QStringLiteral("its %1 is damaged").arg(QString::fromStdString(pem.label)));
    }
    throw KeyError(QStringLiteral("\"%1\" is not a private key this program reads")
                       .arg(QString::fromStdString(pem.label).left(40)));
}

} // namespace ssh::detail
