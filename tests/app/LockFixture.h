#pragma once

// What the lock's window tests share: a home with the vault (one entry, the custom key pair)
// configured, a window on a clock of the test's own, and readers of the vault file.
#include "app/MainUI.h"
#include "common/ManualClock.h"
#include "common/ScriptedPrompts.h"
#include "common/TestSupport.h"
#include "common/TestWindow.h"
#include "common/WindowHome.h"
#include "vault/file/VaultFile.h"
#include "vault/session/VaultSession.h"

#include <QTextEdit>
#include <QtTest>
#include <memory>

struct LockFixture {
    std::unique_ptr<WindowHome> home;
    QString vault;
    ScriptedPrompts* prompts = nullptr;
    ManualClock clock; // the windows' idle wait
    std::unique_ptr<MainUI> window;

    void set_up() {
        home = std::make_unique<WindowHome>();
        vault = home->file_path("vault.tsp");
        home->guide_done();
        home->configure(vault, test_keys::custom_private(), test_keys::custom_public());
        RecordingSink sink;
        vault_file::create_new_password_file(sink, vault, test_keys::custom_public());
        vault_ops::add_password(sink, sink.document, "alice", "alice secret", "---", "---");
        vault_file::write_password(sink, sink.document, vault, test_keys::custom_public());
    }

    void tear_down() {
        window.reset();
        home.reset();
    }

    // A window with the vault (custom key pair) read and one entry added, not yet saved.
    MainUI& open_changed_vault() {
        MainUI::Options options = test_window_options(prompts);
        options.clock = &clock;
        window = std::make_unique<MainUI>(std::move(options));
        MainUI& w = *window;
        w.vault()->set_passphrase(test_keys::custom_passphrase);
        [[maybe_unused]] const bool read = read_in_window(w);
        w.vault()->add(w.vault()->current(), "bob", "bob secret", "---", "---", {});
        [[maybe_unused]] const bool added =
            QTest::qWaitFor([&] { return w.vault()->modified() && !w.vault()->busy(); }, 20000);
        return w;
    }

    // Entry `number` of a vault file: account and password.
    std::pair<QString, QString> entry_in(const QString& file, int number) const {
        RecordingSink sink;
        vault_file::read_password(sink, file, test_keys::custom_private(),
                                  test_keys::custom_passphrase);
        vault_ops::decrypt_text(sink, sink.document, QString::number(number));
        return {sink.decrypted.account, sink.decrypted.password};
    }

    // One field ("purpose", "password", …) of entry `number` of a vault file.
    QString field_in(const QString& file, int number, const QString& field) const {
        RecordingSink sink;
        vault_file::read_password(sink, file, test_keys::custom_private(),
                                  test_keys::custom_passphrase);
        vault_ops::decrypt_text(sink, sink.document, QString::number(number));
        const DecryptResult& d = sink.decrypted;
        const std::map<QString, QString> fields{{"account", d.account},
                                                {"password", d.password},
                                                {"purpose", d.purpose},
                                                {"remark", d.remark},
                                                {"time", d.time},
                                                {"aes_type", d.key_pair},
                                                {"enabled", status_text(d.status)}};
        return fields.at(field);
    }

    QStringList accounts_in(const QString& file) const {
        RecordingSink sink;
        vault_file::read_password(sink, file, test_keys::custom_private(),
                                  test_keys::custom_passphrase);
        QStringList accounts;
        for (const StoredEntry& entry : *sink.document->entries())
            accounts << entry.text(StoredEntry::Account);
        return accounts;
    }

    // Another program adds an entry to the vault file and writes it (without versions).
    void another_program_adds(const QString& account, const QString& password) {
        RecordingSink sink;
        vault_file::read_password(sink, vault, test_keys::custom_private(),
                                  test_keys::custom_passphrase);
        vault_ops::add_password(sink, sink.document, account, password, "---", "---");
        vault_file::write_password(sink, sink.document, vault, test_keys::custom_public());
    }
    void lock(MainUI& w) { part<VaultLocker>(w, "locker")->request(VaultLocker::Reason::Idle); }
    static QString log_of(const MainUI& w) { return part<QTextEdit>(w, "log_text")->toPlainText(); }
};
