// Saves PNG pictures of the real windows for review: `make screenshots` runs it in a
// temporary home folder under a virtual display. Not part of the program.
//
// For one dark and one light theme: the main window (with a copy's word in its status line, and
// asking for the key's passphrase),
// every page of the first-run guide, the About box, the open-source notices, the key
// generation dialog, the path dialog with a key pair just generated, the earlier versions
// dialog, the password health report, the entry detail dialog with a one-time code, the
// detail dialog's Editor on an SSH key sealed with a passphrase of its own, and for other
// programs' access to passwords the consent question and the settings.
#include "app/ConsentQuestion.h"
#include "app/MainUI.h"
#include "app/SecretServiceDialog.h"
#include "app/UnlockRow.h"
#include "guide/HelpGuideDialog.h"
#include "keys/PathConfigDialog.h"
#include "keys/RSAKeyGeneration.h"
#include "prompts/Prompts.h"
#include "tools/AdvancedPasswordGenerationDialog.h"
#include "tools/PasswordHealthDialog.h"
#include "vault/model/EntryCodec.h"
#include "views/DecryptResultDialog.h"
#include "views/EarlierVersionsDialog.h"
#include "views/SshKeyRow.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>

namespace {

// An enabled entry under its own key pair, as the detail dialog shows it.
DecryptResult detail_record(const QString& account, const QString& password, const QString& purpose,
                            const QString& remark) {
    DecryptResult entry;
    entry.account = account;
    entry.password = password;
    entry.purpose = purpose;
    entry.remark = remark;
    entry.status = EntryStatus::Enabled;
    entry.time = QStringLiteral("GMT+0000 2024-05-06 09:10:11");
    entry.key_pair = vault_ops::unique_pair_text;
    return entry;
}

// Lets the window system draw what was just shown.
void settle(int ms = 300) {
    QEventLoop wait;
    QTimer::singleShot(ms, &wait, &QEventLoop::quit);
    wait.exec();
}

void save(QWidget& widget, const QString& path) {
    widget.grab().save(path);
    std::printf("saved %s\n", qPrintable(path));
}

// Answers every message box with Cancel; the program's own dialogs are shown, pictured and
// closed. In the About box it follows the notices link, so the notices are pictured too.
class PicturingPrompts : public Prompts {
public:
    using Prompts::Prompts;
    QString out;
    QString theme;

    QMessageBox::StandardButton message(QWidget*, Icon, const QString&, const QString&,
                                        QMessageBox::StandardButtons,
                                        QMessageBox::StandardButton) override {
        return QMessageBox::Cancel;
    }
    int run_dialog(QDialog& dialog) override {
        const QString title = dialog.windowTitle();
        const bool about = title == QLatin1String("About");
        if (!about && title != QLatin1String("Open Source Components Declaration"))
            return QDialog::Rejected; // the start-up dialogs: pictured on their own
        dialog.show();
        settle(about ? 300 : 1500);
        save(dialog, QStringLiteral("%1/%2_%3.png")
                         .arg(out, about ? "about_box" : "open_source_notices", theme));
        if (about)
            for (QLabel* label : dialog.findChildren<QLabel*>())
                if (label->text().contains(QLatin1String("opensource://")))
                    emit label->linkActivated(QStringLiteral("opensource://"));
        dialog.hide();
        return QDialog::Rejected;
    }
};

// A small vault's report: weak, reused and old passwords.
health::Report sample_report() {
    struct Sink : TaskSink {
        void result(const QString&) override {}
        void memory_data(const VaultDocument&) override {}
        void file_status(bool) override {}
        void password_list(const PasswordList&) override {}
        void decrypt_result(const DecryptResult&) override {}
    } sink;
    VaultDocument doc = vault_ops::new_document();
    const char* rows[][3] = {{"alice@example.com", "qwerty", "Mail"},
                             {"bob", "vX9#qL2$wR7!tB4%zN", "Bank"},
                             {"alice", "qwerty", "Shop"},
                             {"carol.smith", "Kp3&Hs8^Jd5*Lf2@Qm", "Forum"},
                             {"dave", "summer2019", "Travel"},
                             {"erin", "Zr5%Yt8#Wq1!Uv4&Xs", "Cloud storage"}};
    for (const auto& r : rows)
        vault_ops::add_password(sink, doc, r[0], r[1], r[2], "---");
    entry_codec::set_texts(entry_codec::entries_to_change(*doc)[3], "carol.smith", "Forum", "---",
                           "GMT+0000 2021-02-03 10:00:00");
    return health::analyze(*doc, {});
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
    QDir().mkpath(out);
    auto* prompts = new PicturingPrompts();
    prompts->out = out;
    MainUI::Options options;
    options.single_instance_guard = false;
    // The guide's last page asks about the update check; the check itself never comes.
    options.automatic_update_check = true;
    options.update_check_delay_ms = 24 * 3600 * 1000;
    options.prompts = prompts;
    MainUI window(options);
    window.show();
    QTimer::singleShot(500, &app, [&] {
        for (const QString theme : {"dark_blue", "light_yellow"}) {
            prompts->theme = theme;
            window.apply_theme(theme + ".xml");
            emit prompts->notice(QStringLiteral("Password copied to clipboard!"));
            // A list as a read vault shows it: one entry with a one-time code.
            const auto row = [](int number, const QString& account, const QString& purpose,
                                const QString& remark, EntryStatus status, const QString& time) {
                PasswordListItem item;
                item.number = number;
                item.account = account;
                item.purpose = purpose;
                item.remark = remark;
                item.status = status;
                item.time = time;
                return item;
            };
            window.display_password_list(
                {row(1, "alice@example.com", "https://mail.example.com",
                     "otpauth://totp/Mail:alice?secret=JBSWY3DPEHPK3PXP&issuer=Mail",
                     EntryStatus::Enabled, "GMT+0000 2024-05-06 09:10:11"),
                 row(2, "bob", "Bank", "---", EntryStatus::Enabled, "GMT+0000 2024-05-07 18:01:02"),
                 row(3, "carol", "Forum", "old account", EntryStatus::Disabled,
                     "GMT+0000 2021-02-03 10:00:00")});
            settle();
            save(window, QStringLiteral("%1/main_window_%2.png").arg(out, theme));
            // The window asking for the key's passphrase itself, below "Read".
            if (auto* unlock = window.findChild<UnlockRow*>(QStringLiteral("unlock_row"))) {
                unlock->ask(QStringLiteral("The private key has a passphrase of its own. Type it "
                                           "and press Enter to read the password file."));
                settle();
                save(window, QStringLiteral("%1/main_window_passphrase_%2.png").arg(out, theme));
                unlock->dismiss();
            }
            {
                HelpGuideDialog guide(window.guide_actions(), "Tessarin", "7.2.3",
                                      "https://tessarin.app/help", &window);
                guide.show();
                for (int step = 0; step < 5; ++step) {
                    guide.current_step = step;
                    guide.update_step();
                    settle();
                    save(guide, QStringLiteral("%1/guide_page_%2_%3.png")
                                    .arg(out)
                                    .arg(step + 1)
                                    .arg(theme));
                }
            }
            window.show_about_info();
            RSAKeyGenerationDialog keys(&window);
            keys.show();
            settle();
            save(keys, QStringLiteral("%1/key_generation_dialog_%2.png").arg(out, theme));
            PathConfigDialog paths(QString(), keys.private_key_path->text(),
                                   keys.public_key_path->text(), &window);
            paths.show();
            settle();
            save(paths, QStringLiteral("%1/path_dialog_%2.png").arg(out, theme));
            {
                std::vector<versions::Version> found;
                const QDateTime now = QDateTime::currentDateTimeUtc();
                for (int i = 0; i < 5; ++i)
                    found.push_back(
                        {i + 1, QString(), now.addSecs(-3600 * (i * 19 + 1)), 48213 - i * 517});
                EarlierVersionsDialog versions_dialog(QStringLiteral("/home/user/Passwords.tsp"),
                                                      found, 20, &window);
                versions_dialog.list->setCurrentItem(versions_dialog.list->topLevelItem(1));
                versions_dialog.show();
                settle();
                save(versions_dialog,
                     QStringLiteral("%1/earlier_versions_dialog_%2.png").arg(out, theme));
                PasswordHealthDialog report({}, &window);
                report.show_report(sample_report());
                report.show();
                settle();
                save(report, QStringLiteral("%1/health_report_%2.png").arg(out, theme));
            }
            {
                DecryptResult entry = detail_record(
                    "alice@example.com", "vX9#qL2$wR7!tB4%zN", "https://mail.example.com",
                    "otpauth://totp/Mail:alice?secret=JBSWY3DPEHPK3PXP&issuer=Mail");
                DecryptResultDialog detail(entry, window.vault()->id_at(1), *window.vault(),
                                           *prompts, &window);
                detail.show();
                settle();
                save(detail, QStringLiteral("%1/detail_dialog_code_%2.png").arg(out, theme));
            }
            {
                // An SSH key sealed with a passphrase of its own, in the Editor: the field of
                // the passphrase to keep below the key's row. The key is made for the picture.
                QTemporaryDir keys;
                const QString key = keys.filePath("id_ed25519");
                QFile file(key);
                if (QProcess::execute("ssh-keygen",
                                      {"-q", "-t", "ed25519", "-N", "picture passphrase", "-C",
                                       "deploy@example.com", "-f", key}) == 0 &&
                    file.open(QIODevice::ReadOnly)) {
                    DecryptResult entry = detail_record("deploy", QString::fromUtf8(file.readAll()),
                                                        "git.example.com", "---");
                    DecryptResultDialog detail(entry, window.vault()->id_at(1), *window.vault(),
                                               *prompts, &window);
                    detail.toggle_edit_mode();
                    detail.show();
                    // The key is read on a worker.
                    QDeadlineTimer deadline(10000);
                    while (detail.ssh_row && detail.ssh_row->passphrase->isHidden() &&
                           !deadline.hasExpired())
                        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
                    settle();
                    save(detail, QStringLiteral("%1/detail_dialog_ssh_%2.png").arg(out, theme));
                }
                // The question as a program's request shows it; closed (denied) once pictured.
                ConsentQuestion consent(&window);
                QTimer::singleShot(1000, &app, [&out, &theme] {
                    if (QWidget* box = QApplication::activeModalWidget()) {
                        save(*box, QStringLiteral("%1/consent_question_%2.png").arg(out, theme));
                        box->close();
                    }
                });
                consent.ask({1, QStringLiteral("/usr/local/bin/example-sync"), 4242,
                             QStringLiteral("read the item \u201cBuild server\u201d")});
                settle(1500);
                SecretServiceDialog settings(true,
                                             QStringLiteral("Offered now on the session bus."),
                                             {QStringLiteral("/usr/local/bin/example-sync"),
                                              QStringLiteral("/usr/bin/python3.11")},
                                             &window);
                settings.show();
                settle();
                save(settings, QStringLiteral("%1/other_programs_settings_%2.png").arg(out, theme));
            }
            {
                AdvancedPasswordGenerationDialog generator(nullptr, &window);
                generator.show();
                settle();
                save(generator, QStringLiteral("%1/advanced_generator_%2.png").arg(out, theme));
            }
        }
        app.quit();
    });
    return app.exec();
}
