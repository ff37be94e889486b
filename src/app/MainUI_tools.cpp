// Hooks of the tool, theme, guide and update menus. The features behind them live in their
// own dialogs and modules; until those are wired in, the hooks do nothing visible.
#include "app/MainUI.h"

#include "app/Settings.h"
#include "app/ThemeEngine.h"
#include "assets/Ink.h"
#include "keys/RSAKeyGeneration.h"
#include "prompts/Prompts.h"
#include "tools/AdvancedPasswordGenerationDialog.h"
#include "tools/GeneratedPasswordDialog.h"
#include "tools/PasswordStrengthChecker.h"
#include "vault/SecureRandom.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QRegularExpression>
#include <QSpinBox>

void MainUI::check_password_strength(const QString& password) {
    if (password.isEmpty()) {
        strength_bar->setValue(0);
        strength_status->setStyleSheet(QString());
        strength_bar->setStyleSheet(QStringLiteral("QProgressBar::chunk { background-color: %1; }")
                                        .arg(ink::css(ink::Use::StrengthBarEmpty)));
        return;
    }
    const PasswordValidationResult result = password_checker->validate(password);
    // Red, orange, yellow, green; each in the shade that reads on the theme.
    std::pair<ink::Use, ink::Use> colours;
    switch (result.strength_level) {
    case PasswordStrengthLevel::VERY_WEAK:
    case PasswordStrengthLevel::WEAK:
        colours = {ink::Use::StrengthWeak, ink::Use::StrengthBarWeak};
        break;
    case PasswordStrengthLevel::FAIR:
        colours = {ink::Use::StrengthFair, ink::Use::StrengthBarFair};
        break;
    case PasswordStrengthLevel::GOOD:
        colours = {ink::Use::StrengthGood, ink::Use::StrengthBarGood};
        break;
    default:
        colours = {ink::Use::StrengthStrong, ink::Use::StrengthBarStrong};
    }
    strength_bar->setValue(result.score);
    strength_status->setText(display_text(result.strength_level));
    strength_status->setStyleSheet(QStringLiteral("color: %1;").arg(ink::css(colours.first)));
    strength_bar->setStyleSheet(QStringLiteral("QProgressBar::chunk { background-color: %1; }")
                                    .arg(ink::css(colours.second)));
}

void MainUI::generate_password() {
    const int length = password_length_input->value();
    if (length < 4 || length > 128) {
        Prompts::warning(this, QStringLiteral("Warning"),
                         QStringLiteral("Password length should be between 4-128"));
        return;
    }
    try {
        QMap<QString, QString> record = quick_password(length, password_type_combo->currentIndex());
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
    const QString text = password_length_input->cleanText();
    return quick_password(text.isEmpty() ? 16 : text.toInt(), password_type_combo->currentIndex());
}

void MainUI::generate_random_for_input() {
    const int length = password_length_input->value();
    static const QString letters_digits =
        QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
    const QString alphabet = password_type_combo->currentIndex() == 0
                                 ? letters_digits + QStringLiteral("!@#$%^&*()_+-=[]{}|;:,.<>?")
                                 : letters_digits;
    QString password;
    for (int i = 0; i < length; ++i)
        password += alphabet.at(int(secure_uniform(quint32(alphabet.size()))));
    password_input->setText(password);
    check_password_strength(password);
    log_message(QStringLiteral("Generated %1-character random password").arg(length));
}

void MainUI::advanced_password_generation() {
    AdvancedPasswordGenerationDialog dialog([this](const QString& line) { log_message(line); },
                                            this);
    Prompts::of(this).run_dialog(dialog);
}
void MainUI::generate_rsa_keys() {
    auto* dialog = new RSAKeyGenerationDialog(this);
    Prompts::of(this).run_dialog(*dialog);
    // A generation still running keeps its dialog until its result box has been shown.
    if (dialog->is_generating())
        connect(dialog, &RSAKeyGenerationDialog::generation_ended, dialog, &QObject::deleteLater);
    else
        delete dialog;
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
    if (strength_bar && !password_input->text().isEmpty())
        check_password_strength(password_input->text());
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
