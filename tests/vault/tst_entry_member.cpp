// The session's change of one entry's extra member (an object other readers pass over): queued
// like every change, refused once the entry numbers moved, kept by the write, and with a new
// password sealed under the entry's key pair. Real files, real keys.
#include "common/TestSupport.h"
#include "vault/file/VaultFile.h"
#include "vault/model/EntryCodec.h"
#include "vault/session/VaultSession.h"

#include <QtTest>

namespace {

bool settle(VaultSession& s) {
    return QTest::qWaitFor([&s] { return !s.busy(); }, 60000);
}

const QString member = QStringLiteral("secret_service");

} // namespace

class TestEntryMember : public QObject {
    Q_OBJECT
private slots:
    void a_member_is_set_written_and_removed();
    void a_new_password_is_sealed_with_the_member();
    void an_entry_named_before_a_deletion_is_found_where_it_moved();

private:
    QTemporaryDir dir;
    QString vault;
    void make_vault();
    void open(VaultSession& s);
    VaultSession::Outcome set(VaultSession& s, const OpenVault& at, const EntryId& id,
                              std::optional<Json> value, std::optional<QString> password = {});
    Json entry(VaultSession& s, int number);
};

void TestEntryMember::make_vault() {
    vault = dir.filePath(QStringLiteral("v.tsp"));
    RecordingSink sink;
    vault_file::create_new_password_file(sink, vault, test_keys::default_public());
    for (const char* account : {"alice", "bob", "carol"})
        vault_ops::add_password(sink, sink.document, account, QStringLiteral("pw"), "---", "---");
    vault_file::write_password(sink, sink.document, vault, test_keys::default_public());
}

void TestEntryMember::open(VaultSession& s) {
    s.set_paths(vault, test_keys::default_private(), test_keys::default_public());
    s.read();
    QVERIFY(settle(s));
    QVERIFY(s.current().is_open());
}

VaultSession::Outcome TestEntryMember::set(VaultSession& s, const OpenVault& at, const EntryId& id,
                                           std::optional<Json> value,
                                           std::optional<QString> password) {
    VaultSession::Outcome outcome{false, QStringLiteral("never ended")};
    s.set_entry_member(at, id, member, std::move(value), std::move(password),
                       [&outcome](const VaultSession::Outcome& o) { outcome = o; });
    settle(s);
    return outcome;
}

Json TestEntryMember::entry(VaultSession& s, int number) {
    return entry_codec::entries(*s.idle_document())->at(size_t(number - 1)).to_json();
}

void TestEntryMember::a_member_is_set_written_and_removed() {
    make_vault();
    VaultSession s;
    open(s);
    const Json mark{{"id", "a1"}, {"label", "Mail"}, {"attributes", {{"service", "mail"}}}};
    QSignalSpy changed(&s, &VaultSession::entry_changed);
    QVERIFY(set(s, s.current(), s.id_at(2), mark).ok);
    QCOMPARE(changed.size(), 1);
    QVERIFY(s.modified());
    // A background write leaves the vault read; the file holds the member.
    s.write(s.current(), {}, VaultSession::OnChange::Refuse, true);
    QVERIFY(settle(s));
    QVERIFY(s.is_open() && !s.modified());
    VaultSession again;
    open(again);
    QCOMPARE(entry(again, 2)[member.toStdString()], mark);
    QVERIFY(!entry(again, 1).contains(member.toStdString()));
    // No value: the member goes, the entry's own members stay.
    const Json before = entry(again, 2);
    QVERIFY(set(again, again.current(), again.id_at(2), std::nullopt).ok);
    Json expected = before;
    expected.erase(member.toStdString());
    QCOMPARE(entry(again, 2), expected);
    // A number beyond the list changes nothing.
    QVERIFY(!set(again, again.current(), again.id_at(4), mark).ok);
}

void TestEntryMember::a_new_password_is_sealed_with_the_member() {
    make_vault();
    VaultSession s;
    open(s);
    const QString stored = entry_codec::decode(StoredEntry::from_json(entry(s, 3))).sealed_password;
    QVERIFY(set(s, s.current(), s.id_at(3), Json{{"id", "c3"}}, QStringLiteral("new secret")).ok);
    QVERIFY(entry_codec::decode(StoredEntry::from_json(entry(s, 3))).sealed_password != stored);
    QSignalSpy decrypted(&s, &VaultSession::decrypted);
    s.decrypt(s.current(), s.id_at(3));
    QVERIFY(settle(s));
    QCOMPARE(decrypted.size(), 1);
    QVERIFY(decrypted[0][0].value<DecryptResult>().password == "new secret");
    QCOMPARE(decrypted[0][0].value<DecryptResult>().account, QStringLiteral("carol"));
}

void TestEntryMember::an_entry_named_before_a_deletion_is_found_where_it_moved() {
    make_vault();
    VaultSession s;
    open(s);
    const OpenVault before = s.current();
    const EntryId alice = s.id_at(1);
    const EntryId bob = s.id_at(2);
    s.set_enabled(s.current(), alice, false);
    s.remove(s.current(), alice);
    QVERIFY(settle(s));
    // Bob, named before the deletion, is number 1 now: the change reaches him, not carol.
    const Json carol = entry(s, 2);
    QVERIFY(set(s, before, bob, Json{{"id", "b2"}}).ok);
    QCOMPARE(entry(s, 1)[member.toStdString()], (Json{{"id", "b2"}}));
    QCOMPARE(entry(s, 2), carol);
    // The deleted entry: an error, nothing changed.
    const VaultSession::Outcome gone = set(s, before, alice, Json{{"id", "a1"}});
    QVERIFY(!gone.ok);
    QVERIFY2(gone.error.contains("was deleted"), qPrintable(gone.error));
    QCOMPARE(entry(s, 2), carol);
    // A locked vault: the change ends as closed.
    s.lock([](const VaultSession::LockResult&) {});
    QVERIFY(settle(s));
    QVERIFY(set(s, before, bob, Json{{"id", "b2"}}).closed);
}

QTEST_GUILESS_MAIN(TestEntryMember)
#include "tst_entry_member.moc"
