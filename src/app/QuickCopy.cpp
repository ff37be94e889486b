/*
 * Sends a decrypted password to the clipboard instead of a dialog. copy_password notes the entry
 * in waiting_ and starts the decryption, take claims the matching result and sets copied_, and the
 * completion callback turns copied_ into one notification.
 */
#include "app/QuickCopy.h"

#include "prompts/Prompts.h"

#include <utility>

QuickCopy::QuickCopy(VaultSession& session, Prompts& prompts, QObject* parent)
    : QObject(parent), session_(session), prompts_(prompts) {}

void QuickCopy::copy_password(int number) {
    if (!session_.has_document() || number <= 0)
        return;
    const EntryId id = session_.id_at(number);
    waiting_ = id;
    // If entry 3 and then entry 5 are asked for, waiting_ holds 5, so the end of 3 leaves it
    // alone.
    session_.decrypt(session_.current(), id, [this, id](const VaultSession::Outcome&) {
        // Whatever the decryption came to, a later one opens its dialog again. The word comes
        // after the task's own status line.
        if (waiting_ == id)
            waiting_.reset();
        if (std::exchange(copied_, false))
            prompts_.notify(nullptr, QStringLiteral("Password copied to clipboard!"));
    });
}

void QuickCopy::copy_account(const QString& account) {
    if (!prompts_.copy_text(account))
        return;
    prompts_.notify(nullptr, QStringLiteral("Account copied to clipboard!"));
}

// An empty waiting_ equals no id, so unrequested results are refused. A failed copy still counts
// as taken.
bool QuickCopy::take(const DecryptResult& result, EntryId id) {
    if (waiting_ != id)
        return false;
    waiting_.reset();
    if (!prompts_.copy_text(result.password)) {
        prompts_.notify(nullptr, QStringLiteral("Error copying password, please copy manually..."));
        return true;
    }
    emit log(QStringLiteral("Password of entry %1 copied to clipboard").arg(id.text()));
    copied_ = true;
    return true;
}
