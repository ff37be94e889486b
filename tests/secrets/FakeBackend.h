#pragma once

#include "secrets/Consent.h"
#include "secrets/SecretBackend.h"

#include <QTimer>
#include <map>
#include <optional>

// A vault of a few items in memory for the provider's tests: reads and writes answer from the
// event loop (as the real vault's worker threads do), a write can be made to fail, and a request
// to read the vault is answered by reading it, dismissing, or not at all.
class FakeBackend : public keyring::SecretBackend {
    Q_OBJECT
public:
    enum class OnUnlock { Read, Dismiss, Wait };

    using SecretBackend::SecretBackend;

    bool locked() const override { return locked_; }
    QVector<keyring::ItemInfo> items() const override {
        if (locked_ && !was_open_)
            return {};
        QVector<keyring::ItemInfo> all;
        for (const auto& [id, item] : items_)
            all.append(item.info);
        return all;
    }
    void read_secret(const QString& id, std::function<void(Read)> done) override {
        QTimer::singleShot(0, this, [this, id, done] {
            const auto found = items_.find(id);
            if (locked_ || found == items_.end())
                return done({false, {}, {}, QStringLiteral("The item is not there.")});
            done({true, found->second.secret, found->second.content_type, {}});
        });
    }
    void write_item(keyring::ItemWrite write, std::function<void(Written)> done) override {
        QTimer::singleShot(0, this, [this, write, done] {
            if (fail_writes)
                return done({false, {}, QStringLiteral("The vault file could not be written.")});
            const QString id =
                write.id.isEmpty() ? QStringLiteral("item%1").arg(next_id_++) : write.id;
            Item& item = items_[id];
            item.info = {id, write.label, write.attributes, 1, 2};
            if (!write.keep_secret) {
                item.secret = write.secret;
                item.content_type = write.content_type;
            }
            ++writes;
            done({true, id, {}});
        });
    }
    void remove_item(const QString& id, std::function<void(Written)> done) override {
        QTimer::singleShot(0, this, [this, id, done] {
            items_.erase(id);
            done({true, id, {}});
        });
    }
    void request_unlock() override {
        ++unlock_requests;
        if (on_unlock == OnUnlock::Read)
            QTimer::singleShot(0, this, &FakeBackend::open);
        else if (on_unlock == OnUnlock::Dismiss)
            QTimer::singleShot(0, this, [this] { emit unlock_dismissed(); });
    }
    void request_lock() override { lock(); }

    // ---- the test's side ----
    void add(const QString& id, const QString& label, const keyring::Attributes& attributes,
             const QByteArray& secret) {
        items_[id] = {{id, label, attributes, 1, 2}, secret, QStringLiteral("text/plain")};
    }
    std::optional<QByteArray> secret_of(const QString& id) const {
        const auto found = items_.find(id);
        if (found == items_.end())
            return std::nullopt;
        return found->second.secret;
    }
    int count() const { return int(items_.size()); }
    void open() {
        locked_ = false;
        was_open_ = true;
        emit unlocked();
    }
    void lock() {
        locked_ = true;
        emit locked_now();
    }
    // A vault never opened since the start: nothing is known about its items.
    void forget() {
        locked_ = true;
        was_open_ = false;
    }

    bool fail_writes = false;
    OnUnlock on_unlock = OnUnlock::Read;
    int unlock_requests = 0;
    int writes = 0;

private:
    struct Item {
        keyring::ItemInfo info;
        QByteArray secret;
        QString content_type;
    };
    std::map<QString, Item> items_;
    bool locked_ = false;
    bool was_open_ = true;
    int next_id_ = 1;
};

// The user's answers to the consent question, from a script: the same answer every time, or
// none (the question stays open).
class ScriptedConsent : public keyring::Consent {
    Q_OBJECT
public:
    using Consent::Consent;
    void ask(const keyring::ConsentRequest& request) override {
        asked.append(request);
        open.append(request.id);
        if (!answer)
            return;
        const auto given = *answer;
        QTimer::singleShot(0, this, [this, id = request.id, given] {
            open.removeAll(id);
            emit answered(id, given);
        });
    }
    void withdraw(quint64 id) override {
        open.removeAll(id);
        withdrawn.append(id);
    }

    std::optional<keyring::ConsentAnswer> answer = keyring::ConsentAnswer::AllowOnce;
    QVector<keyring::ConsentRequest> asked;
    QVector<quint64> open;
    QVector<quint64> withdrawn;
};
