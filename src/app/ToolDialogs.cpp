#include "app/ToolDialogs.h"

#include "app/EntryPanel.h"
#include "keys/RSAKeyGeneration.h"
#include "prompts/Prompts.h"
#include "tools/AdvancedPasswordGenerationDialog.h"
#include "tools/GeneratedPasswordDialog.h"

#include <QLineEdit>
#include <memory>

ToolDialogs::ToolDialogs(Needs needs_, QObject* parent)
    : QObject(parent), needs(std::move(needs_)) {}

void ToolDialogs::generate_password() {
    const int length = needs.panel->password_length();
    if (length < 4 || length > 128) {
        Prompts::warning(needs.window, QStringLiteral("Warning"),
                         QStringLiteral("Password length should be between 4-128"));
        return;
    }
    try {
        QMap<QString, QString> record = quick_password(length, needs.panel->password_type());
        needs.log(QStringLiteral("Generated a random password (%1)")
                      .arg(record.value(QStringLiteral("type"))));
        // "Generate Another" takes the length and type the panel shows at that moment.
        GeneratedPasswordDialog dialog(
            record, [this] { return panel_quick_password(); }, needs.window);
        Prompts::of(needs.window).run_dialog(dialog);
    } catch (const std::exception& e) {
        const QString text =
            QStringLiteral("Failed to generate password: %1").arg(QString::fromStdString(e.what()));
        Prompts::critical(needs.window, QStringLiteral("Error"), text);
        needs.log(text);
    }
}

QMap<QString, QString> ToolDialogs::panel_quick_password() {
    return quick_password(needs.panel->shown_password_length(), needs.panel->password_type());
}

void ToolDialogs::advanced_password_generation() {
    AdvancedPasswordGenerationDialog dialog([this](const QString& line) { needs.log(line); },
                                            needs.window);
    Prompts::of(needs.window).run_dialog(dialog);
}
bool ToolDialogs::generate_rsa_keys() {
    auto* dialog = new RSAKeyGenerationDialog(needs.window);
    const auto generated = std::make_shared<bool>(false);
    // The new pair (and the passphrase typed twice for it) goes on to the next new vault or
    // path dialog, also when it arrives after the dialog was closed.
    connect(dialog, &RSAKeyGenerationDialog::keys_generated, this,
            [this, dialog, generated](const QString& pri, const QString& pub) {
                *generated = true;
                needs.log(QStringLiteral("RSA key pair generated: private key %1, public key "
                                         "%2. Keep the private key safe: without it the "
                                         "password files cannot be read")
                              .arg(pri, pub));
                needs.carry_generated_keys(pri, pub, dialog->passphrase_input->text().trimmed());
            });
    Prompts::of(needs.window).run_dialog(*dialog);
    // A generation still running keeps its dialog until its result has been told.
    if (dialog->is_generating())
        connect(dialog, &RSAKeyGenerationDialog::generation_ended, dialog, &QObject::deleteLater);
    else
        delete dialog;
    return *generated;
}
