/*
 * Tests the operations on a vault document: adding, enabling, disabling, deleting and decrypting
 * entries, listing them, and parsing and serializing the whole. A test builds a document with
 * new_document, with_entries or parse, runs operations that report to a RecordingSink, then
 * compares the recorded events and the JSON left behind. Where a test needs a state the operations
 * would not produce, it edits the JSON directly through change(). Tests share no state, but steps
 * within one test build on each other, so their order matters. Functions ending in _data fill the
 * table of rows for the test of the same name.
 */
#include "common/TestSupport.h"
#include "vault/crypto/EntryCipher.h"
#include "vault/model/VaultDocument.h"

#include <QtTest>

using namespace vault_ops;

namespace {

// Gives the counters as "all/true/false", with "-" for one that is absent. value() with a string
// default throws when the member exists but is not a string, so the comparisons made with this
// helper also require counters to be stored as text.
QString counters(const VaultDocument& d) {
    const Json t = d->to_json()["num_total"];
    return QString::fromStdString(t.value("all", std::string("-")) + "/" +
                                  t.value("true", std::string("-")) + "/" +
                                  t.value("false", std::string("-")));
}

// A document with n entries added through add_password, accounts "acc1".."accn".
VaultDocument with_entries(int n) {
    // Each add raises both all and true, so with_entries(3) hands back a document whose counters
    // read 3/3/0 and whose entries are all enabled.
    auto d = new_document();
    RecordingSink sink;
    for (int i = 1; i <= n; ++i)
        add_password(sink, d, QStringLiteral("acc%1").arg(i), QStringLiteral("pw%1").arg(i),
                     QStringLiteral("pur%1").arg(i), QStringLiteral("rem%1").arg(i));
    return d;
}

// Flattens each item to one line of text, so that two lists can be compared with a single
// QCOMPARE.
QStringList row_texts(const PasswordList& list) {
    QStringList rows;
    for (const PasswordListItem& i : list)
        rows << QStringList{QString::number(i.number), i.account, i.purpose, i.remark,
                            status_text(i.status),     i.time}
                    .join(QLatin1Char('|'));
    return rows;
}

// Keys come in iteration order, so comparing the result with a list checks the order of the
// members as well as their presence.
QStringList keys_of(const Json& object) {
    QStringList keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys << QString::fromStdString(it.key());
    return keys;
}

} // namespace

// Qt Test runs the private slots as tests in the order they are declared. A slot whose name ends
// in _data is called first and supplies the rows for its partner, so the two names must stay in
// step.
class TestVaultDocument : public QObject {
    Q_OBJECT
private slots:
    void new_document_shape();
    void add_to_new_vault();
    void counters_follow_status_changes_data();
    void counters_follow_status_changes();
    void delete_rules();
    void counters_are_unbounded_data();
    void counters_are_unbounded();
    void sequence_numbers_data();
    void sequence_numbers();
    void sequence_number_text_is_repeated();
    void decrypt_selects_key_pair();
    void decrypt_failures();
    void unknown_members_survive_every_operation();
    void damaged_documents_fail_with_text_data();
    void damaged_documents_fail_with_text();
    void damaged_counter_after_status_change();
    void tolerates_missing_members();
    void serialization_form();
    void numbers_come_back_as_typed_data();
    void numbers_come_back_as_typed();
    void list_from_the_parse_equals_the_loaded_list_data();
    void list_from_the_parse_equals_the_loaded_list();
};

void TestVaultDocument::new_document_shape() {
    const auto d = new_document();
    QCOMPARE(keys_of(d->to_json()), QStringList({"iniheader", "cip", "num_total", "cip_list"}));
    QCOMPARE(
        QString::fromStdString(d->to_json()["iniheader"].dump()),
        QStringLiteral(
            R"({"name":"Tessarin","version":"7.2.3","uuid":"a3c4e0d2-7b19-4f6e-9d85-2e1f60b7c4a9"})"));
    QCOMPARE(counters(d), QStringLiteral("0/0/0"));
    QVERIFY(d->to_json()["cip_list"].is_array() && d->to_json()["cip_list"].empty());
    const QString cky = QString::fromStdString(d->to_json()["cip"]["cky"].get<std::string>());
    const QString civ = QString::fromStdString(d->to_json()["cip"]["civ"].get<std::string>());
    QCOMPARE(cky.size(), 32);
    QCOMPARE(civ.size(), 16);
    // The size is constant because the generated key and IV have fixed lengths, 32 and 16
    // characters. The 352 bytes are those of the four-space layout with no newline after the
    // closing brace; a changed name, version, member or indent changes this number.
    QCOMPARE(serialize(*d).size(), 352);
    // A second new document must get another key, which a constant key would fail.
    QVERIFY(cky != QString::fromStdString(new_document()->head()["cip"]["cky"].get<std::string>()));
    RecordingSink sink;
    // An empty vault still reports its list, so a receiver gets one password_list event with no
    // rows.
    load_password_list(sink, d);
    QCOMPARE(sink.events, QStringList{"password_list"});
    QVERIFY(sink.list.isEmpty());
}

void TestVaultDocument::add_to_new_vault() {
    auto d = new_document();
    RecordingSink sink;
    add_password(sink, d, "alice", QString::fromUtf8(u8"s\u00e9cret"), "mail", "---");
    // The document is handed over before the message that reports success.
    QCOMPARE(sink.events, QStringList({"memory_data", "result: Password added as entry 1"}));
    QVERIFY(sink.document == d); // the very document, changed in place
    QCOMPARE(counters(d), QStringLiteral("1/1/0"));
    const Json e = d->to_json()["cip_list"][0];
    QCOMPARE(keys_of(e), QStringList({"acc", "cip", "pur", "rem", "ena", "tim", "cky", "civ"}));
    QCOMPARE(member_text(e, "ena"), QStringLiteral("True"));
    QCOMPARE(member_text(e, "cky").size(), 32);
    QCOMPARE(member_text(e, "civ").size(), 16);
    // The entry is encrypted with a key of its own, not with the one stored in the document's cip
    // member.
    QVERIFY(member_text(e, "cky") !=
            QString::fromStdString(d->to_json()["cip"]["cky"].get<std::string>()));
    // decrypt is given the IV before the key, while the encrypt call in decrypt_selects_key_pair
    // passes the key first. All arguments are strings, so the compiler would not notice a swap.
    QCOMPARE(
        entry_cipher::decrypt(member_text(e, "civ"), member_text(e, "cky"), member_text(e, "cip")),
        QString::fromUtf8(u8"s\u00e9cret"));

    RecordingSink list;
    load_password_list(list, d);
    QCOMPARE(list.list.size(), 1);
    QCOMPARE(list.list[0].number, 1);
    QCOMPARE(list.list[0].purpose, QStringLiteral("mail"));

    // Empty account, password, purpose and remark are accepted and counted like others.
    add_password(sink, d, "", "", "", "");
    QCOMPARE(sink.results.last(), QStringLiteral("Password added as entry 2"));
}

void TestVaultDocument::counters_follow_status_changes_data() {
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("status");
    QTest::newRow("disable") << QStringList{"0"} << "1/0/1"
                             << "False";
    // The counters follow the action, not the status the entry had. From 1/1/0 the first disable
    // gives 1/0/1; the second raises false to 2 again, while true stays at its floor of 0.
    QTest::newRow("disable twice") << QStringList{"0", "0"} << "1/0/2"
                                   << "False";
    // Enabling an entry that is already enabled raises true from 1 to 2, and false stays at 0
    // instead of going negative.
    QTest::newRow("enable enabled") << QStringList{"1"} << "1/2/0"
                                    << "True";
    QTest::newRow("disable then enable") << QStringList{"0", "1"} << "1/1/0"
                                         << "True";
    // An action other than "0" or "1" stores the status "None" but moves the counters as disabling
    // does.
    QTest::newRow("other action") << QStringList{"x"} << "1/0/1"
                                  << "None";
    QTest::newRow("empty action") << QStringList{""} << "1/0/1"
                                  << "None";
}

void TestVaultDocument::counters_follow_status_changes() {
    QFETCH(QStringList, actions);
    QFETCH(QString, expected);
    QFETCH(QString, status);
    auto d = with_entries(1);
    // Kept to show that a status change leaves the entry's tim member as it was.
    const Json before_tim = d->to_json()["cip_list"][0]["tim"];
    for (const QString& a : actions) {
        // A fresh sink per action makes the count of two events hold for that action alone.
        RecordingSink sink;
        enable_password(sink, d, "1", a);
        QCOMPARE(sink.events.size(), 2);
        QCOMPARE(sink.events[0], QStringLiteral("memory_data"));
    }
    QCOMPARE(counters(d), expected);
    QCOMPARE(member_text(d->to_json()["cip_list"][0], "ena"), status);
    QCOMPARE(d->to_json()["cip_list"][0]["tim"], before_tim);
}

void TestVaultDocument::delete_rules() {
    auto d = with_entries(3);
    RecordingSink sink;
    const QString refused =
        QStringLiteral("Can only delete passwords with enabled status set to False");
    // Entries start enabled, and deletion requires the stored status "False".
    QCOMPARE(error_of([&] { delete_password(sink, d, "2"); }), refused);
    // The action "none" stores "None", which is still not "False", so the next deletion is refused
    // as well. The counters move from 3/3/0 to 3/2/1 all the same.
    enable_password(sink, d, "2", "none");
    QCOMPARE(error_of([&] { delete_password(sink, d, "2"); }), refused);
    QCOMPARE(d->to_json()["cip_list"].size(), size_t(3));

    // This second change takes the counters from 3/2/1 to 3/1/2, although entry 2 is the same
    // entry both times.
    enable_password(sink, d, "2", "0");
    const QString before = counters(d);
    QCOMPARE(before, QStringLiteral("3/1/2"));
    // Drops the events of the status changes, so that the comparison below sees the deletion
    // alone.
    sink = RecordingSink();
    delete_password(sink, d, "2");
    QCOMPARE(sink.events,
             QStringList(
                 {"memory_data", "result: Successfully deleted password with sequence number 2"}));
    QCOMPARE(counters(d), QStringLiteral("2/1/1"));
    RecordingSink list;
    load_password_list(list, d);
    QCOMPARE(list.list.size(), 2);
    // Sequence numbers are positions in the list: once entry 2 is gone, acc3 moves up from 3 to 2.
    QCOMPARE(list.list[1].number, 2);
    QCOMPARE(list.list[1].account, QStringLiteral("acc3"));

    // `all` has no lower bound; `false` stops at 0.
    d->change([&](Json& j) { j["num_total"]["all"] = "0"; });
    d->change([&](Json& j) { j["num_total"]["false"] = "-3"; });
    // The counters stand at 0/1/-3 here. Disabling takes true to 0 and deleting takes all to -1,
    // while false ends at 0 although it began below it.
    enable_password(sink, d, "1", "0");
    delete_password(sink, d, "1");
    QCOMPARE(counters(d), QStringLiteral("-1/0/0"));
}

// The rows start from counters at or beyond the limits of 64-bit integers, so arithmetic in a
// built-in integer type would overflow or wrap. They also fix which spellings of a number are
// accepted and which counters have a floor.
void TestVaultDocument::counters_are_unbounded_data() {
    QTest::addColumn<QByteArray>("start"); // the counters object as JSON
    QTest::addColumn<QString>("action");   // "add", "disable", "enable" or "delete"
    QTest::addColumn<QString>("expected"); // all/true/false afterwards
    QTest::addColumn<QString>("written");  // the written ID an add reports
    // The quotes are part of the value, so it can be spliced into the JSON below as a string.
    const QByteArray max64 = "\"9223372036854775807\"";
    QTest::newRow("add at the largest 64-bit number")
        << R"({"all": )" + max64 + R"(, "true": )" + max64 + R"(, "false": "0"})"
        << "add"
        << "9223372036854775808/9223372036854775808/0"
        << "9223372036854775808";
    QTest::newRow("add past 64 bits")
        << QByteArray(R"({"all": "99999999999999999999999", "true": "18446744073709551615",
                          "false": "0"})")
        << "add"
        << "100000000000000000000000/18446744073709551616/0"
        << "100000000000000000000000";
    QTest::newRow("add to -1 gives 0")
        << QByteArray(R"({"all": "-1", "true": "-10", "false": "0"})") << "add"
        << "0/-9/0"
        << "0";
    // Blanks, a plus sign and leading zeros are accepted on reading: " +0099 " becomes 100 and
    // "-0" becomes 1. An add does not touch false, so "007" keeps its spelling.
    QTest::newRow("blanks, sign and leading zeros")
        << QByteArray(R"({"all": " +0099 ", "true": "-0", "false": "007"})") << "add"
        << "100/1/007"
        << "100";
    // Counters given as bare JSON numbers are read too, and the changed ones are written back as
    // text.
    QTest::newRow("unsigned JSON number")
        << QByteArray(R"({"all": 18446744073709551615, "true": 1, "false": "0"})") << "add"
        << "18446744073709551616/2/0"
        << "18446744073709551616";
    QTest::newRow("disable with huge counters")
        << QByteArray(R"({"all": "1", "true": "100000000000000000000", "false":
                          "9223372036854775807"})")
        << "disable"
        << "1/99999999999999999999/9223372036854775808"
        << "";
    // Here true goes up by one from -9223372036854775808 without being lifted to 0, whereas false
    // is lowered from -4 and ends at its floor of 0.
    QTest::newRow("enable with a negative count")
        << QByteArray(R"({"all": "1", "true": "-9223372036854775808", "false": "-4"})") << "enable"
        << "1/-9223372036854775807/0"
        << "";
    // Deleting lowers all and false and leaves true alone; all passes below the smallest 64-bit
    // number.
    QTest::newRow("delete below the smallest 64-bit number")
        << QByteArray(R"({"all": "-9223372036854775808", "true": "0", "false": "10"})") << "delete"
        << "-9223372036854775809/0/9"
        << "";
    QTest::newRow("delete from 0")
        << QByteArray(R"({"all": "0", "true": "0", "false": "0"})") << "delete"
        << "-1/0/0"
        << "";
}

void TestVaultDocument::counters_are_unbounded() {
    QFETCH(QByteArray, start);
    QFETCH(QString, action);
    QFETCH(QString, expected);
    QFETCH(QString, written);
    auto d = with_entries(1);
    // Replaces the counters as a whole, so they no longer agree with the single entry in the list.
    // The operations work from the counters as stored and do not recount the entries.
    d->change([&](Json& j) { j["num_total"] = Json::parse(start.toStdString()); });
    RecordingSink sink;
    if (action == "add") {
        add_password(sink, d, "a", "b", "c", "d");
        // The number in the message is the new value of all, not the position in the list: the
        // list holds two entries here, whatever number the message gives.
        QCOMPARE(sink.results, QStringList{"Password added as entry " + written});
    } else if (action == "delete") {
        // The status is set directly, because enable_password would move the counters away from
        // the row's starting values before the deletion.
        d->change([&](Json& j) { j["cip_list"][0]["ena"] = "False"; });
        delete_password(sink, d, "1");
    } else {
        enable_password(sink, d, "1", action == "enable" ? "1" : "0");
    }
    QCOMPARE(counters(d), expected);
}

// The sequence number arrives as text. An empty error column means that the operation must succeed
// on a document with three entries.
void TestVaultDocument::sequence_numbers_data() {
    QTest::addColumn<QString>("index");
    QTest::addColumn<QString>("error");
    QTest::newRow("zero") << "0"
                          << "Password with sequence number 0 does not exist";
    QTest::newRow("negative") << "-1"
                              << "Password with sequence number -1 does not exist";
    QTest::newRow("one past the end") << "4"
                                      << "Password with sequence number 4 does not exist";
    // A whole number too large for 64 bits is reported as an entry that does not exist, like any
    // other number out of range, and not as invalid text.
    QTest::newRow("huge") << "99999999999999999999"
                          << "Password with sequence number 99999999999999999999 does not exist";
    QTest::newRow("letters") << "abc"
                             << "Invalid sequence number: 'abc'";
    QTest::newRow("decimal") << "1.5"
                             << "Invalid sequence number: '1.5'";
    // Leading zeros, surrounding blanks and a plus sign are accepted, so "03" means entry 3.
    QTest::newRow("leading zero") << "03"
                                  << "";
    QTest::newRow("blanks") << " 2 "
                            << "";
    QTest::newRow("plus sign") << "+1"
                               << "";
}

void TestVaultDocument::sequence_numbers() {
    QFETCH(QString, index);
    QFETCH(QString, error);
    auto d = with_entries(3);
    // A byte copy of the whole document, to show that a refused number changes nothing.
    const QByteArray before = serialize(*d);
    RecordingSink sink;
    QCOMPARE(error_of([&] { enable_password(sink, d, index, "0"); }), error);
    if (!error.isEmpty()) {
        QCOMPARE(serialize(*d), before);
        QVERIFY(sink.events.isEmpty());
    }
    // Decryption must run before the deletion below: for index "03" the deletion leaves two
    // entries, and entry 3 would no longer exist. That the entry is disabled does not prevent
    // decryption.
    QCOMPARE(error_of([&] { decrypt_text(sink, d, index); }), error);
    // A valid entry was disabled above, so it may be deleted now.
    QCOMPARE(error_of([&] { delete_password(sink, d, index); }), error);
}

// Messages repeat the sequence number as it was typed, "05" and not "5", while the lookup uses its
// value: entry 5 is element 4 of the JSON array.
void TestVaultDocument::sequence_number_text_is_repeated() {
    auto d = with_entries(5);
    RecordingSink sink;
    enable_password(sink, d, "05", "0");
    QCOMPARE(sink.results.last(), QStringLiteral("Set sequence number 05 parameter to: False"));
    QCOMPARE(member_text(d->to_json()["cip_list"][4], "ena"), QStringLiteral("False"));
    delete_password(sink, d, "05");
    QCOMPARE(sink.results.last(),
             QStringLiteral("Successfully deleted password with sequence number 05"));
}

void TestVaultDocument::decrypt_selects_key_pair() {
    auto d = with_entries(2);
    RecordingSink sink;
    // An empty sequence number selects the first entry.
    decrypt_text(sink, d, "");
    QCOMPARE(sink.events, QStringList{"decrypt_result"});
    QCOMPARE(sink.decrypted.password, QStringLiteral("pw1"));
    QCOMPARE(sink.decrypted.account, QStringLiteral("acc1"));
    QCOMPARE(sink.decrypted.purpose, QStringLiteral("pur1"));
    QCOMPARE(sink.decrypted.remark, QStringLiteral("rem1"));
    QCOMPARE(sink.decrypted.status, EntryStatus::Enabled);
    QCOMPARE(sink.decrypted.key_pair, unique_pair_text);

    // An entry with its own key but no IV uses the global pair for both.
    const QString gk = QString::fromStdString(d->to_json()["cip"]["cky"].get<std::string>());
    const QString gi = QString::fromStdString(d->to_json()["cip"]["civ"].get<std::string>());
    // The password is encrypted with the global pair while the entry keeps its own cky. If the
    // entry's key were combined with the global IV, the text could not come back as "global
    // secret".
    d->change([&](Json& j) {
        Json& e = j["cip_list"][1];
        e["cip"] = entry_cipher::encrypt(gk, gi, "global secret").toStdString();
        e["civ"] = "";
    });
    decrypt_text(sink, d, "2");
    QCOMPARE(sink.decrypted.password, QStringLiteral("global secret"));
    QCOMPARE(sink.decrypted.key_pair, global_pair_text);
    // Absent cky and civ members count like empty ones and lead to the global pair too.
    d->change([](Json& j) {
        j["cip_list"][1].erase("cky");
        j["cip_list"][1].erase("civ");
    });
    decrypt_text(sink, d, "2");
    QCOMPARE(sink.decrypted.key_pair, global_pair_text);
}

void TestVaultDocument::decrypt_failures() {
    auto d = with_entries(1);
    RecordingSink sink;
    // The entry still has its own pair here, so the failure comes from the encrypted text.
    d->change([&](Json& j) { j["cip_list"][0]["cip"] = "not base64!"; });
    QVERIFY(error_of([&] { decrypt_text(sink, d, "1"); }).startsWith("Decryption failed: "));
    // Without its own key the entry depends on the global pair. With cip turned into a plain
    // string that pair cannot be read, which gives a different error prefix from a failed
    // decryption.
    d->change([&](Json& j) { j["cip_list"][0]["cky"] = ""; });
    d->change([&](Json& j) { j["cip"] = "broken"; });
    QVERIFY(error_of([&] { decrypt_text(sink, d, "1"); }).startsWith("Failed to read key: "));
    d->change([&](Json& j) { j.erase("cip"); }); // an empty global pair is refused by the cipher
    QVERIFY(error_of([&] { decrypt_text(sink, d, "1"); }).startsWith("Decryption failed: "));
    QVERIFY(sink.events.isEmpty());
}

void TestVaultDocument::unknown_members_survive_every_operation() {
    // Known and unknown members are mixed in an unusual order, with false before all, so that an
    // operation that rebuilt an object in its own order would be noticed.
    auto d = parse(
        R"({"extra_first": {"z": "1", "a": "2"}, "iniheader": {}, "cip": {"cky": "", "civ": "", "note": "n"},
        "num_total": {"false": "0", "all": "0", "true": "0", "x": "y"},
        "cip_list": [], "extra_last": ["keep", "me"]})");
    RecordingSink sink;
    add_password(sink, d, "a", "b", "c", "d");
    // Added between the two adds, so that the second add, the status changes and the deletion of
    // entry 2 all run with an unknown member in entry 1.
    d->change([&](Json& j) { j["cip_list"][0]["custom"] = "kept"; });
    add_password(sink, d, "e", "f", "g", "h");
    enable_password(sink, d, "1", "0");
    enable_password(sink, d, "2", "0");
    delete_password(sink, d, "2");
    decrypt_text(sink, d, "1");
    load_password_list(sink, d);
    QCOMPARE(keys_of(d->to_json()), QStringList({"extra_first", "iniheader", "cip", "num_total",
                                                 "cip_list", "extra_last"}));
    QCOMPARE(keys_of(d->to_json()["extra_first"]), QStringList({"z", "a"}));
    QCOMPARE(keys_of(d->to_json()["num_total"]), QStringList({"false", "all", "true", "x"}));
    QCOMPARE(keys_of(d->to_json()["cip_list"][0]).last(), QStringLiteral("custom"));
    QCOMPARE(d->to_json()["extra_last"][1], Json("me"));
    // Writing the document and parsing it again gives the same JSON, including the member order.
    QCOMPARE(parse(serialize(*d))->to_json().dump(), d->to_json().dump());
}

void TestVaultDocument::damaged_documents_fail_with_text_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("array") << QByteArray("[1, 2]");
    QTest::newRow("string") << QByteArray("\"text\"");
    QTest::newRow("list is an object") << QByteArray(R"({"cip_list": {}})");
    // In the rows with damaged counters the entry is already "False", so deletion gets past the
    // status check and has to fail on the counters.
    QTest::newRow("counters are a list")
        << QByteArray(R"({"num_total": [], "cip_list": [{"ena": "False"}]})");
    QTest::newRow("counter is text") << QByteArray(
        R"({"num_total": {"all": "abc", "true": "1", "false": "1"}, "cip_list": [{"ena": "False"}]})");
    QTest::newRow("counter is a fraction") << QByteArray(
        R"({"num_total": {"all": 1.5, "true": "x", "false": "y"}, "cip_list": [{"ena": "False"}]})");
}

void TestVaultDocument::damaged_documents_fail_with_text() {
    QFETCH(QByteArray, json);
    // parse accepts any well-formed JSON, even an array or a string at the top level. The errors
    // come from the operations, which must raise them as text.
    auto d = parse(json);
    RecordingSink sink;
    const QString add = error_of([&] { add_password(sink, d, "a", "b", "c", "d"); });
    const QString del = error_of([&] { delete_password(sink, d, "1"); });
    QVERIFY(!add.isEmpty());
    QVERIFY(!del.isEmpty());
    QVERIFY(sink.events.isEmpty()); // no document is handed back after a failure
}

void TestVaultDocument::damaged_counter_after_status_change() {
    auto d = with_entries(1);
    d->change([&](Json& j) { j["num_total"]["true"] = "twelve"; });
    RecordingSink sink;
    // The status is written before the counters are worked out, so a failure on true leaves the
    // entry changed. The error names the text that could not be read as a number.
    QVERIFY(error_of([&] { enable_password(sink, d, "1", "0"); }).contains("twelve"));
    QCOMPARE(member_text(d->to_json()["cip_list"][0], "ena"),
             QStringLiteral("False")); // already set
    QVERIFY(sink.events.isEmpty());
    const QByteArray before = serialize(*d);
    QVERIFY(!error_of([&] { add_password(sink, d, "a", "b", "c", "d"); }).isEmpty());
    QCOMPARE(serialize(*d), before); // add changes nothing before it fails
}

void TestVaultDocument::tolerates_missing_members() {
    auto d = parse("{}");
    RecordingSink sink;
    load_password_list(sink, d);
    QVERIFY(sink.list.isEmpty());
    // Adding to an empty object creates what it needs: num_total with all and true, and cip_list.
    // The global cip object is not created, since the entry carries its own key and IV.
    add_password(sink, d, "a", "b", "c", "d");
    QCOMPARE(keys_of(d->to_json()), QStringList({"num_total", "cip_list"}));
    QCOMPARE(keys_of(d->to_json()["num_total"]), QStringList({"all", "true"}));
    // An absent false counter counts as 0, so disabling the entry creates it with the value 1.
    enable_password(sink, d, "1", "0");
    QCOMPARE(counters(d), QStringLiteral("1/0/1"));

    // Neither a missing text member nor an unknown numeric one keeps an entry out of the list.
    auto sparse = parse(R"({"cip_list": [{"acc": "only"}, {"ena": "None", "extra": 5}]})");
    load_password_list(sink, sparse);
    QCOMPARE(sink.list.size(), 2);
    QCOMPARE(sink.list[0].account, QStringLiteral("only"));
    // A missing status reads as none, as "None" does.
    QCOMPARE(sink.list[0].status, EntryStatus::None);
    QCOMPARE(sink.list[1].status, EntryStatus::None);
}

void TestVaultDocument::serialization_form() {
    auto d = parse(R"({"a": "caf\u00e9 \"q\" \\ \n", "b": [], "c": {}, "d": ["x"]})");
    const QByteArray text = serialize(*d);
    QCOMPARE(
        text,
        QByteArray(
            "{\n    \"a\": \"caf\xc3\xa9 \\\"q\\\" \\\\ \\n\",\n    \"b\": [],\n    \"c\": {},\n"
            "    \"d\": [\n        \"x\"\n    ]\n}"));
    QVERIFY_EXCEPTION_THROWN(parse("{"), TaskError);
    // A lone ff byte is not valid UTF-8 and must be refused when parsing.
    QVERIFY_EXCEPTION_THROWN(parse("{\"a\": \"\xff\"}"), TaskError);
    // Deep nesting must end in a TaskError; a parser that recursed without a limit could run out
    // of stack here.
    QVERIFY_EXCEPTION_THROWN(parse(QByteArray(100000, '[')), TaskError);
}

// These numbers would change on a trip through a 64-bit integer or a double: 18446744073709551616
// is one past the unsigned 64-bit range, and 1.0, 0.10 and 1E-7 could lose their spelling.
void TestVaultDocument::numbers_come_back_as_typed_data() {
    QTest::addColumn<QString>("typed");
    for (const char* typed :
         {"123456789012345678901234567890", "-123456789012345678901234567890",
          "18446744073709551616", "18446744073709551615", "-9223372036854775808", "1.0", "1e5",
          "0.10", "2.5", "-0.0", "12345678901234567890.5", "1E-7"})
        QTest::newRow(typed) << QString::fromLatin1(typed);
}

void TestVaultDocument::numbers_come_back_as_typed() {
    QFETCH(QString, typed);
    // A document in the program's own layout, with the number in unknown members everywhere.
    const QString text = QStringLiteral(R"({
    "iniheader": {},
    "big": %1,
    "num_total": {
        "all": "1",
        "true": "1",
        "false": "0"
    },
    "cip_list": [
        {
            "acc": "a",
            "custom": %1
        }
    ],
    "list": [
        %1,
        {
            "deep": [
                %1
            ],
            "empty": {}
        }
    ]
})")
                             .arg(typed);
    const auto d = parse(text.toUtf8());
    QCOMPARE(QString::fromUtf8(serialize(*d)), text);
    QCOMPARE(member_text(d->to_json()["cip_list"][0], "custom"), typed);

    RecordingSink sink;
    add_password(sink, d, "b", "pw", "", "");
    const QString written = QString::fromUtf8(serialize(*d));
    // The text around the number is part of the search, so a match shows the whole number
    // unchanged and not a piece of a longer one.
    QVERIFY(written.contains(QStringLiteral("\n    \"big\": %1,\n").arg(typed)));
    QVERIFY(written.contains(QStringLiteral("\"custom\": %1\n").arg(typed)));
    QVERIFY(written.contains(QStringLiteral("\n                %1\n").arg(typed)));
    // A document written after a change is stable: parsing it and writing it again gives the same
    // text.
    QCOMPARE(QString::fromUtf8(serialize(*parse(written.toUtf8()))), written);

    // A counter written as a number beyond 64 bits counts on.
    if (!typed.contains(QLatin1Char('.')) &&
        !typed.contains(QLatin1Char('e'), Qt::CaseInsensitive)) {
        // The enclosing condition leaves out spellings with a point or an exponent, since a
        // counter has to be a whole number.
        const auto c =
            parse(QStringLiteral(R"({"num_total": {"all": %1, "true": %1}, "cip_list": []})")
                      .arg(typed)
                      .toUtf8());
        add_password(sink, c, "c", "pw", "", "");
        // get<std::string>() throws if the counter is still a JSON number, so this also checks
        // that it is now text. For 18446744073709551616 the add has to give 18446744073709551617.
        QVERIFY(QString::fromStdString(c->head()["num_total"]["all"].get<std::string>()) != typed);
        // section(" ", -1) takes the last word of the message, which is the entry number and
        // equals the new all counter.
        QCOMPARE(sink.results.last().section(" ", -1),
                 QString::fromStdString(c->head()["num_total"]["all"].get<std::string>()));
    }
}

// parse_with_list can deliver the password list along with the document. The rows cover the shapes
// in which its list must equal the one load_password_list makes from the finished document.
void TestVaultDocument::list_from_the_parse_equals_the_loaded_list_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("given"); // the parse gives the list (load_password_list would too)
    QTest::newRow("entries as the program writes them") << serialize(*with_entries(3)) << true;
    QTest::newRow("empty list") << serialize(*new_document()) << true;
    // Entries that are not objects, members of unexpected types and a repeated acc must give the
    // same rows both ways.
    QTest::newRow("entries of every kind")
        << QByteArray(R"({"cip_list": [{"acc": 5, "pur": null, "rem": {"x": [1, {"y": 2}]},
                         "ena": true, "tim": 1.0e5, "cip": 123456789012345678901234567890},
                         "text", 7, [1, [2]], null, {}, {"acc": "a", "acc": "b"}]})")
        << true;
    QTest::newRow("no list") << QByteArray(R"({"iniheader": {}})") << true;
    // The cip_list at the top level is the one that counts; the one inside x and the objects
    // inside y must not add rows.
    QTest::newRow("a list elsewhere")
        << QByteArray(R"({"x": {"cip_list": [{"acc": "no"}]}, "cip_list": [{"acc": "yes"}],
                         "y": [[{"acc": "no"}]]})")
        << true;
    // Both ways must settle on the same one of the two lists. The row itself does not say which.
    QTest::newRow("list named twice")
        << QByteArray(R"({"cip_list": [{"acc": "a"}], "cip_list": [{"acc": "b"}, {"acc": "c"}]})")
        << true;
    // The list was well formed when first met, but the later member of the same name is a number,
    // so no list may be given.
    QTest::newRow("list then text")
        << QByteArray(R"({"cip_list": [{"acc": "a"}], "cip_list": 1})") << false;
    // A null list is handled like an absent one and gives a list, whereas text in its place gives
    // none.
    QTest::newRow("null list") << QByteArray(R"({"cip_list": null})") << true;
    QTest::newRow("list is text") << QByteArray(R"({"cip_list": "x"})") << false;
    QTest::newRow("document is a list") << QByteArray(R"([{"acc": "a"}])") << false;
}

void TestVaultDocument::list_from_the_parse_equals_the_loaded_list() {
    QFETCH(QByteArray, json);
    QFETCH(bool, given);
    std::optional<PasswordList> list;
    const auto d = parse_with_list(json.constData(), json.constData() + json.size(), &list);
    QCOMPARE(list.has_value(), given);
    // Collecting the list must not alter the document: it has to equal what the plain parse makes
    // of the same bytes.
    QCOMPARE(d->to_json().dump(), parse(json)->to_json().dump());
    RecordingSink sink;
    // The error is caught because some rows hold a document whose list may not load, and that
    // alone must not end the test.
    const QString error = error_of([&] { load_password_list(sink, d); });
    if (list)
        QCOMPARE(row_texts(*list), row_texts(sink.list));
    else if (error.isEmpty())
        QVERIFY(!given);
}

// Provides a main() without a GUI application, so the tests need no display. The .moc file is
// included below because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestVaultDocument)
#include "tst_vault_document.moc"
