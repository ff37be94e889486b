/*
 * Makes key pairs, creates empty vaults and checks that a pair can be read. Key generation works
 * on files alone, without opening a vault; the other two go through the session of a CliVault
 * placed in the slot. Arguments and existing files are checked before slow or lasting work starts,
 * and the paths written are recorded as changed only once the writing has succeeded.
 */
#include "cli/Keys.h"

#include "cli/CliVault.h"
#include "vault/crypto/KeyFiles.h"

#include <QFileInfo>
#include <cstdio>

namespace cli {

namespace {

// One file for both keys would leave only the public key.
bool same_file(const QString& first, const QString& second) {
    const QFileInfo a(first), b(second);
    // Equal absolute paths catch two names for one file that does not exist yet. Canonical paths
    // also see through links, but are empty for a missing file, so without the exists() checks two
    // different new files would compare as equal.
    if (a.absoluteFilePath() == b.absoluteFilePath())
        return true;
    return a.exists() && b.exists() && a.canonicalFilePath() == b.canonicalFilePath();
}

} // namespace

int run_keygen(const Args& a, SecretReader& reader, VaultSlot& slot) {
    bool ok = false;
    const int bits = need(a, "--bits").toInt(&ok);
    if (!ok || bits < 1024 || bits > 12288)
        throw UsageError("--bits must be a whole number from 1024 to 12288");
    if (same_file(need(a, "--private-key"), need(a, "--public-key")))
        throw UsageError("--private-key and --public-key must name two different files");
    // Checked before the passphrase is asked for; generate_key_files gets the same rule again, for
    // a file that appears in the meantime.
    refuse_existing(a, a.value("--private-key"));
    refuse_existing(a, a.value("--public-key"));
    // Both readings are trimmed, so a stray space at either end neither enters the passphrase nor
    // causes a mismatch.
    const QString passphrase =
        read_secret(reader, QStringLiteral("New key passphrase (empty for the default): "))
            .trimmed();
    if (const QString problem = keyfiles::passphrase_problem(passphrase); !problem.isEmpty())
        throw TaskError(problem);
    // On a terminal a typo is easy and would lock the owner out: the passphrase twice.
    if (!a.has("--stdin") &&
        read_secret(reader, QStringLiteral("Repeat the key passphrase: ")).trimmed() != passphrase)
        throw TaskError(keyfiles::passphrase_mismatch_text());
    const QStringList warnings = keyfiles::generate_key_files(
        size_t(bits), a.value("--private-key"), a.value("--public-key"), passphrase, {},
        a.has("--force") ? file_writer::Existing::Replace : file_writer::Existing::Refuse);
    slot.changed << a.value("--private-key") << a.value("--public-key");
    for (const QString& warning : warnings)
        err(QStringLiteral("Warning: ") + warning);
    out(QStringLiteral("RSA key generation successful!\nPrivate key path: %1\nPublic key path: %2")
            .arg(a.value("--private-key"), a.value("--public-key")));
    return 0;
}

int run_create(const Args& a, SecretReader&, VaultSlot& slot) {
    need(a, "--vault");
    need(a, "--public-key");
    // No passphrase is asked for: creating an empty vault takes the public key alone.
    CliVault& v = slot.emplace(a, QString());
    // The policy must be set before create(), which does the writing.
    v.session.set_write_policy({true, !a.has("--force")});
    refuse_existing(a, a.value("--vault"));
    v.opened = v.session.create(a.value("--vault"), {});
    v.settle();
    v.changed(a.value("--vault"));
    out(QStringLiteral("New password file created: %1").arg(a.value("--vault")));
    return 0;
}

int run_verify_keys(const Args& a, SecretReader& reader, VaultSlot& slot) {
    const bool json = a.has("--json");
    need(a, "--private-key");
    need(a, "--public-key");
    CliVault& v = slot.emplace(a, passphrase_of(reader));
    v.session.verify_keys();
    v.settle();
    const QString text = v.key_info;
    if (json) {
        const QStringList lines = text.split('\n', Qt::SkipEmptyParts);
        // Cuts the number out of a line of the session's text: "(Length: 2048 bits)" gives "2048".
        // A line that is missing is read as empty and gives an empty text.
        auto bits = [](const QString& line) {
            return s(line.section("(Length: ", 1).section(" bits)", 0, 0));
        };
        out(json_text({{"private_key", s(a.value("--private-key"))},
                       {"private_bits", bits(lines.value(0))},
                       {"public_key", s(a.value("--public-key"))},
                       {"public_bits", bits(lines.value(1))}}));
    } else {
        std::fputs(text.toUtf8().constData(), stdout);
    }
    return 0;
}

} // namespace cli
