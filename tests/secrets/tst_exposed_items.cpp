// Which entries of a vault document programs on the session bus may see, and what of them.
#include "secrets/ExposedItems.h"
#include "vault/model/VaultDocument.h"

#include <QtTest>

using keyring::Attributes;

// Feeds hand-written entry lists to keyring::exposed_items and checks the ids, labels and
// attributes that come out, then checks that a marking made with item_member is still there after
// a vault is serialized and parsed. Qt Test runs only_marked_entries once for each row that
// only_marked_entries_data adds. Each test builds its own Json document with the entries under
// "cip_list", so the tests share no state and can run in either order.
class TestExposedItems : public QObject {
    Q_OBJECT

private slots:
    void only_marked_entries_data();
    void only_marked_entries();
    void member_survives_a_write();
};

void TestExposedItems::only_marked_entries_data() {
    QTest::addColumn<QByteArray>("entries");
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<int>("attributes_of_first");
    QTest::newRow("no entry marked")
        << QByteArray(R"([{"account": "ann", "remark": "PIN 1234"}, {"account": "bob"}])")
        << QStringList() << QStringList() << 0;
    QTest::newRow("one of two marked")
        << QByteArray(R"([{"account": "ann"}, {"account": "bob", "secret_service":
           {"id": "b7", "label": "Mail", "attributes": {"service": "mail"}}}])")
        << QStringList{"b7"} << QStringList{"Mail"} << 1;
    // Four entries, one survivor: the first member is a bool, the second has no id, and the third
    // has a slash in its id. An id ends up as the last element of a D-Bus object path, where a
    // slash would start a new element.
    QTest::newRow("member that is not an object, or without a usable id")
        << QByteArray(R"([{"secret_service": true}, {"secret_service": {"label": "x"}},
           {"secret_service": {"id": "no/slash", "label": "y"}},
           {"secret_service": {"id": "ok_1", "label": "z"}}])")
        << QStringList{"ok_1"} << QStringList{"z"} << 0;
    // Of the three attributes, "user" is text and stays, while the number "n" and the object "o"
    // are dropped, which leaves the expected count of 1.
    QTest::newRow("attributes that are not text are left out")
        << QByteArray(R"([{"account": "ann", "secret_service": {"id": "c", "label": "L",
           "attributes": {"user": "ann", "n": 3, "o": {}}}}])")
        << QStringList{"c"} << QStringList{"L"} << 1;
    QTest::newRow("entry list damaged")
        << QByteArray(R"({"x": 1})") << QStringList() << QStringList() << 0;
}

void TestExposedItems::only_marked_entries() {
    QFETCH(QByteArray, entries);
    QFETCH(QStringList, ids);
    QFETCH(QStringList, labels);
    QFETCH(int, attributes_of_first);
    Json document = Json::object();
    // The "entry list damaged" row is valid JSON, so it parses here; what is wrong with it is the
    // shape, an object where a list belongs.
    document["cip_list"] = Json::parse(entries.constData());
    const Vault vault = Vault::from_json(document);
    const auto items = keyring::exposed_items(vault);
    QStringList got_ids, got_labels;
    for (const auto& item : items) {
        got_ids << item.id;
        got_labels << item.label;
        // Nothing of the entry itself becomes an attribute.
        QVERIFY(!item.attributes.contains(QStringLiteral("account")));
        QVERIFY(!item.attributes.contains(QStringLiteral("remark")));
    }
    // Comparing whole lists also checks number and order, so one exposed entry too many fails the
    // row.
    QCOMPARE(got_ids, ids);
    QCOMPARE(got_labels, labels);
    // Indexing an empty list is not allowed, so rows that expose nothing skip the attribute count.
    if (!items.isEmpty())
        QCOMPARE(items[0].attributes.size(), attributes_of_first);
    for (int i = 0; i < ids.size(); ++i)
        QVERIFY(keyring::entry_number(vault, ids[i]).has_value());
}

void TestExposedItems::member_survives_a_write() {
    Json document = Json::object();
    document["cip_list"] = Json::array({Json{{"account", "ann"}}, Json{{"account", "bob"}}});
    const Attributes attributes{{QStringLiteral("service"), QStringLiteral("git")},
                                {QStringLiteral("host"), QStringLiteral("forge.example")}};
    // Marks the entry at index 1, bob, and leaves ann unmarked.
    document["cip_list"][1][keyring::entry_member] =
        keyring::item_member(QStringLiteral("i2"), QStringLiteral("Forge"), attributes);
    const auto again = vault_ops::parse(vault_ops::serialize(Vault::from_json(document)));
    const auto items = keyring::exposed_items(*again);
    QCOMPARE(items.size(), 1);
    QCOMPARE(items[0].label, QStringLiteral("Forge"));
    QCOMPARE(items[0].attributes, attributes);
    // Entry numbers count from 1, so the entry at index 1 is number 2.
    QCOMPARE(keyring::entry_number(*again, QStringLiteral("i2")), std::optional<int>(2));
    QCOMPARE(vault_ops::member_text(again->entries()->at(1), "account"), QStringLiteral("bob"));
}

QTEST_GUILESS_MAIN(TestExposedItems)
#include "tst_exposed_items.moc"
