/*
 * Answers the D-Bus calls by which other programs look for and read items of the vault. start()
 * claims the path and then the name; from then on handleMessage() receives the calls for the tree
 * below the root and hands them on by interface and path. Sessions and prompts live in maps under
 * their bus path, which is what the client holds. Requests needing the user's consent go through
 * with_consent(), which may reply much later. Signals from the backend drive the rest: they
 * complete prompts, and a lock ends sessions and waiting requests.
 */
#include "secrets/SecretProvider.h"

#include "secrets/ConsentGate.h"
#include "secrets/Transport.h"

#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QPointer>

namespace keyring {
namespace {

const QString session_prefix = root_path + QStringLiteral("/session/");
const QString prompt_prefix = root_path + QStringLiteral("/prompt/");

// A list read off the bus arrives as a QDBusArgument still to be decoded; a variant that already
// holds the list is taken directly, and one of another type gives an empty list.
QList<QDBusObjectPath> paths_argument(const QVariant& value) {
    if (value.canConvert<QDBusArgument>())
        return qdbus_cast<QList<QDBusObjectPath>>(value.value<QDBusArgument>());
    return value.value<QList<QDBusObjectPath>>();
}

} // namespace

SecretProvider::SecretProvider(SecretBackend& backend, Consent& consent, Clock* clock,
                               QObject* parent)
    : QDBusVirtualObject(parent), backend_(backend),
      gate_(std::make_unique<ConsentGate>(consent, clock)),
      connection_(QStringLiteral("tessarin-none")) {
    register_types();
    connect(gate_.get(), &ConsentGate::allowed_changed, this,
            &SecretProvider::allowed_programs_changed);
    connect(&backend_, &SecretBackend::unlocked, this, [this] { complete_prompts(false); });
    connect(&backend_, &SecretBackend::unlock_dismissed, this, [this] { complete_prompts(true); });
    connect(&backend_, &SecretBackend::locked_now, this, &SecretProvider::on_locked);
    connect(&backend_, &SecretBackend::items_changed, this, &SecretProvider::on_items_changed);
}

SecretProvider::~SecretProvider() {
    stop();
}

void SecretProvider::set_allowed_programs(const QStringList& executables) {
    gate_->set_allowed(executables);
}

QStringList SecretProvider::allowed_programs() const {
    return gate_->allowed();
}

SecretProvider::Started SecretProvider::start(const QDBusConnection& connection) {
    if (serving_)
        return Started::Serving;
    if (!connection.isConnected() || !connection.interface()) {
        status_ = QStringLiteral("There is no session bus to offer the vault's items on.");
        return Started::NoBus;
    }
    connection_ = connection;
    QDBusConnectionInterface* bus = connection_.interface();
    // Used twice: when the name has an owner from the outset, and when another program takes it
    // between that check and the request for it.
    const auto taken = [&] {
        const QString owner = bus->serviceOwner(service_name).value();
        const Caller other = Caller::of(connection_, owner);
        status_ = QStringLiteral("Another program already provides %1 on the session bus: %2. "
                                 "Tessarin leaves it alone and offers nothing.")
                      .arg(service_name, other.describe());
        emit log(status_);
        return Started::NameTaken;
    };
    if (bus->isServiceRegistered(service_name).value())
        return taken();
    // SubPath sends calls for the whole tree below the root to this object, so sessions, prompts
    // and items need no registration of their own. The path comes before the name, so a client
    // that sees the name appear finds the objects answering.
    if (!connection_.registerVirtualObject(root_path, this, QDBusConnection::SubPath)) {
        status_ = QStringLiteral("The bus path %1 is in use in this program.").arg(root_path);
        return Started::NoBus;
    }
    // Without DontQueueService a refused request would wait in the bus's queue and take the name
    // later, when its owner leaves.
    const auto got = bus->registerService(service_name, QDBusConnectionInterface::DontQueueService,
                                          QDBusConnectionInterface::DontAllowReplacement);
    if (!got.isValid() || got.value() != QDBusConnectionInterface::ServiceRegistered) {
        connection_.unregisterObject(root_path, QDBusConnection::UnregisterTree);
        return taken();
    }
    // Starts with no names; open_session() adds its client, so one that exits without calling
    // Close still loses its sessions.
    watcher_ = new QDBusServiceWatcher(QString(), connection_,
                                       QDBusServiceWatcher::WatchForUnregistration, this);
    connect(watcher_, &QDBusServiceWatcher::serviceUnregistered, this, [this](const QString& name) {
        for (auto it = sessions_.begin(); it != sessions_.end();)
            it = it->second.owner == name ? sessions_.erase(it) : std::next(it);
        watcher_->removeWatchedService(name);
    });
    serving_ = true;
    status_.clear();
    emit log(
        QStringLiteral("Offering the items available to other programs as %1.").arg(service_name));
    return Started::Serving;
}

// Also runs when not serving, as the destructor calls it in any case. Questions and prompts end
// first, while the name and path are still registered, so that clients get their error replies and
// Completed signals before the service goes.
void SecretProvider::stop() {
    ++round_;
    gate_->deny_all();
    complete_prompts(true);
    sessions_.clear();
    if (!serving_)
        return;
    serving_ = false;
    delete watcher_;
    watcher_ = nullptr;
    connection_.interface()->unregisterService(service_name);
    connection_.unregisterObject(root_path, QDBusConnection::UnregisterTree);
    emit log(QStringLiteral("No longer offering items as %1.").arg(service_name));
}

// True tells Qt that the message is dealt with, so it sends no reply itself and the branch taken
// has to answer, at once or later. Introspection and properties come first because they apply to
// any path; after them the path decides which object is meant.
bool SecretProvider::handleMessage(const QDBusMessage& message, const QDBusConnection&) {
    if (message.type() != QDBusMessage::MethodCallMessage)
        return false;
    const QString path = message.path();
    if (message.interface() == QLatin1String("org.freedesktop.DBus.Introspectable")) {
        reply(message, {QStringLiteral("<node>%1</node>").arg(introspect(path))});
        return true;
    }
    if (message.interface() == properties_interface) {
        properties_call(path, message);
        return true;
    }
    if (path == root_path) {
        service_call(message);
    } else if (is_collection(path)) {
        collection_call(message);
    } else if (path.startsWith(session_prefix)) {
        session_call(path, message);
    } else if (path.startsWith(prompt_prefix)) {
        prompt_call(path, message);
    } else if (const auto item = item_at(path)) {
        item_call(*item, message);
    } else {
        fail(message, error_no_object, QStringLiteral("No such object."));
    }
    return true;
}

void SecretProvider::service_call(const QDBusMessage& message) {
    const QString member = message.member();
    const QString signature = message.signature();
    // The signature is compared as well, so a call with the wrong argument types ends as
    // UnknownMethod and the handler can read its arguments by position. CreateCollection goes by
    // its second argument instead: the alias "default" gets the existing collection, with "/"
    // meaning that no prompt is needed.
    if (member == QLatin1String("OpenSession") && signature == QLatin1String("sv"))
        open_session(message);
    else if (member == QLatin1String("SearchItems") && signature == QLatin1String("a{ss}"))
        search(message, true);
    else if (member == QLatin1String("GetSecrets") && signature == QLatin1String("aoo"))
        get_secrets(message);
    else if (member == QLatin1String("Unlock") && signature == QLatin1String("ao"))
        unlock(message);
    else if (member == QLatin1String("Lock") && signature == QLatin1String("ao"))
        lock(message);
    else if (member == QLatin1String("ReadAlias") && signature == QLatin1String("s"))
        read_alias(message);
    else if (member == QLatin1String("CreateCollection") &&
             message.arguments().value(1).toString() == QLatin1String("default"))
        reply(message, {QVariant::fromValue(QDBusObjectPath(collection_path)),
                        QVariant::fromValue(QDBusObjectPath(QStringLiteral("/")))});
    else if (member == QLatin1String("CreateCollection") || member == QLatin1String("SetAlias"))
        fail(message, error_not_supported,
             QStringLiteral("Only the open vault's collection is offered."));
    else
        fail(message, QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
             QStringLiteral("No such method."));
}

void SecretProvider::open_session(const QDBusMessage& message) {
    const QString algorithm = message.arguments().value(0).toString();
    if (!Transport::is_supported(algorithm)) {
        fail(message, error_not_supported, QStringLiteral("This algorithm is not supported."));
        return;
    }
    const QVariant input = message.arguments().value(1).value<QDBusVariant>().variant();
    auto opened = Transport::open(algorithm, input.toByteArray());
    if (!opened) {
        fail(message, error_arguments, QStringLiteral("The client's public value was refused."));
        return;
    }
    const QString path = session_prefix + QString::number(next_object_++);
    // The session belongs to the sender's bus name; session_for() and session_call() turn away
    // other senders. Just the transport is moved out, so opened->output is still readable below.
    sessions_[path] = Session{message.service(), std::move(opened->transport)};
    if (watcher_)
        watcher_->addWatchedService(message.service());
    // An empty output goes out as an empty string rather than an empty byte array, as the Secret
    // Service protocol has it for plain sessions.
    const QVariant output =
        opened->output.isEmpty() ? QVariant(QString()) : QVariant(opened->output);
    reply(message,
          {QVariant::fromValue(QDBusVariant(output)), QVariant::fromValue(QDBusObjectPath(path))});
}

void SecretProvider::session_call(const QString& path, const QDBusMessage& message) {
    const auto found = sessions_.find(path);
    if (found == sessions_.end() || found->second.owner != message.service()) {
        fail(message, error_no_object, QStringLiteral("No such session."));
        return;
    }
    if (message.member() == QLatin1String("Close"))
        sessions_.erase(found);
    reply(message, {});
}

// With the vault open, the paths come back as given and "/" stands for no prompt. While it is
// locked, the client gets an empty list and the path of a new prompt, and the backend is not asked
// for anything until the client calls Prompt there.
void SecretProvider::unlock(const QDBusMessage& message) {
    const auto objects = paths_argument(message.arguments().value(0));
    if (!backend_.locked()) {
        reply(message, {QVariant::fromValue(objects),
                        QVariant::fromValue(QDBusObjectPath(QStringLiteral("/")))});
        return;
    }
    const QString path = prompt_prefix + QString::number(next_object_++);
    prompts_[path] = Prompt{message.service(), objects, false};
    reply(message, {QVariant::fromValue(QList<QDBusObjectPath>()),
                    QVariant::fromValue(QDBusObjectPath(path))});
}

void SecretProvider::lock(const QDBusMessage& message) {
    const auto objects = paths_argument(message.arguments().value(0));
    emit log(QStringLiteral("%1 asked for the lock.").arg(caller_of(message).describe()));
    backend_.request_lock();
    reply(message, {QVariant::fromValue(objects),
                    QVariant::fromValue(QDBusObjectPath(QStringLiteral("/")))});
}

void SecretProvider::read_alias(const QDBusMessage& message) {
    const bool known = message.arguments().value(0).toString() == QLatin1String("default");
    reply(message,
          {QVariant::fromValue(QDBusObjectPath(known ? collection_path : QStringLiteral("/")))});
}

void SecretProvider::prompt_call(const QString& path, const QDBusMessage& message) {
    const auto found = prompts_.find(path);
    if (found == prompts_.end()) {
        fail(message, error_no_object, QStringLiteral("No such prompt."));
        return;
    }
    if (message.member() == QLatin1String("Dismiss")) {
        reply(message, {});
        complete_prompt(path, true);
        return;
    }
    if (message.member() != QLatin1String("Prompt")) {
        fail(message, QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
             QStringLiteral("No such method."));
        return;
    }
    reply(message, {});
    // Set before request_unlock(), because complete_prompts(false) passes over prompts that are
    // not started, and the backend may signal from inside that call.
    found->second.started = true;
    // The vault may have been read since unlock() handed out this prompt; the signal for that has
    // passed, so the prompt completes here.
    if (!backend_.locked()) {
        complete_prompt(path, false);
        return;
    }
    emit log(
        QStringLiteral("%1 asks for the vault to be read.").arg(caller_of(message).describe()));
    backend_.request_unlock();
}

// The paths are gathered first because complete_prompt() erases from the map being walked. Suppose
// prompt 3 is started and prompt 4 is not: reading the vault completes 3 and keeps 4, which
// completes as soon as Prompt is called on it with the vault open. A dismissal completes both.
void SecretProvider::complete_prompts(bool dismissed) {
    std::vector<QString> started;
    for (const auto& [path, prompt] : prompts_)
        if (prompt.started || dismissed)
            started.push_back(path);
    for (const QString& path : started)
        complete_prompt(path, dismissed);
}

void SecretProvider::complete_prompt(const QString& path, bool dismissed) {
    const auto found = prompts_.find(path);
    if (found == prompts_.end())
        return;
    // Copied before the entry is erased. Since the entry goes before the signal, a second
    // completion finds nothing and Completed is sent once per prompt.
    const QList<QDBusObjectPath> result =
        dismissed ? QList<QDBusObjectPath>() : found->second.objects;
    prompts_.erase(found);
    emit_signal(path, prompt_interface, QStringLiteral("Completed"),
                {dismissed, QVariant::fromValue(QDBusVariant(QVariant::fromValue(result)))});
}

void SecretProvider::on_locked() {
    // Every session ends with the lock: a client opens a new one once the vault is read again.
    sessions_.clear();
    // A request waiting for its answer was made on the vault that left: its question is
    // withdrawn, and the client is told (with_consent).
    ++locks_;
    // deny_all() runs the waiting callbacks at once, so locks_ has to be raised before it;
    // otherwise they would report a refusal by the user instead of the lock.
    gate_->deny_all();
    emit_locked_changed();
}

void SecretProvider::on_items_changed() {
    emit_signal(root_path, service_interface, QStringLiteral("CollectionChanged"),
                {QVariant::fromValue(QDBusObjectPath(collection_path))});
}

void SecretProvider::reply(const QDBusMessage& message, const QVariantList& arguments) {
    connection_.send(message.createReply(arguments));
}

void SecretProvider::fail(const QDBusMessage& message, const QString& name, const QString& text) {
    connection_.send(message.createErrorReply(name, text));
}

Caller SecretProvider::caller_of(const QDBusMessage& message) const {
    return Caller::of(connection_, message.service());
}

// The pointer leads into sessions_ and is good until that session is erased, which a lock or the
// client's exit can do, so it must not be kept across a wait for consent.
const SecretProvider::Session* SecretProvider::session_for(const QString& path,
                                                           const QDBusMessage& message) const {
    const auto found = sessions_.find(path);
    if (found == sessions_.end() || found->second.owner != message.service())
        return nullptr;
    return &found->second;
}

void SecretProvider::with_consent(const QDBusMessage& message, const QString& action,
                                  bool always_ask, std::function<void()> allowed) {
    // Looked up now, since the client may have left the bus by the time the answer comes, and the
    // log lines must name the program that asked.
    const Caller caller = caller_of(message);
    QPointer<SecretProvider> self(this);
    // The callback can run inside check() or up to a minute later, so it holds copies of the
    // message and of locks_ as they are now. With locks_ at 2 when asking and one lock before the
    // answer, it finds 3 and gives up, even if the vault is open again.
    gate_->check(
        caller, action, always_ask,
        [self, message, caller, action, locks = locks_, allowed = std::move(allowed)](bool ok) {
            if (!self)
                return;
            // The vault the request was made on left memory while it waited (even
            // when another has been read since): nothing is done.
            if (self->locks_ != locks) {
                emit self->log(QStringLiteral("Not done: the vault was locked or closed "
                                              "while %1 waited to %2.")
                                   .arg(caller.describe(), action));
                // Not IsLocked: a client would ask for the vault to be read at once,
                // bringing the window forward right after the user locked it.
                self->fail(message, error_failed,
                           QStringLiteral("The vault was locked or closed before the "
                                          "request was answered."));
                return;
            }
            if (ok) {
                // No reply is sent here on success: allowed() does the work and has to answer the
                // message itself.
                allowed();
                return;
            }
            emit self->log(
                QStringLiteral("Refused: %1 may not %2.").arg(caller.describe(), action));
            self->fail(message, error_denied,
                       QStringLiteral("The user did not allow this request."));
        });
}

} // namespace keyring
