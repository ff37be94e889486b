// The ids of the entries of an open vault: what the list's rows carry, what operations take,
// and how they find their entry after other entries were added or deleted. Real files, real
// keys.
#include "common/TestSupport.h"
#include "vault/file/VaultFile.h"
#include "vault/session/VaultSession.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

bool settle(VaultSession& s) {
    return QTest::qWaitFor([&s] { return !s.busy(); }, 60000);
}

} // namespace

class TestEntryIds : public QObject {
    Q_OBJECT
private slots:
    void init();
    void an_entry_named_before_a_deletion_is_found_where_it_moved();
    void list_rows_carry_the_ids_the_operations_take();

private:
    std::unique_ptr<QTemporaryDir> dir;
    QString vault;
    void make_vault(const QStringList& accounts);
    void open_session(VaultSession& s);
};

void TestEntryIds::init() {
    dir = std::make_unique<QTemporaryDir>();
    vault = dir->filePath("v.tsp");
}

void TestEntryIds::make_vault(const QStringList& accounts) {
    RecordingSink sink;
    vault_file::create_new_password_file(sink, vault, test_keys::default_public());
    for (const QString& a : accounts)
        vault_ops::add_password(sink, sink.document, a, "pw-" + a, "---", "---");
    vault_file::write_password(sink, sink.document, vault, test_keys::default_public());
}

void TestEntryIds::open_session(VaultSession& s) {
    s.set_paths(vault, test_keys::default_private(), test_keys::default_public());
    s.read();
    QVERIFY(settle(s));
    QVERIFY(s.is_open());
}

// An entry keeps its id when an earlier one is deleted: an operation queued behind the deletion
// reaches the entry it named (not the one that moved into its number), and one on the deleted
// entry fails and says so.
void TestEntryIds::an_entry_named_before_a_deletion_is_found_where_it_moved() {
    make_vault({"alice", "bob", "carol"});
    VaultSession s;
    open_session(s);
    const EntryId alice = s.id_at(1), bob = s.id_at(2);
    s.set_enabled(s.current(), alice, false);
    QVERIFY(settle(s));
    QSignalSpy decrypted(&s, &VaultSession::decrypted);
    QSignalSpy errors(&s, &VaultSession::task_error);
    QSignalSpy removed(&s, &VaultSession::entry_removed);
    std::optional<VaultSession::Outcome> opened, gone;
    const OpenVault listed = s.current();
    s.remove(listed, alice);
    s.decrypt(listed, bob, [&](const VaultSession::Outcome& o) { opened = o; });
    s.decrypt(listed, alice, [&](const VaultSession::Outcome& o) { gone = o; });
    QVERIFY(settle(s));
    QCOMPARE(removed.count(), 1);
    QCOMPARE(removed.first().first().toInt(), 1); // the list's row of the deleted entry
    QVERIFY(opened && opened->ok);
    QCOMPARE(decrypted.count(), 1);
    QCOMPARE(decrypted.first().first().value<DecryptResult>().account, "bob");
    QCOMPARE(decrypted.first().at(1).value<EntryId>(), bob);
    QVERIFY(gone && !gone->ok && !gone->closed);
    QVERIFY2(gone->error.contains("was deleted"), qPrintable(gone->error));
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.first().first().toString(), gone->error);
    // The numbers moved for the list: bob is number 1 now, with the id he had.
    QCOMPARE(s.id_at(1), bob);
    QCOMPARE(s.number_of(bob), 1);
    QCOMPARE(s.number_of(alice), 0);
}

// The list's rows carry the ids of their entries; an added entry comes with a new id, and a
// vault read again gives ids that find nothing of the vault before it.
void TestEntryIds::list_rows_carry_the_ids_the_operations_take() {
    make_vault({"alice", "bob"});
    VaultSession s;
    PasswordList shown;
    connect(&s, &VaultSession::list_ready, this, [&shown](const PasswordList& l) { shown = l; });
    QSignalSpy added(&s, &VaultSession::entry_added);
    open_session(s);
    QCOMPARE(shown.size(), 2);
    for (const PasswordListItem& item : std::as_const(shown)) {
        QVERIFY(item.id.names_entry());
        QCOMPARE(item.id, s.id_at(item.number));
    }
    QVERIFY(shown.at(0).id != shown.at(1).id);
    s.add(s.current(), "carol", "pw-carol", "---", "---");
    QVERIFY(settle(s));
    QCOMPARE(added.count(), 1);
    const auto carol = added.first().first().value<PasswordListItem>();
    QCOMPARE(carol.number, 3);
    QCOMPARE(carol.id, s.id_at(3));
    QVERIFY(carol.id != shown.at(0).id && carol.id != shown.at(1).id);
    s.load_list(s.current());
    QVERIFY(settle(s));
    QCOMPARE(shown.size(), 3);
    QCOMPARE(shown.at(2).id, carol.id);

    // The same file read again: other ids, and the old ones name nothing.
    const EntryId old_bob = s.id_at(2);
    s.close_vault();
    open_session(s);
    QVERIFY(s.id_at(2) != old_bob);
    QCOMPARE(s.number_of(old_bob), 0);
    std::optional<VaultSession::Outcome> outcome;
    s.decrypt(s.current(), old_bob, [&](const VaultSession::Outcome& o) { outcome = o; });
    QVERIFY(settle(s));
    QVERIFY(outcome && !outcome->ok);
}

QTEST_MAIN(TestEntryIds)
#include "tst_entry_ids.moc"
