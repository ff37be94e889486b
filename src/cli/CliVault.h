#pragma once

// What every command of tessarin-cli shares: output, required options, secrets from the
// terminal, and the vault through the same session as the window.
#include "cli/Commands.h"
#include "cli/Terminal.h"
#include "vault/base/Secrets.h"
#include "vault/base/TaskError.h"
#include "vault/session/VaultSession.h"

#include <QEventLoop>
#include <QFileInfo>
#include <cstdio>
#include <memory>
#include <optional>

namespace cli {

inline void out(const QString& text) {
    std::fputs((text + "\n").toUtf8().constData(), stdout);
}
inline void err(const QString& text) {
    std::fputs((text + "\n").toUtf8().constData(), stderr);
}

inline QString need(const Args& a, const QString& option) {
    const QString v = a.value(option);
    if (v.isEmpty())
        throw UsageError((option + " is required").toStdString());
    return v;
}

// JSON as the commands print it, and a text as JSON holds it.
inline QString json_text(const Json& j) {
    return QString::fromStdString(j.dump(4, ' ', false, Json::error_handler_t::replace));
}
inline std::string s(const QString& q) {
    return q.toStdString();
}

// An option holding a whole number from low to high, or the fallback when it is not given.
inline int whole_number(const Args& a, const QString& option, const QString& fallback, int low,
                        int high) {
    bool ok = false;
    const int n = a.value(option, fallback).trimmed().toInt(&ok);
    if (!ok || n < low || n > high)
        throw UsageError(QStringLiteral("%1 must be a whole number from %2 to %3")
                             .arg(option)
                             .arg(low)
                             .arg(high)
                             .toStdString());
    return n;
}

inline QString read_secret(SecretReader& reader, const QString& prompt) {
    const auto secret = reader.read(prompt);
    if (!secret)
        throw TaskError(QStringLiteral("No input for: %1").arg(prompt.trimmed()));
    return *secret;
}

// The vault through the same session as the window. The command line has no window to keep
// responsive, so it waits for each operation; the first task error becomes the failure.
class CliVault {
public:
    CliVault(const Args& a, const QString& passphrase) : vault_path(a.value("--vault")) {
        session.set_paths(a.value("--vault"), a.value("--private-key"), a.value("--public-key"));
        session.set_passphrase(passphrase);
        // A write never re-encrypts the vault to a key pair other than the one it was read with.
        session.set_write_policy({true, false});
        // The key file is read once, before any lock is taken (a key piped in is read once).
        session.read_key_file_once();
        QObject::connect(&session, &VaultSession::task_error,
                         [this](const QString& text) { errors << text; });
        // A warning (a file written but not known to be on disk) is shown as it comes.
        QObject::connect(&session, &VaultSession::log_line, [this](const QString& text) {
            log << text;
            if (text.startsWith(QLatin1String("Warning: ")))
                err(text);
        });
        QObject::connect(&session, &VaultSession::list_ready,
                         [this](const PasswordList& l) { list = l; });
        QObject::connect(&session, &VaultSession::decrypted,
                         [this](const DecryptResult& r, EntryId) { decrypted = r; });
        QObject::connect(&session, &VaultSession::key_info,
                         [this](const QString& text) { key_info = text; });
    }

    // Decrypts entry `id` and hands its password over; the copy the decryption kept is wiped.
    // The caller wipes what it was given.
    // The entry of `id` as the open vault holds it; throws when it cannot be read.
    const StoredEntry& stored_entry(const EntryId& id) const {
        const StoredEntry* found = session.idle_entry(opened, id);
        if (!found)
            throw TaskError(QStringLiteral("Entry %1 cannot be read").arg(id.text()));
        return *found;
    }

    QString decrypted_password(EntryId id) {
        session.decrypt(opened, id);
        settle();
        QString password = decrypted.password;
        secrets::wipe(decrypted.password);
        return password;
    }

    // Waits until the session is idle, then fails with the first task error.
    void settle() {
        if (session.busy()) {
            QEventLoop loop;
            QObject::connect(&session, &VaultSession::activity_changed, &loop, [this, &loop] {
                if (!session.busy())
                    loop.quit();
            });
            loop.exec();
        }
        if (!errors.isEmpty())
            throw TaskError(errors.first());
    }

    // Imports the private key and keeps it; a wrong passphrase fails like any other error.
    void import_key() {
        session.import_key([this](const VaultSession::Outcome& o) {
            if (o.wrong_passphrase)
                errors << o.error;
        });
        settle();
    }

    // Imports the key first (the slow part, outside the lock), then reads the vault.
    void open() {
        import_key();
        opened = session.read();
        settle();
    }

    // The lines a change reported, after writing it under the lock taken before the read.
    void write() {
        auto outcome = std::make_shared<VaultSession::Outcome>();
        session.write(opened, [outcome](const VaultSession::Outcome& o) { *outcome = o; });
        settle();
        if (outcome->changed_on_disk)
            throw TaskError(QStringLiteral("The password file was changed by another program "
                                           "after it was read; nothing was written"));
        changed(vault_path);
    }

    // Records a file the command has changed, once the change is in place.
    void changed(const QString& path) {
        if (changed_files)
            *changed_files << path;
    }

    const QString vault_path;
    VaultSession session;
    // The vault open() read (or the command made).
    OpenVault opened;
    QStringList errors;
    QStringList log;
    PasswordList list;
    DecryptResult decrypted;
    QString key_info;
    QStringList* changed_files = nullptr; // the slot's list, see below
};

// What a command leaves for the end of the process. Its vault lives in a slot of main()'s: the
// process ends right after the command without taking it down, so the kernel takes back what
// the read built in one piece instead of a free (and a wipe) per string. And the files it
// changed, named as each change is in place: a report of the change that cannot be written
// afterwards (standard output full or closed) does not turn a change that was made into a
// failure, which a script would repeat.
class VaultSlot : public std::optional<CliVault> {
public:
    CliVault& emplace(const Args& a, const QString& passphrase) {
        CliVault& v = std::optional<CliVault>::emplace(a, passphrase);
        v.changed_files = &changed;
        return v;
    }
    QStringList changed;
};

inline QString passphrase_of(SecretReader& reader) {
    return read_secret(reader, QStringLiteral("Key passphrase (empty for the default): "));
}

// Refuses to replace a file unless --force was given; a link there, dangling or not, counts
// as a file (the writer never makes a file through a link it was not asked to replace).
inline void refuse_existing(const Args& a, const QString& path) {
    const QFileInfo there(path);
    if (!a.has("--force") && (there.exists() || there.isSymLink()))
        throw TaskError(QStringLiteral("%1 already exists; use --force to replace it").arg(path));
}

} // namespace cli
