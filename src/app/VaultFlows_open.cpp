// The flows that choose and open a vault: the paths, the read and a new vault.
#include "app/VaultFlows.h"

#include "keys/PathConfigDialog.h"
#include "prompts/Prompts.h"
#include "vault/FileHelpers.h"

#include <QDateTime>
#include <QFileInfo>

namespace {

QString unsaved_before_new_file_question() {
    return QStringLiteral(
        "Data has been modified but not saved to file. Save now?\n\nSelect \"Yes\" to "
        "save, then create the new file\nSelect \"No\" to create the new file without "
        "saving\nSelect \"Cancel\" to return to the program");
}

} // namespace

std::optional<VaultFlows::ChosenPaths> VaultFlows::ask_paths(const QString& vault) {
    PathConfigDialog dialog(vault, session_.private_key_path(), session_.public_key_path(), parent_,
                            session_.is_open());
    if (Prompts::of(parent_).run_dialog(dialog) != QDialog::Accepted)
        return std::nullopt;
    const QString passphrase = dialog.get_passphrase();
    session_.set_passphrase(passphrase.isEmpty() ? std::nullopt
                                                 : std::optional<QString>(passphrase));
    const auto [chosen_vault, private_key, public_key] = dialog.get_paths();
    return ChosenPaths{chosen_vault, private_key, public_key};
}

// ---- paths -------------------------------------------------------------------------------

void VaultFlows::show_paths_at_start_up() {
    const auto chosen = ask_paths(session_.vault_path());
    if (!chosen)
        return;
    const auto& [keys2, pris, pubs] = *chosen;
    // The session's state_changed shows the new paths in buttons and titles.
    session_.set_paths(keys2, pris, pubs);
    emit paths_changed();
    emit info(QStringLiteral("Configuration updated successfully:\nEncrypted file: %1\nPrivate key "
                             "path: %2\nPublic key path: %3\n")
                  .arg(keys2, pris, pubs));
    emit log(QStringLiteral("Configuration updated successfully"));
    if (!pris.isEmpty() && !pubs.isEmpty())
        session_.verify_keys();
}

void VaultFlows::configure_paths() {
    if (session_.busy())
        return;
    const auto chosen = ask_paths(session_.vault_path());
    if (!chosen)
        return;
    const auto& [keys2, pris, pubs] = *chosen;
    if (session_.is_open()) {
        session_.set_paths(session_.vault_path(), pris, pubs);
        emit info(
            QStringLiteral("Configuration updated:\nPrivate key path: %1\nPublic key path: %2")
                .arg(pris, pubs));
    } else {
        session_.set_paths(keys2, pris, pubs);
        emit info(QStringLiteral("Configuration updated:\nEncrypted file: %1\nPrivate key path: "
                                 "%2\nPublic key path: %3")
                      .arg(keys2, pris, pubs));
    }
    emit log(QStringLiteral("Configuration updated"));
    emit paths_changed();
    if (!pris.isEmpty() && !pubs.isEmpty())
        session_.verify_keys();
}

// ---- read --------------------------------------------------------------------------------

void VaultFlows::read(bool ask_when_busy) {
    if (session_.vault_path().isEmpty() || session_.private_key_path().isEmpty()) {
        Prompts::warning(parent_, QStringLiteral("Error"),
                         QStringLiteral("Please configure file paths first"));
        return;
    }
    if (!QFileInfo::exists(session_.vault_path())) {
        Prompts::warning(parent_, QStringLiteral("Error"),
                         QStringLiteral("Password file does not exist"));
        return;
    }
    if (!ask_passphrase_after_lock())
        return;
    if (ask_when_busy && session_.busy())
        Prompts::question(parent_, QStringLiteral("Thread Running"),
                          QStringLiteral("Initial operation is in progress, passwords will be read "
                                         "automatically after completion"),
                          QMessageBox::Yes, QMessageBox::Yes);
    // Queued behind a running task; the window goes on at once, "Read" disabled meanwhile.
    session_.read();
    emit state_changed();
}

// ---- new vault ---------------------------------------------------------------------------

void VaultFlows::create_new_file(bool wait_for_task) {
    if (!session_.busy()) {
        start_new_file();
        return;
    }
    if (!wait_for_task)
        return;
    emit log(QStringLiteral("New Password File opens when the running task has ended"));
    session_.when_idle([this] { start_new_file(); });
}

void VaultFlows::start_new_file() {
    if (session_.modified()) {
        const auto answer = Prompts::question(
            parent_, QStringLiteral("Unsaved Data"), unsaved_before_new_file_question(),
            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Cancel);
        if (answer != QMessageBox::Yes && answer != QMessageBox::No)
            return;
        if (answer == QMessageBox::Yes) {
            if (!writable_or_say())
                return;
            save([this](bool written) {
                if (written)
                    choose_new_file();
            });
            return;
        }
    }
    choose_new_file();
}

void VaultFlows::choose_new_file() {
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmm"));
    QString file = Prompts::of(parent_).save_file(
        parent_, QStringLiteral("Create New Password File"),
        desktop_folder() + QStringLiteral("/New-Password-File-%1.tsp").arg(stamp),
        QStringLiteral("Tessarin Files (*.tsp)"));
    if (file.isEmpty())
        return;
    file = with_extension(file, QStringLiteral(".tsp"));

    if (session_.private_key_path().isEmpty() || session_.public_key_path().isEmpty()) {
        const auto chosen = ask_paths(file);
        if (!chosen) {
            Prompts::warning(
                parent_, QStringLiteral("Error"),
                QStringLiteral("Missing key file paths, unable to create password file"));
            return;
        }
        const auto& [chosen_vault, pris, pubs] = *chosen;
        // The vault file picked in the dialog is the one to create.
        if (!chosen_vault.isEmpty())
            file = with_extension(chosen_vault, QStringLiteral(".tsp"));
        session_.set_paths(session_.vault_path(), pris, pubs);
        emit paths_changed();
        emit info(QStringLiteral("Configuration updated:\nEncrypted file: %1\nPrivate key path: "
                                 "%2\nPublic key path: %3")
                      .arg(file, pris, pubs));
        emit log(QStringLiteral("Configuration updated"));
        session_.verify_keys();
    }

    QString confirm = QStringLiteral("Are you sure you want to create a new password file?\nFile "
                                     "path: %1\nThis will overwrite existing file if it exists.")
                          .arg(file);
    if (QFileInfo::exists(file))
        confirm += QStringLiteral("\n\nA file already exists at this path. If it is a password "
                                  "file, it will be replaced by a new, empty one and every "
                                  "password in it will be lost.");
    const auto answer = Prompts::question(parent_, QStringLiteral("Confirm Creation"), confirm,
                                          QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    emit log(QStringLiteral("Starting to create new password file: %1").arg(file));
    emit status(QStringLiteral("Creating new password file..."));
    if (!session_.is_open()) {
        session_.set_vault_path(file);
        emit paths_changed();
    }
    session_.create(file, [this](const VaultSession::Outcome&) {
        emit status(QStringLiteral("New password file creation completed"));
        emit log(QStringLiteral("New password file creation completed"));
        session_.load_list();
        emit state_changed();
    });
}
