// Merging a second copy of a vault: what counts as present, what is kept twice, that a merge
// only adds, that the same copy twice adds nothing, copies sealed for another key pair, and a
// damaged copy refused with nothing changed. Real files and keys where a file is involved.
#include "common/TestSupport.h"
#include "vault/crypto/EntryCipher.h"
#include "vault/exchange/CsvExchange.h"
#include "vault/exchange/Merge.h"
#include "vault/file/VaultFile.h"
#include "vault/model/EntryCodec.h"
#include "vault/session/VaultSession.h"

#include <QtTest>

namespace {

// account|purpose|remark|password|status|time, and "|global" for an entry sealed under the
// document's global key pair instead of a pair of its own.
using Rows = QStringList;

VaultDocument document_of(const Rows& rows) {
    RecordingSink sink;
    VaultDocument document = vault_ops::new_document();
    int number = 0;
    for (const QString& row : rows) {
        const QStringList f = row.split('|');
        vault_ops::add_password(sink, document, f[0], f[3], f[1], f[2]);
        ++number;
        StoredEntry& entry = entry_codec::entries_to_change(*document).back();
        entry_codec::set_texts(entry, f[0], f[1], f[2], f.value(5, "T" + QString::number(number)));
        if (f.value(6) == "global") {
            const auto [key, iv] = entry_codec::global_key_pair(*document);
            entry = entry_codec::encode_stored({f[0], entry_cipher::encrypt(key, iv, f[3]), f[1],
                                                f[2], EntryStatus::Enabled, f.value(5), QString(),
                                                QString()});
        }
        if (f.value(4) == "False")
            vault_ops::enable_password(sink, document, QString::number(number), "0");
    }
    return document;
}

Rows rows_of(const VaultDocument& document) {
    Rows rows;
    for (const csv::Entry& e : csv_exchange::rows_of(document.get()))
        rows << QStringList{e.account, e.purpose, e.remark, e.password, e.status, e.time}.join('|');
    return rows;
}

bool settle(VaultSession& s) {
    return QTest::qWaitFor([&s] { return !s.busy(); }, 60000);
}

void write_vault(const QString& path, const Rows& rows, const QString& public_key) {
    RecordingSink sink;
    vault_file::write_password(sink, document_of(rows), path, public_key);
}

} // namespace

class TestMerge : public QObject {
    Q_OBJECT
private slots:
    void plans_data();
    void plans();
    void merging_the_same_copy_twice_adds_nothing();
    void damaged_documents_are_refused_data();
    void damaged_documents_are_refused();
    void a_copy_of_another_key_pair_and_a_damaged_one();
    void merging_the_vaults_own_changed_file_takes_it_in();
    void copies_a_sync_tool_left_data();
    void copies_a_sync_tool_left();
};

void TestMerge::plans_data() {
    QTest::addColumn<Rows>("target");
    QTest::addColumn<Rows>("other");
    QTest::addColumn<Rows>("after"); // the target's rows after the merge
    QTest::addColumn<int>("present");
    const QString mark = " (from other.tsp, %1)";
    QTest::newRow("disjoint") << Rows{"a|Mail|---|p1|True|T1"} << Rows{"b|Bank|---|p2|True|T9"}
                              << Rows{"a|Mail|---|p1|True|T1", "b|Bank|---|p2|True|T9"} << 0;
    QTest::newRow("overlapping") << Rows{"a|Mail|---|p1|True|T1", "b|Bank|note|p2|True|T2"}
                                 << Rows{"b|Bank|note|p2|True|T7", "c|Shop|---|p3|True|T8"}
                                 << Rows{"a|Mail|---|p1|True|T1", "b|Bank|note|p2|True|T2",
                                         "c|Shop|---|p3|True|T8"}
                                 << 1;
    QTest::newRow("changed password kept twice, marked")
        << Rows{"a|Mail|note|old|True|T1"} << Rows{"a|Mail|note|new|True|T5"}
        << Rows{"a|Mail|note|old|True|T1", "a|Mail|note" + mark.arg("T5") + "|new|True|T5"} << 0;
    QTest::newRow("changed remark kept twice, marked")
        << Rows{"a|Mail|---|pw|True|T1"} << Rows{"a|Mail|moved|pw|True|T5"}
        << Rows{"a|Mail|---|pw|True|T1", "a|Mail|moved" + mark.arg("T5") + "|pw|True|T5"} << 0;
    QTest::newRow("an empty remark marked alone")
        << Rows{"a|Mail|x|pw|True|T1"} << Rows{"a|Mail|---|pw|True|T5"}
        << Rows{"a|Mail|x|pw|True|T1", "a|Mail|(from other.tsp, T5)|pw|True|T5"} << 0;
    QTest::newRow("same account, other purpose: not marked")
        << Rows{"a|Mail|---|pw|True|T1"} << Rows{"a|Bank|---|pw|True|T5"}
        << Rows{"a|Mail|---|pw|True|T1", "a|Bank|---|pw|True|T5"} << 0;
    QTest::newRow("a disabled entry stays disabled, a present one is not disabled")
        << Rows{"a|Mail|---|p1|True|T1"} << Rows{"a|Mail|---|p1|False|T1", "b|Bank|---|p2|False|T2"}
        << Rows{"a|Mail|---|p1|True|T1", "b|Bank|---|p2|False|T2"} << 1;
    QTest::newRow("entries of the copy's global key pair, sealed anew")
        << Rows{"a|Mail|---|p1|True|T1"}
        << Rows{"b|Bank|---|g1|True|T2|global", "c|Shop|---|g2|False|T3|global"}
        << Rows{"a|Mail|---|p1|True|T1", "b|Bank|---|g1|True|T2", "c|Shop|---|g2|False|T3"} << 0;
    QTest::newRow("an empty copy")
        << Rows{"a|Mail|---|p1|True|T1"} << Rows{} << Rows{"a|Mail|---|p1|True|T1"} << 0;
    QTest::newRow("an entry the copy holds twice, added once")
        << Rows{} << Rows{"a|Mail|---|p1|True|T1", "a|Mail|---|p1|True|T2"}
        << Rows{"a|Mail|---|p1|True|T1"} << 1;
    QTest::newRow("a changed entry the copy holds twice, added once, marked")
        << Rows{"a|Mail|---|p1|True|T1"} << Rows{"a|Mail|---|p2|True|T5", "a|Mail|---|p2|True|T5"}
        << Rows{"a|Mail|---|p1|True|T1", "a|Mail|(from other.tsp, T5)|p2|True|T5"} << 1;
    // Marks as the program has always written them: recognised by the entry they stand for,
    // whatever file name they give.
    QTest::newRow("marked by an earlier merge of the copy under another name")
        << Rows{"a|Mail|note|old|True|T1", "a|Mail|note (from O (copy).tsp, T5)|new|True|T5",
                "b|Bank|(from x (from y, z).tsp, T6)|p|True|T6"}
        << Rows{"a|Mail|note|new|True|T5", "b|Bank|---|p|True|T6"}
        << Rows{"a|Mail|note|old|True|T1", "a|Mail|note (from O (copy).tsp, T5)|new|True|T5",
                "b|Bank|(from x (from y, z).tsp, T6)|p|True|T6"}
        << 2;
    QTest::newRow("a mark of another time is another entry")
        << Rows{"a|Mail|note|old|True|T1", "a|Mail|note (from O.tsp, T5)|new|True|T5"}
        << Rows{"a|Mail|note|new|True|T7"}
        << Rows{"a|Mail|note|old|True|T1", "a|Mail|note (from O.tsp, T5)|new|True|T5",
                "a|Mail|note (from other.tsp, T7)|new|True|T7"}
        << 0;
    QTest::newRow("texts that only differ in a separator")
        << Rows{"a:b|c|---|pw|True|T1"} << Rows{"a|b:c|---|pw|True|T2"}
        << Rows{"a:b|c|---|pw|True|T1", "a|b:c|---|pw|True|T2"} << 0;
}

void TestMerge::plans() {
    QFETCH(Rows, target);
    QFETCH(Rows, other);
    QFETCH(Rows, after);
    QFETCH(int, present);
    const VaultDocument into = document_of(target);
    const VaultDocument from = document_of(other);
    const merge::Plan plan = merge::plan(into.get(), from, "other.tsp");
    QCOMPARE(int(plan.present.size()), present);
    QCOMPARE(int(plan.adding.size()), after.size() - target.size());
    // The plan changes nothing; the merge only adds, in the copy's order.
    QCOMPARE(rows_of(into), target);
    RecordingSink sink;
    merge::apply(sink, into, plan);
    QCOMPARE(rows_of(into), after);
    QCOMPARE(sink.results.last(),
             QString("Merged %1 entries from other.tsp; %2 were already present")
                 .arg(plan.adding.size())
                 .arg(present));
    // The counters follow the entries.
    const Json& counters = *entry_codec::counters_of(*into);
    QCOMPARE(QString::fromStdString(counters["all"].get<std::string>()),
             QString::number(after.size()));
    // Every added entry has a key pair of its own.
    for (size_t i = size_t(target.size()); i < size_t(after.size()); ++i)
        QVERIFY(!entry_codec::own_key_pair((*entry_codec::entries(*into))[i]).first.isEmpty());
}

void TestMerge::merging_the_same_copy_twice_adds_nothing() {
    const VaultDocument into = document_of({"a|Mail|note|old|True|T1", "b|Bank|---|p|True|T2"});
    const VaultDocument from =
        document_of({"a|Mail|note|new|True|T5", "b|Bank|---|p|True|T2", "c|Shop|---|q|False|T6"});
    RecordingSink sink;
    merge::apply(sink, into, merge::plan(into.get(), from, "copy.tsp"));
    const Rows once = rows_of(into);
    QCOMPARE(once.size(), 4);
    const merge::Plan again = merge::plan(into.get(), from, "copy.tsp");
    QVERIFY(again.adding.empty());
    QCOMPARE(int(again.present.size()), 3);
    merge::apply(sink, into, again);
    QCOMPARE(rows_of(into), once);
    // The preview names what it adds and what it found, never a password.
    const QString preview =
        merge::preview_lines(merge::plan(document_of({}).get(), from, "copy.tsp"), 2).join('\n');
    QVERIFY(preview.contains("To add from copy.tsp: 3"));
    QVERIFY(preview.contains("+ a\tMail"));
    QVERIFY(preview.contains("... and 1 more"));
    QVERIFY(!preview.contains("new") && !preview.contains("\tp\n"));
}

void TestMerge::damaged_documents_are_refused_data() {
    QTest::addColumn<QByteArray>("copy");
    QTest::addColumn<QByteArray>("vault");
    const QByteArray good = "{\"cip_list\": []}";
    QTest::newRow("a copy that is a list") << QByteArray("[{\"acc\": \"x\"}]") << good;
    QTest::newRow("a copy whose entry list is an object")
        << QByteArray("{\"cip_list\": {\"acc\": \"x\"}}") << good;
    QTest::newRow("a copy that is a text") << QByteArray("\"cip_list\"") << good;
    QTest::newRow("a vault whose entry list is a number")
        << good << QByteArray("{\"cip_list\": 3}");
}

void TestMerge::damaged_documents_are_refused() {
    QFETCH(QByteArray, copy);
    QFETCH(QByteArray, vault);
    const VaultDocument from =
        std::make_shared<Vault>(Vault::from_json(Json::parse(copy.toStdString())));
    const VaultDocument into =
        std::make_shared<Vault>(Vault::from_json(Json::parse(vault.toStdString())));
    const QString error = error_of([&] { merge::plan(into.get(), from, "copy.tsp"); });
    QVERIFY2(error.contains("is damaged: it does not hold a vault's list of entries"),
             qPrintable(error));
}

void TestMerge::a_copy_of_another_key_pair_and_a_damaged_one() {
    QTemporaryDir dir;
    const QString vault = dir.filePath("v.tsp");
    const QString other = dir.filePath("other.tsp");
    write_vault(vault, {"a|Mail|---|p1|True|T1"}, test_keys::default_public());
    write_vault(other, {"b|Bank|---|p2|True|T2"}, test_keys::custom_public());
    VaultSession s;
    s.set_paths(vault, test_keys::default_private(), test_keys::default_public());
    s.read();
    QVERIFY(settle(s));
    const OpenVault opened = s.current();

    std::optional<VaultSession::Outcome> outcome;
    std::shared_ptr<const merge::Plan> plan;
    const auto plan_with = [&](const VaultSession::MergeSource& source) {
        outcome.reset();
        plan.reset();
        s.plan_merge(s.current(), source,
                     [&](const VaultSession::Outcome& o, std::shared_ptr<const merge::Plan> p) {
                         outcome = o;
                         plan = std::move(p);
                     });
        return settle(s) && outcome.has_value();
    };
    // The vault's own key does not open it: said as such, so the window can ask for the key.
    QVERIFY(plan_with({other, {}, std::nullopt}));
    QVERIFY(!outcome->ok && outcome->key_mismatch && !plan);
    // Its key with a wrong passphrase, then the right one.
    QVERIFY(plan_with({other, test_keys::custom_private(), QString("wrong")}));
    QVERIFY(!outcome->ok && outcome->wrong_passphrase);
    QVERIFY(plan_with({other, test_keys::custom_private(), test_keys::custom_passphrase}));
    QVERIFY(outcome->ok && plan);
    QCOMPARE(int(plan->adding.size()), 1);
    bool merged = false;
    s.apply_merge(opened, plan, [&](const VaultSession::Outcome& o) { merged = o.ok; });
    QVERIFY(settle(s) && merged);
    QVERIFY(s.modified());
    // The vault's own key was not touched by the other one.
    s.write(s.current());
    QVERIFY(settle(s));
    QCOMPARE(accounts_in_vault(vault), (QStringList{"a", "b"}));

    // Damaged copies: refused, the open vault and its file as they were.
    s.read();
    QVERIFY(settle(s));
    const QByteArray before = read_file(vault);
    const Json document_before = s.idle_document()->to_json();
    QByteArray damaged = read_file(dir.filePath("v.tsp"));
    damaged[damaged.size() - 5] = char(damaged[damaged.size() - 5] ^ 0x40);
    const QString broken = dir.filePath("broken.tsp");
    write_file(broken, damaged);
    write_file(dir.filePath("short.tsp"), "not a vault");
    for (const QString& bad : {broken, dir.filePath("short.tsp"), dir.filePath("missing.tsp")}) {
        QVERIFY(plan_with({bad, {}, std::nullopt}));
        QVERIFY2(!outcome->ok && !plan, qPrintable(bad));
    }
    QCOMPARE(s.idle_document()->to_json(), document_before);
    QVERIFY(!s.modified());
    QCOMPARE(read_file(vault), before);

    // A plan made on a vault that was closed meanwhile is refused.
    QVERIFY(plan_with({dir.filePath("v.tsp"), {}, std::nullopt}));
    const OpenVault old = s.current();
    s.close_vault();
    std::optional<VaultSession::Outcome> late;
    s.apply_merge(old, plan, [&](const VaultSession::Outcome& o) { late = o; });
    QVERIFY(settle(s) && late && !late->ok && late->closed);
}

void TestMerge::merging_the_vaults_own_changed_file_takes_it_in() {
    QTemporaryDir dir;
    const QString vault = dir.filePath("v.tsp");
    write_vault(vault, {"a|Mail|---|p1|True|T1"}, test_keys::default_public());
    VaultSession s;
    s.set_paths(vault, test_keys::default_private(), test_keys::default_public());
    s.read();
    QVERIFY(settle(s));
    s.add(s.current(), "mine", "pw", "---", "---");
    QVERIFY(settle(s));
    // Another program adds its own entry to the file.
    write_vault(vault, {"a|Mail|---|p1|True|T1", "theirs|Bank|---|p2|True|T2"},
                test_keys::default_public());
    std::shared_ptr<const merge::Plan> plan;
    s.plan_merge(s.current(), {vault, {}, std::nullopt},
                 [&](const VaultSession::Outcome&, std::shared_ptr<const merge::Plan> p) {
                     plan = std::move(p);
                 });
    QVERIFY(settle(s) && plan);
    s.apply_merge(s.current(), plan, {});
    QVERIFY(settle(s));
    // The save needs no "changed by another program" consent: their change is in memory.
    std::optional<VaultSession::Outcome> written;
    s.write(s.current(), [&](const VaultSession::Outcome& o) { written = o; });
    QVERIFY(settle(s) && written && written->ok);
    QCOMPARE(accounts_in_vault(vault), (QStringList{"a", "mine", "theirs"}));

    // A change that came after the merge read the file is still refused unasked.
    s.read();
    QVERIFY(settle(s));
    write_vault(vault, {"x|Mail|---|p1|True|T1"}, test_keys::default_public());
    s.plan_merge(s.current(), {vault, {}, std::nullopt},
                 [&](const VaultSession::Outcome&, std::shared_ptr<const merge::Plan> p) {
                     plan = std::move(p);
                 });
    QVERIFY(settle(s) && plan);
    write_vault(vault, {"y|Mail|---|p1|True|T1"}, test_keys::default_public());
    s.apply_merge(s.current(), plan, {});
    QVERIFY(settle(s));
    written.reset();
    s.write(s.current(), [&](const VaultSession::Outcome& o) { written = o; });
    QVERIFY(settle(s) && written && written->changed_on_disk);
    QCOMPARE(accounts_in_vault(vault), QStringList{"y"});
}

void TestMerge::copies_a_sync_tool_left_data() {
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("found");
    QTest::newRow("the usual names")
        << QStringList{"passwords.sync-conflict-20261216-101010-ABCDEFG.tsp",
                       "passwords (conflicted copy 2026-12-16).tsp",
                       "passwords (Laptop's conflicted copy 2026-12-16).tsp",
                       "passwords-Conflict-2.tsp"}
        << QStringList{"passwords.sync-conflict-20261216-101010-ABCDEFG.tsp",
                       "passwords (conflicted copy 2026-12-16).tsp",
                       "passwords (Laptop's conflicted copy 2026-12-16).tsp",
                       "passwords-Conflict-2.tsp"};
    QTest::newRow("not copies of this vault")
        << QStringList{"other.sync-conflict-1.tsp", "passwords.tsp.lock", "passwords.tsp.bak",
                       "passwords.tsp.recovered.tsp", "conflict passwords.tsp"}
        << QStringList{};
}

void TestMerge::copies_a_sync_tool_left() {
    QFETCH(QStringList, names);
    QFETCH(QStringList, found);
    QTemporaryDir dir;
    const QString vault = dir.filePath("passwords.tsp");
    write_file(vault, "vault");
    for (const QString& name : names)
        write_file(dir.filePath(name), "copy");
    // A folder and a link of such a name are no copies.
    QDir().mkpath(dir.filePath("passwords.sync-conflict-folder.tsp"));
    QFile::link("/etc/hostname", dir.filePath("passwords.sync-conflict-link.tsp"));
    QStringList got;
    for (const QString& path : merge::conflict_copies(vault))
        got << QFileInfo(path).fileName();
    got.sort();
    found.sort();
    QCOMPARE(got, found);
}

QTEST_GUILESS_MAIN(TestMerge)
#include "tst_merge.moc"
