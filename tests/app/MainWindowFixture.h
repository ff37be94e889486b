#pragma once
// The main window under test with real vault and key files in a temporary home folder; the
// helpers every main window test file shares.
#include "app/MainUI.h"
#include "app/Settings.h"
#include "app/VaultFlows.h"
#include "common/ScriptedPrompts.h"
#include "common/TestSupport.h"
#include "common/TestWindow.h"
#include "keys/PathConfigDialog.h"
#include "vault/file/VaultFile.h"
#include "vault/session/WorkerThread.h"
#include "vault/storage/VaultLock.h"
#include "views/DecryptResultDialog.h"
#include "views/PasswordTableModel.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTextEdit>
#include <QtTest>

inline QString log_of(const MainUI& w) {
    return part<QTextEdit>(w, "log_text")->toPlainText();
}

inline QStringList accounts_in(const QString& vault) {
    return accounts_in_vault(vault);
}

// While a task runs, no button that reads, writes or changes the document can be pressed; only
// "Read" during the key check, which asks "Thread Running" and reads after it. The menus stay
// usable: their flows wait for the task or touch no document.
// Enables (action 1) or disables (2) entry `index` through the window's status row.
inline void set_status_in_window(MainUI& w, const QString& index, int action) {
    part<QLineEdit>(w, "manage_index_input")->setText(index);
    part<QComboBox>(w, "enable_combo")->setCurrentIndex(action);
    part<QPushButton>(w, "manage_password_btn")->click();
}

inline void verify_document_actions_wait(MainUI& w, bool key_check) {
    QCOMPARE(part<QPushButton>(w, "decrypt_file_btn")->isEnabled(), key_check);
    for (QPushButton* b :
         {part<QPushButton>(w, "encrypt_file_btn"), part<QPushButton>(w, "clear_data_btn"),
          part<QPushButton>(w, "refresh_password_btn"), part<QPushButton>(w, "add_password_btn"),
          part<QPushButton>(w, "add_and_write_btn"), part<QPushButton>(w, "manage_password_btn"),
          part<QPushButton>(w, "delete_password_btn"), part<QPushButton>(w, "decrypt_text_btn")})
        QVERIFY2(!b->isEnabled(), qPrintable(b->text()));
    QVERIFY(part<QAction>(w, "configure_paths_action")->isEnabled());
    QVERIFY(part<QAction>(w, "new_file_action")->isEnabled());
}

// The home folder, the vault path and the scripted prompts of one test; set_up() and
// tear_down() run around each test function.
class MainWindowFixture : public QObject {
protected:
    std::unique_ptr<QTemporaryDir> home;
    QString vault;
    ScriptedPrompts* prompts = nullptr;
    int quit_calls = 0;

    QString settings_file() const { return home->path() + "/.config/tessarin/config.json"; }
    Json configured() const {
        Json j = Json::object();
        j["path_keys2"] = vault.toStdString();
        j["path_pris"] = test_keys::default_private().toStdString();
        j["path_pubs"] = test_keys::default_public().toStdString();
        return j;
    }

    void set_up() {
        home = std::make_unique<QTemporaryDir>();
        QVERIFY(home->isValid());
        qputenv("HOME", home->path().toUtf8());
        vault = home->filePath("vault.tsp");
        quit_calls = 0;
        // The first-run guide is done: these tests are about the window's own flows.
        QDir().mkpath(home->path() + "/.config/tessarin");
        write_file(
            home->path() + "/.config/tessarin/guide_config.json",
            R"({"versions": {"7.2.3": {"completed": true, "skipped": false, "timestamp": 1.5}}})");
    }

    void tear_down() { home.reset(); }

    std::unique_ptr<MainUI> make_window() {
        MainUI::Options options = test_window_options(prompts);
        options.quit_application = [this] { ++quit_calls; };
        return std::make_unique<MainUI>(std::move(options));
    }

    void write_config(const Json& config) {
        QDir().mkpath(QFileInfo(settings_file()).path());
        write_file(settings_file(), QByteArray::fromStdString(config.dump(4)));
    }

    void make_vault(const QStringList& accounts = {}) {
        RecordingSink sink;
        vault_file::create_new_password_file(sink, vault, test_keys::default_public());
        for (const QString& a : accounts)
            vault_ops::add_password(sink, sink.document, a, "pw-" + a,
                                    a == "carol" ? "Mail" : "---", "---");
        vault_file::write_password(sink, sink.document, vault, test_keys::default_public());
    }

    void read_vault(MainUI& w) {
        // Let the start-up key check end first, so no "Thread Running" question comes up.
        QTRY_VERIFY_WITH_TIMEOUT(!w.vault()->busy() && !part<VaultFlows>(w, "flows")->reading(),
                                 20000);
        // A key without a passphrase of its own is read at start by itself.
        if (!w.vault()->is_open()) {
            QVERIFY(part<QPushButton>(w, "decrypt_file_btn")->isEnabled());
            part<QPushButton>(w, "decrypt_file_btn")->click();
        }
        QTRY_COMPARE_WITH_TIMEOUT(part<QLabel>(w, "status_label")->text(),
                                  QStringLiteral("Password list loading completed"), 20000);
        QVERIFY(w.vault()->is_open());
    }
};
