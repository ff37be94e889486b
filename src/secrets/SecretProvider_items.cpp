/*
 * Answers the calls made on the collection and its items: search, read, create, change and delete.
 * Calls that carry a secret need the client's own session and an unlocked vault, then consent,
 * before the backend is asked; a deletion needs only the last two, and a search needs none of
 * them. Consent and the backend may answer after the handler has returned, so their callbacks hold
 * copies of the message and item and test that the provider still exists. Secrets coming in are
 * unsealed before consent is asked, and those going out are sealed as each read ends.
 */
#include "secrets/SecretProvider.h"

#include "secrets/Transport.h"
#include "vault/base/Secrets.h"

#include <QDBusVariant>
#include <QPointer>

namespace keyring {
namespace {

// CreateItem's property map is keyed by these full names, whereas Get and Set on an item take the
// bare "Label" and "Attributes".
const QString label_property = QStringLiteral("org.freedesktop.Secret.Item.Label");
const QString attributes_property = QStringLiteral("org.freedesktop.Secret.Item.Attributes");
const QString plain_type = QStringLiteral("text/plain");

// Qt hands over containers and structures from the bus as a QDBusArgument still to be
// demarshalled, and simple values as themselves, so both forms are handled. A missing argument
// arrives as an invalid QVariant and yields a default-built T.
template <typename T> T unpack(const QVariant& value) {
    if (value.canConvert<QDBusArgument>())
        return qdbus_cast<T>(value.value<QDBusArgument>());
    return value.value<T>();
}

// An item matches when it has every wanted pair; its other attributes don't matter, so an empty
// `wanted` matches every item. The contains() test is needed because a missing key reads as a null
// QString, which equals "": a search for user="" must not find an item that has no "user" at all.
bool matches(const ItemInfo& item, const Attributes& wanted) {
    for (auto it = wanted.begin(); it != wanted.end(); ++it)
        if (item.attributes.value(it.key(), QString()) != it.value() ||
            !item.attributes.contains(it.key()))
            return false;
    return true;
}

QString quoted(const QString& label) {
    return QStringLiteral("\u201c%1\u201d").arg(label);
}

} // namespace

// Builds the path under the collection, never under the alias, so replies and signals name an item
// in one way however the client reached it.
QString SecretProvider::item_path(const QString& id) {
    return collection_path + QLatin1Char('/') + id;
}

bool SecretProvider::is_collection(const QString& path) const {
    return path == collection_path || path == default_alias_path;
}

// Finds the item under either name of the collection. It returns a copy, which callers can keep
// while they wait for consent, and nothing for an unknown id or for the bare collection path.
std::optional<ItemInfo> SecretProvider::item_at(const QString& path) const {
    for (const QString& prefix : {collection_path, default_alias_path}) {
        if (!path.startsWith(prefix + QLatin1Char('/')))
            continue;
        // Skips the prefix and its slash: with the prefix "/x/c" (4 characters), "/x/c/7" is cut
        // from position 5 and leaves "7".
        const QString id = path.mid(prefix.size() + 1);
        for (const ItemInfo& item : backend_.items())
            if (item.id == id)
                return item;
    }
    return std::nullopt;
}

QList<QDBusObjectPath> SecretProvider::item_paths() const {
    QList<QDBusObjectPath> paths;
    for (const ItemInfo& item : backend_.items())
        paths.append(QDBusObjectPath(item_path(item.id)));
    return paths;
}

// The signature is compared along with the name, so the handlers can unpack their arguments by
// position. A known method with other argument types, such as CreateItem with only "a{sv}", falls
// through to UnknownMethod.
void SecretProvider::collection_call(const QDBusMessage& message) {
    const QString member = message.member();
    if (member == QLatin1String("SearchItems") && message.signature() == QLatin1String("a{ss}"))
        search(message, false);
    else if (member == QLatin1String("CreateItem") &&
             message.signature() == QLatin1String("a{sv}(oayays)b"))
        create_item(message);
    else if (member == QLatin1String("Delete"))
        fail(message, error_not_supported,
             QStringLiteral("The vault's collection cannot be deleted from the bus."));
    else
        fail(message, QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
             QStringLiteral("No such method."));
}

void SecretProvider::item_call(const ItemInfo& item, const QDBusMessage& message) {
    const QString member = message.member();
    if (member == QLatin1String("GetSecret") && message.signature() == QLatin1String("o"))
        get_secret(item, message);
    else if (member == QLatin1String("SetSecret") &&
             message.signature() == QLatin1String("(oayays)"))
        set_secret(item, message);
    else if (member == QLatin1String("Delete"))
        delete_item(item, message);
    else
        fail(message, QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
             QStringLiteral("No such method."));
}

// Compares attributes only and reads no secret, so it works without a session, consent or an
// unlocked vault. `service` picks the form of the reply: two lists for the Service, one for the
// Collection.
void SecretProvider::search(const QDBusMessage& message, bool service) {
    const auto wanted = unpack<Attributes>(message.arguments().value(0));
    QList<QDBusObjectPath> found;
    for (const ItemInfo& item : backend_.items())
        if (matches(item, wanted))
            found.append(QDBusObjectPath(item_path(item.id)));
    if (!service) {
        reply(message, {QVariant::fromValue(found)});
        return;
    }
    const QList<QDBusObjectPath> none;
    // One lock covers the whole vault, so all hits land in the same list. Two hits in a locked
    // vault give an empty unlocked list and two paths in the locked one.
    const bool locked = backend_.locked();
    reply(message,
          {QVariant::fromValue(locked ? none : found), QVariant::fromValue(locked ? found : none)});
}

void SecretProvider::get_secrets(const QDBusMessage& message) {
    const auto paths = unpack<QList<QDBusObjectPath>>(message.arguments().value(0));
    const QString session = message.arguments().value(1).value<QDBusObjectPath>().path();
    if (!secrets_open(session, message))
        return;
    QVector<ItemInfo> items;
    QStringList labels;
    // Paths that lead to no item are left out without an error, so the reply may hold fewer
    // entries than were asked for. If none is left, an empty map is sent and no question is asked.
    for (const QDBusObjectPath& path : paths)
        if (const auto item = item_at(path.path())) {
            items.append(*item);
            labels.append(quoted(item->label));
        }
    if (items.isEmpty()) {
        reply(message, {QVariant::fromValue(WireSecrets())});
        return;
    }
    const QString action = QStringLiteral("read %1").arg(labels.join(QStringLiteral(", ")));
    // One question covers the whole batch, with all labels in its text; a refusal therefore
    // withholds every item.
    with_consent(message, action, false, [this, message, session, items] {
        read_and_seal(message, session, items, {}, false);
    });
}

void SecretProvider::get_secret(const ItemInfo& item, const QDBusMessage& message) {
    const QString session = message.arguments().value(0).value<QDBusObjectPath>().path();
    if (!secrets_open(session, message))
        return;
    with_consent(
        message, QStringLiteral("read %1").arg(quoted(item.label)), false,
        [this, message, session, item] { read_and_seal(message, session, {item}, {}, true); });
}

// Takes one item off the list, reads it, adds it to `sealed` and calls itself with the rest; the
// empty list ends the chain and sends the reply. For A and B the calls carry [A, B] with nothing
// sealed, [B] with A, then [] with both. `single` needs exactly one item at the start, because
// first() must find an entry.
void SecretProvider::read_and_seal(const QDBusMessage& message, const QString& session,
                                   QVector<ItemInfo> items, WireSecrets sealed, bool single) {
    if (items.isEmpty()) {
        if (single)
            reply(message, {QVariant::fromValue(sealed.first())});
        else
            reply(message, {QVariant::fromValue(sealed)});
        return;
    }
    const ItemInfo item = items.takeFirst();
    QPointer<SecretProvider> self(this);
    const quint64 round = round_;
    // The session travels as a path and is looked up again for each item, since a pointer into
    // sessions_ would dangle once the session is erased.
    backend_.read_secret(item.id, [self, round, message, session, items, sealed, single,
                                   item](SecretBackend::Read read) mutable {
        // Stands before every return, so the clear secret is wiped for dropped and failed answers
        // too.
        secrets::WipeOnExit<QByteArray> wipe(read.secret);
        // After a stop the round differs and the answer is dropped without a reply, even if the
        // provider is serving again by then.
        if (!self || self->round_ != round)
            return;
        // The session may have ended (the lock, Close) while the vault read the secret.
        const Session* open = self->session_for(session, message);
        if (!open) {
            self->fail(message, error_no_session, QStringLiteral("The session has ended."));
            return;
        }
        // One failed read ends the whole request with an error; items sealed so far are not sent.
        if (!read.ok) {
            emit self->log(
                QStringLiteral("Could not read %1 for %2: %3")
                    .arg(quoted(item.label), self->caller_of(message).describe(), read.error));
            self->fail(message, error_failed, read.error);
            return;
        }
        const Transport::Sealed out = open->transport->seal(read.secret);
        sealed.insert(QDBusObjectPath(item_path(item.id)),
                      WireSecret{QDBusObjectPath(session), out.parameters, out.value,
                                 read.content_type.isEmpty() ? plain_type : read.content_type});
        emit self->log(QStringLiteral("%1 read %2.")
                           .arg(self->caller_of(message).describe(), quoted(item.label)));
        self->read_and_seal(message, session, items, sealed, single);
    });
}

// A null result means the client already has its error, so the caller must return without
// replying. The session is tested first: a client without one gets the session error even when the
// vault is locked.
const SecretProvider::Session* SecretProvider::secrets_open(const QString& session,
                                                            const QDBusMessage& message) {
    const Session* opened = session_for(session, message);
    if (!opened) {
        fail(message, error_no_session, QStringLiteral("No such session."));
        return nullptr;
    }
    if (backend_.locked()) {
        fail(message, error_locked, QStringLiteral("The vault is locked."));
        return nullptr;
    }
    return opened;
}

// As with secrets_open, an empty result means the call has been answered. An empty secret that
// unseals is still a value, so test the optional and not the bytes.
std::optional<QByteArray> SecretProvider::received_secret(const WireSecret& wire,
                                                          const QDBusMessage& message) {
    const Session* session = secrets_open(wire.session.path(), message);
    if (!session)
        return std::nullopt;
    auto clear = session->transport->unseal(wire.parameters, wire.value);
    if (!clear)
        fail(message, error_arguments, QStringLiteral("The secret could not be unsealed."));
    return clear;
}

// Unseals before asking, so the user is not questioned about a secret that can't be stored.
void SecretProvider::create_item(const QDBusMessage& message) {
    const auto properties = unpack<QVariantMap>(message.arguments().value(0));
    const auto wire = unpack<WireSecret>(message.arguments().value(1));
    const bool replace = message.arguments().value(2).toBool();
    auto clear = received_secret(wire, message);
    if (!clear)
        return;
    ItemWrite change;
    change.label = properties.value(label_property).toString();
    change.attributes = unpack<Attributes>(properties.value(attributes_property));
    change.secret = *clear;
    secrets::wipe(*clear);
    change.content_type = wire.content_type;
    // Replacing needs equal attribute maps, unlike a search, where a subset is enough: {a:1} finds
    // an item with {a:1, b:2} but does not replace it. The first equal item gives its id to the
    // write; without one, or without `replace`, the id stays empty and the item is created.
    if (replace) {
        for (const ItemInfo& item : backend_.items())
            if (item.attributes == change.attributes) {
                change.id = item.id;
                break;
            }
    }
    const QString action = change.id.isEmpty()
                               ? QStringLiteral("create the item %1").arg(quoted(change.label))
                               : QStringLiteral("replace the item %1").arg(quoted(change.label));
    write(message, action, std::move(change), true);
}

void SecretProvider::set_secret(const ItemInfo& item, const QDBusMessage& message) {
    const auto wire = unpack<WireSecret>(message.arguments().value(0));
    auto clear = received_secret(wire, message);
    if (!clear)
        return;
    // The item's id, label and attributes are carried over, so only the secret and its content
    // type change.
    ItemWrite change{item.id, item.label, item.attributes, *clear, wire.content_type};
    secrets::wipe(*clear);
    write(message, QStringLiteral("change the item %1").arg(quoted(item.label)), std::move(change),
          false);
}

// Shared end of CreateItem, SetSecret and property changes: asks, stores, logs, signals and then
// replies. `created` only chooses the reply.
void SecretProvider::write(const QDBusMessage& message, const QString& action, ItemWrite write,
                           bool created) {
    // Held until the consent is decided; wiped however that ends.
    struct Held {
        ItemWrite write;
        ~Held() { secrets::wipe(write.secret); }
    };
    auto shared = std::make_shared<Held>(Held{std::move(write)});
    with_consent(message, action, false, [this, message, shared, created] {
        QPointer<SecretProvider> self(this);
        // Copied before the move below empties the held write; the callback needs it for the log.
        // Because of that move, the consent callback can run only once.
        const QString label = shared->write.label;
        ItemWrite out = std::move(shared->write);
        backend_.write_item(std::move(out), [self, message, label,
                                             created](SecretBackend::Written written) {
            if (!self)
                return;
            const Caller caller = self->caller_of(message);
            if (!written.ok) {
                emit self->log(QStringLiteral("Could not store %1 for %2: %3")
                                   .arg(quoted(label), caller.describe(), written.error));
                self->fail(message, error_failed, written.error);
                return;
            }
            emit self->log(QStringLiteral("%1 stored %2.").arg(caller.describe(), quoted(label)));
            const QDBusObjectPath path(item_path(written.id));
            self->emit_signal(collection_path, collection_interface, QStringLiteral("ItemChanged"),
                              {QVariant::fromValue(path)});
            // CreateItem returns the item and a prompt path, where "/" means that no prompt is
            // needed. SetSecret and Set return nothing.
            if (created)
                self->reply(message, {QVariant::fromValue(path),
                                      QVariant::fromValue(QDBusObjectPath(QStringLiteral("/")))});
            else
                self->reply(message, {});
        });
    });
}

// No secret crosses the bus here, so no session is asked for and the lock has to be tested
// directly.
void SecretProvider::delete_item(const ItemInfo& item, const QDBusMessage& message) {
    if (backend_.locked()) {
        fail(message, error_locked, QStringLiteral("The vault is locked."));
        return;
    }
    const QString action = QStringLiteral("delete the item %1").arg(quoted(item.label));
    // `true` asks every time, even for programs that may read and write without a question.
    with_consent(message, action, true, [this, message, item] {
        QPointer<SecretProvider> self(this);
        backend_.remove_item(item.id, [self, message, item](SecretBackend::Written written) {
            if (!self)
                return;
            const Caller caller = self->caller_of(message);
            if (!written.ok) {
                emit self->log(QStringLiteral("Could not delete %1 for %2: %3")
                                   .arg(quoted(item.label), caller.describe(), written.error));
                self->fail(message, error_failed, written.error);
                return;
            }
            emit self->log(
                QStringLiteral("%1 deleted %2.").arg(caller.describe(), quoted(item.label)));
            self->emit_signal(collection_path, collection_interface, QStringLiteral("ItemDeleted"),
                              {QVariant::fromValue(QDBusObjectPath(item_path(item.id)))});
            self->reply(message, {QVariant::fromValue(QDBusObjectPath(QStringLiteral("/")))});
        });
    });
}

} // namespace keyring
