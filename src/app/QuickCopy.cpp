#include "app/QuickCopy.h"

#include "prompts/Prompts.h"

#include <utility>

QuickCopy::QuickCopy(VaultSession& session, Prompts& prompts, QObject* parent)
    : QObject(parent), session_(session), prompts_(prompts) {}

void QuickCopy::copy_password(int number) {
    if (!session_.has_document() || number <= 0)
        return;
    waiting_ = number;
    session_.decrypt(
        session_.current(), EntryId{number}, [this, number](const VaultSession::Outcome&) {
            // Whatever the decryption came to, a later one opens its dialog again. The word comes
            // after the task's own status line.
            if (waiting_ == number)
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

bool QuickCopy::take(const DecryptResult& result, int number) {
    if (waiting_ != number)
        return false;
    waiting_.reset();
    if (!prompts_.copy_text(result.value(QStringLiteral("password")))) {
        prompts_.notify(nullptr, QStringLiteral("Error copying password, please copy manually..."));
        return true;
    }
    emit log(QStringLiteral("Password of entry %1 copied to clipboard").arg(number));
    copied_ = true;
    return true;
}
