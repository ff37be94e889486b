/*
 * Reads and builds the member that makes a vault entry visible to other programs. each_marked() is
 * the one walk over the entries: exposed_items() collects what it visits and entry_number() turns
 * an id back into a position, so both accept the same entries. Marking goes the other way, with
 * member_for_marking() keeping a valid member or having item_member() build one around a new id.
 */
#include "secrets/ExposedItems.h"

#include "vault/model/EntryCodec.h"

#include <QUuid>

namespace keyring {
namespace {

template <typename Visit> void each_marked(const Vault& document, Visit visit) {
    const std::vector<StoredEntry>* entries = nullptr;
    try {
        entries = document.entries();
    } catch (const TaskError&) {
        return; // a damaged list marks nothing
    }
    if (!entries)
        return;
    int number = 0;
    for (const StoredEntry& entry : *entries) {
        // Counted before the checks below, so unmarked entries take a number too: if only the
        // third of three is marked, it is visited as 3.
        ++number;
        const Json* member = entry.other(entry_member);
        if (!member || !member->is_object())
            continue;
        const auto id = member->find("id");
        if (id == member->end() || !id->is_string())
            continue;
        const QString text = QString::fromStdString(id->get<std::string>());
        if (is_item_id(text))
            visit(number, text, *member);
    }
}

QString text_of(const Json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return {};
    return QString::fromStdString(found->get<std::string>());
}

} // namespace

bool is_item_id(const QString& id) {
    if (id.isEmpty() || id.size() > 64)
        return false;
    for (const QChar c : id)
        if (!(c.isDigit() || (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
              (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || c == QLatin1Char('_')))
            return false;
    return true;
}

QVector<ItemInfo> exposed_items(const Vault& document) {
    QVector<ItemInfo> items;
    each_marked(document, [&](int, const QString& id, const Json& member) {
        ItemInfo item;
        item.id = id;
        item.label = text_of(member, "label");
        const auto attributes = member.find("attributes");
        if (attributes != member.end() && attributes->is_object())
            for (auto it = attributes->begin(); it != attributes->end(); ++it)
                if (it.value().is_string())
                    item.attributes.insert(QString::fromStdString(it.key()),
                                           QString::fromStdString(it.value().get<std::string>()));
        items.append(item);
    });
    return items;
}

std::optional<int> entry_number(const Vault& document, const QString& id) {
    std::optional<int> found;
    each_marked(document, [&](int number, const QString& marked, const Json&) {
        // The walk cannot be stopped early, so the first match is kept; should two entries carry
        // the same id, the earlier one is found.
        if (!found && marked == id)
            found = number;
    });
    return found;
}

Json item_member(const QString& id, const QString& label, const Attributes& attributes) {
    Json member = Json::object();
    member["id"] = id.toStdString();
    member["label"] = label.toStdString();
    Json values = Json::object();
    for (auto it = attributes.begin(); it != attributes.end(); ++it)
        values[it.key().toStdString()] = it.value().toStdString();
    member["attributes"] = std::move(values);
    return member;
}

QString new_item_id() {
    // The Id128 form is 32 hex digits; the default form has braces and hyphens, which is_item_id()
    // refuses.
    return QUuid::createUuid().toString(QUuid::Id128);
}

QString default_label(const QString& account, const QString& purpose) {
    const QString shown = purpose.trimmed();
    // A purpose of "---" counts as none: " Mail " gives "Mail", while "---" or blanks give the
    // account.
    return shown.isEmpty() || shown == QLatin1String("---") ? account : shown;
}

bool is_marked(const StoredEntry& entry) {
    const Json* member = entry.other(entry_member);
    if (!member || !member->is_object())
        return false;
    const auto id = member->find("id");
    return id != member->end() && id->is_string() &&
           is_item_id(QString::fromStdString(id->get<std::string>()));
}

// A valid member is returned unchanged and `label` is then unused, so the id and attributes that
// clients know survive. A member with a bad id, such as "a-b", is replaced.
Json member_for_marking(const StoredEntry& entry, const QString& label) {
    if (is_marked(entry))
        return *entry.other(entry_member);
    return item_member(new_item_id(), label, {});
}

} // namespace keyring
