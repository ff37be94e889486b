// The tool and theme menus and the quick generator: the features behind them live in their
// own dialogs and modules.
#include "app/EntryPanel.h"
#include "app/MainUI.h"
#include "app/VaultFlows.h"

#include "app/Settings.h"
#include "app/ThemeEngine.h"
#include "assets/Ink.h"
#include "keys/RSAKeyGeneration.h"
#include "prompts/Prompts.h"
#include "tools/AdvancedPasswordGenerationDialog.h"
#include "tools/GeneratedPasswordDialog.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <memory>

void MainUI::generate_password() {
    const int length = entry_panel->password_length();
    if (length < 4 || length > 128) {
        Prompts::warning(this, QStringLiteral("Warning"),
                         QStringLiteral("Password length should be between 4-128"));
        return;
    }
    try {
        QMap<QString, QString> record = quick_password(length, entry_panel->password_type());
        log_message(QStringLiteral("Generated a random password (%1)")
                        .arg(record.value(QStringLiteral("type"))));
        // "Generate Another" takes the length and type the panel shows at that moment.
        GeneratedPasswordDialog dialog(
            record, [this] { return panel_quick_password(); }, this);
        Prompts::of(this).run_dialog(dialog);
    } catch (const std::exception& e) {
        const QString text =
            QStringLiteral("Failed to generate password: %1").arg(QString::fromStdString(e.what()));
        Prompts::critical(this, QStringLiteral("Error"), text);
        log_message(text);
    }
}

QMap<QString, QString> MainUI::panel_quick_password() {
    return quick_password(entry_panel->shown_password_length(), entry_panel->password_type());
}

void MainUI::advanced_password_generation() {
    AdvancedPasswordGenerationDialog dialog([this](const QString& line) { log_message(line); },
                                            this);
    Prompts::of(this).run_dialog(dialog);
}
bool MainUI::generate_rsa_keys() {
    auto* dialog = new RSAKeyGenerationDialog(this);
    const auto generated = std::make_shared<bool>(false);
    // The new pair (and the passphrase typed twice for it) goes on to the next new vault or
    // path dialog, also when it arrives after the dialog was closed.
    connect(dialog, &RSAKeyGenerationDialog::keys_generated, this,
            [this, dialog, generated](const QString& pri, const QString& pub) {
                *generated = true;
                log_message(QStringLiteral("RSA key pair generated: private key %1, public key "
                                           "%2. Keep the private key safe: without it the "
                                           "password files cannot be read")
                                .arg(pri, pub));
                flows->carry_generated_keys(pri, pub, dialog->passphrase_input->text().trimmed());
            });
    Prompts::of(this).run_dialog(*dialog);
    // A generation still running keeps its dialog until its result has been told.
    if (dialog->is_generating())
        connect(dialog, &RSAKeyGenerationDialog::generation_ended, dialog, &QObject::deleteLater);
    else
        delete dialog;
    return *generated;
}

void MainUI::apply_theme(const QString& theme) {
    // An identifier the engine does not know (a hand-edited settings file) falls back to the
    // default.
    if (!theme_engine::apply_stylesheet(qApp, theme, theme.startsWith(QLatin1String("light_"))))
        theme_engine::apply_stylesheet(qApp, QStringLiteral("dark_blue.xml"), false);
    refresh_fixed_colours();
}

void MainUI::refresh_fixed_colours() {
    // The window is built once: the colours it set itself follow the new theme's shades.
    if (entry_panel)
        entry_panel->refresh_colours();
    if (update_label)
        update_label->setText(update_label->text().replace(
            QRegularExpression(QStringLiteral("color: #[0-9a-fA-F]+;")),
            QStringLiteral("color: %1;").arg(ink::css(ink::Use::UpdateLink))));
}

void MainUI::change_theme(const QString& theme) {
    if (!theme_engine::apply_stylesheet(qApp, theme, theme.startsWith(QLatin1String("light_")))) {
        const QString text = QStringLiteral("Failed to switch theme: unknown theme %1").arg(theme);
        Prompts::critical(this, QStringLiteral("Error"), text);
        log_message(text);
        return;
    }
    refresh_fixed_colours();
    QString display = theme;
    if (const auto* action = qobject_cast<QAction*>(sender()); action && action->data().isValid())
        display = action->data().toString();
    else
        for (const ThemeInfo& info : theme_catalogue())
            if (info.file_name == theme)
                display = info.display_name;
    const QString text = QStringLiteral("Theme switched to: %1").arg(display);
    log_message(text);
    status_label->setText(text);
    save_theme_config(theme);
}
