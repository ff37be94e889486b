#pragma once

#include "vault/session/VaultSession.h"

#include <QObject>
#include <optional>

class Prompts;

// Copies from the password list without opening the entry: the account straight from the
// list, the password after the session decrypted it on its worker. The clipboard is then
// cleared as the window's clipboard option says (through the prompts' copy).
class QuickCopy : public QObject {
    Q_OBJECT
public:
    QuickCopy(VaultSession& session, Prompts& prompts, QObject* parent);

    void copy_password(int number);
    void copy_account(const QString& account);
    // The session decrypted an entry: true when it was asked for by copy_password (it is then
    // copied, and no dialog shows it).
    bool take(const DecryptResult& result, EntryId id);

signals:
    void log(const QString& line);

private:
    VaultSession& session_;
    Prompts& prompts_;
    std::optional<EntryId> waiting_;
    bool copied_ = false;
};
