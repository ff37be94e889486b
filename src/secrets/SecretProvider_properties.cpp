/*
 * Describes the provider's objects to clients: introspection text chosen by path, property values
 * and change signals. Values are built from the backend on request, so Get and GetAll draw on the
 * same map and keep no state of their own. A Set becomes an item write, which takes the same way
 * through consent, storage and signal as SetSecret. Signals leave through one function that sends
 * only while the provider serves.
 */
#include "secrets/SecretProvider.h"

#include <QDBusVariant>
#include <QPointer>

namespace keyring {
namespace {

// GetSecrets answers with a{o(oayays)}, a map from item path to sealed secret. The four parts of
// that structure are the session path, the parameters, the sealed value and the content type, in
// the order in which WireSecret is filled.
const char* const service_xml = R"xml(<interface name="org.freedesktop.Secret.Service">
 <method name="OpenSession"><arg name="algorithm" type="s" direction="in"/><arg name="input" type="v" direction="in"/><arg name="output" type="v" direction="out"/><arg name="result" type="o" direction="out"/></method>
 <method name="CreateCollection"><arg name="properties" type="a{sv}" direction="in"/><arg name="alias" type="s" direction="in"/><arg name="collection" type="o" direction="out"/><arg name="prompt" type="o" direction="out"/></method>
 <method name="SearchItems"><arg name="attributes" type="a{ss}" direction="in"/><arg name="unlocked" type="ao" direction="out"/><arg name="locked" type="ao" direction="out"/></method>
 <method name="Unlock"><arg name="objects" type="ao" direction="in"/><arg name="unlocked" type="ao" direction="out"/><arg name="prompt" type="o" direction="out"/></method>
 <method name="Lock"><arg name="objects" type="ao" direction="in"/><arg name="locked" type="ao" direction="out"/><arg name="Prompt" type="o" direction="out"/></method>
 <method name="GetSecrets"><arg name="items" type="ao" direction="in"/><arg name="session" type="o" direction="in"/><arg name="secrets" type="a{o(oayays)}" direction="out"/></method>
 <method name="ReadAlias"><arg name="name" type="s" direction="in"/><arg name="collection" type="o" direction="out"/></method>
 <method name="SetAlias"><arg name="name" type="s" direction="in"/><arg name="collection" type="o" direction="in"/></method>
 <signal name="CollectionCreated"><arg name="collection" type="o"/></signal>
 <signal name="CollectionDeleted"><arg name="collection" type="o"/></signal>
 <signal name="CollectionChanged"><arg name="collection" type="o"/></signal>
 <property name="Collections" type="ao" access="read"/>
</interface>)xml";

// The "in" types of a method, joined in order, must equal the signature that the dispatcher
// compares: for CreateItem a{sv}, (oayays) and b give "a{sv}(oayays)b". Change both together. The
// raw string needs its `xml` delimiter, because the text itself contains a closing parenthesis
// followed by a quote, which would end a plain one.
const char* const collection_xml = R"xml(<interface name="org.freedesktop.Secret.Collection">
 <method name="Delete"><arg name="prompt" type="o" direction="out"/></method>
 <method name="SearchItems"><arg name="attributes" type="a{ss}" direction="in"/><arg name="results" type="ao" direction="out"/></method>
 <method name="CreateItem"><arg name="properties" type="a{sv}" direction="in"/><arg name="secret" type="(oayays)" direction="in"/><arg name="replace" type="b" direction="in"/><arg name="item" type="o" direction="out"/><arg name="prompt" type="o" direction="out"/></method>
 <signal name="ItemCreated"><arg name="item" type="o"/></signal>
 <signal name="ItemDeleted"><arg name="item" type="o"/></signal>
 <signal name="ItemChanged"><arg name="item" type="o"/></signal>
 <property name="Items" type="ao" access="read"/>
 <property name="Label" type="s" access="readwrite"/>
 <property name="Locked" type="b" access="read"/>
 <property name="Created" type="t" access="read"/>
 <property name="Modified" type="t" access="read"/>
</interface>)xml";

// GetSecret's "o" and SetSecret's "(oayays)" are the signatures item_call tests for. Attributes
// and Label are the two names set_property accepts.
const char* const item_xml = R"xml(<interface name="org.freedesktop.Secret.Item">
 <method name="Delete"><arg name="Prompt" type="o" direction="out"/></method>
 <method name="GetSecret"><arg name="session" type="o" direction="in"/><arg name="secret" type="(oayays)" direction="out"/></method>
 <method name="SetSecret"><arg name="secret" type="(oayays)" direction="in"/></method>
 <property name="Locked" type="b" access="read"/>
 <property name="Attributes" type="a{ss}" access="readwrite"/>
 <property name="Label" type="s" access="readwrite"/>
 <property name="Created" type="t" access="read"/>
 <property name="Modified" type="t" access="read"/>
</interface>)xml";

// Sessions have no properties of their own: GetAll on one returns an empty map and Get fails.
const char* const session_xml = R"xml(<interface name="org.freedesktop.Secret.Session">
 <method name="Close"/>
</interface>)xml";

// Completed carries its result as a variant, so its type on the wire is "v" whatever it holds.
const char* const prompt_xml = R"xml(<interface name="org.freedesktop.Secret.Prompt">
 <method name="Prompt"><arg name="window-id" type="s" direction="in"/></method>
 <method name="Dismiss"/>
 <signal name="Completed"><arg name="dismissed" type="b"/><arg name="result" type="v"/></signal>
</interface>)xml";

// Kept apart from the others because introspect() appends it to the text of every known object.
const char* const properties_xml = R"xml(<interface name="org.freedesktop.DBus.Properties">
 <method name="Get"><arg name="interface" type="s" direction="in"/><arg name="name" type="s" direction="in"/><arg name="value" type="v" direction="out"/></method>
 <method name="GetAll"><arg name="interface" type="s" direction="in"/><arg name="values" type="a{sv}" direction="out"/></method>
 <method name="Set"><arg name="interface" type="s" direction="in"/><arg name="name" type="s" direction="in"/><arg name="value" type="v" direction="in"/></method>
 <signal name="PropertiesChanged"><arg name="interface" type="s"/><arg name="changed" type="a{sv}"/><arg name="invalidated" type="as"/></signal>
</interface>)xml";

} // namespace

// Chooses by the form of the path. Session and prompt paths get their text whether or not such an
// object exists now, while an item must be found in the backend. That lookup walks the item list,
// so it comes last.
QString SecretProvider::introspect(const QString& path) const {
    QString xml;
    if (path == root_path)
        xml = QLatin1String(service_xml);
    else if (is_collection(path))
        xml = QLatin1String(collection_xml);
    else if (path.startsWith(root_path + QStringLiteral("/session/")))
        xml = QLatin1String(session_xml);
    else if (path.startsWith(root_path + QStringLiteral("/prompt/")))
        xml = QLatin1String(prompt_xml);
    else if (item_at(path))
        xml = QLatin1String(item_xml);
    // An unknown path gives an empty string and not the Properties interface alone, which would
    // make it look like an object.
    if (xml.isEmpty())
        return xml;
    return xml + QLatin1String(properties_xml);
}

// Builds the full property map of one object; a session, a prompt or an unknown path gives an
// empty map. Secrets are never among the values, so this needs no consent, and `locked` is
// reported for the collection and for each item alike, since they share one vault.
QVariantMap SecretProvider::properties_of(const QString& path) const {
    const bool locked = backend_.locked();
    if (path == root_path)
        return {{QStringLiteral("Collections"),
                 QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(collection_path)})}};
    // The types must fit the introspection text: Created and Modified are declared "t", so the
    // zeros are made quint64, as a plain 0 would go out as a 32-bit integer. The alias path gives
    // the same values as the collection path.
    if (is_collection(path))
        return {{QStringLiteral("Items"), QVariant::fromValue(item_paths())},
                {QStringLiteral("Label"), QStringLiteral("Tessarin")},
                {QStringLiteral("Locked"), locked},
                {QStringLiteral("Created"), QVariant::fromValue(quint64(0))},
                {QStringLiteral("Modified"), QVariant::fromValue(quint64(0))}};
    if (const auto item = item_at(path))
        return {{QStringLiteral("Locked"), locked},
                {QStringLiteral("Attributes"), QVariant::fromValue(item->attributes)},
                {QStringLiteral("Label"), item->label},
                {QStringLiteral("Created"), QVariant::fromValue(item->created)},
                {QStringLiteral("Modified"), QVariant::fromValue(item->modified)}};
    return {};
}

// The object's path alone decides which properties there are. Get and Set take the interface name
// as argument 0, so the property name is argument 1.
void SecretProvider::properties_call(const QString& path, const QDBusMessage& message) {
    const QString member = message.member();
    const QVariantMap properties = properties_of(path);
    if (member == QLatin1String("GetAll")) {
        reply(message, {properties});
    } else if (member == QLatin1String("Get")) {
        const QString name = message.arguments().value(1).toString();
        if (!properties.contains(name)) {
            fail(message, error_arguments, QStringLiteral("No such property."));
            return;
        }
        // The reply type of Get is a variant, hence the QDBusVariant; without it a label would go
        // out as a bare string and clients expecting "v" would reject it.
        reply(message, {QVariant::fromValue(QDBusVariant(properties.value(name)))});
    } else if (member == QLatin1String("Set")) {
        set_property(path, message);
    } else {
        fail(message, QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
             QStringLiteral("No such method."));
    }
}

// Only an item's Label and Attributes can be set. Set on the Service or the collection is refused
// as well, because item_at finds no item there. Refusals come before the lock test, so an
// unsupported property gives the same error whether the vault is locked or open.
void SecretProvider::set_property(const QString& path, const QDBusMessage& message) {
    const auto item = item_at(path);
    const QString name = message.arguments().value(1).toString();
    if (!item || (name != QLatin1String("Label") && name != QLatin1String("Attributes"))) {
        fail(message, error_not_supported, QStringLiteral("This property cannot be set."));
        return;
    }
    if (backend_.locked()) {
        fail(message, error_locked, QStringLiteral("The vault is locked."));
        return;
    }
    // Argument 2 has the type "v", so the new value must be taken out of its QDBusVariant first. A
    // label is then a plain string, while an attribute map is still a QDBusArgument to be
    // demarshalled.
    const QVariant value = message.arguments().value(2).value<QDBusVariant>().variant();
    // Starts from the item's present label and attributes, so the property that is not being set
    // keeps its value. No secret was sent, so the secret and content type are left empty.
    ItemWrite change{item->id, item->label, item->attributes, {}, {}, true};
    if (name == QLatin1String("Label"))
        change.label = value.toString();
    else if (value.canConvert<QDBusArgument>())
        change.attributes = qdbus_cast<Attributes>(value.value<QDBusArgument>());
    // The question names the item by its old label, the one the user knows, even when the call is
    // about to rename it. `false` gives the empty reply that Set calls for.
    write(message, QStringLiteral("change the item \u201c%1\u201d").arg(item->label),
          std::move(change), false);
}

// Backend answers can come in after the provider has stopped; the test here spares every caller
// from checking that before it signals.
void SecretProvider::emit_signal(const QString& path, const QString& interface, const QString& name,
                                 const QVariantList& arguments) {
    if (!serving_)
        return;
    QDBusMessage signal = QDBusMessage::createSignal(path, interface, name);
    signal.setArguments(arguments);
    connection_.send(signal);
}

// Sends the new lock state for the collection and then for each item, because clients may watch
// either. With three items that makes four signals.
void SecretProvider::emit_locked_changed() {
    const QVariantMap changed{{QStringLiteral("Locked"), backend_.locked()}};
    // The new value is sent along, so the list of invalidated names, the third argument, stays
    // empty and clients need not call Get.
    emit_signal(collection_path, properties_interface, QStringLiteral("PropertiesChanged"),
                {collection_interface, changed, QStringList()});
    for (const QDBusObjectPath& item : item_paths())
        emit_signal(item.path(), properties_interface, QStringLiteral("PropertiesChanged"),
                    {item_interface, changed, QStringList()});
}

} // namespace keyring
