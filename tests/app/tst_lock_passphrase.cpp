// The passphrase of the private key asked in the window when a locked vault is read again, and
// that question meeting a lock, a Close, a write or a new file while it waits.
#include "LockFixture.h"
#include "app/VaultFlows.h"
#include "common/PassphraseScript.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>

// Runs a window through reads that need a passphrase and checks what becomes of the question, its
// field, the vault and the file. One table-driven test queues its answers in a PassphraseScript
// and lets the reads run to their end. Another leaves the question open, interrupts it, and then
// answers through the field with the Return key. QtTest calls init and cleanup around each data
// row, so each row starts from what set_up leaves. Window work goes on in the event loop, so steps
// poll for an idle vault before they look at results.
class TestLockPassphrase : public QObject, private LockFixture {
    Q_OBJECT
private slots:
    void init() { set_up(); }
    void cleanup() { tear_down(); }
    void read_asks_for_the_key_passphrase_data();
    void read_asks_for_the_key_passphrase();
    void the_typed_password_is_masked();
    void a_waiting_passphrase_question_meets_a_lock_a_close_and_a_write_data();
    void a_waiting_passphrase_question_meets_a_lock_a_close_and_a_write();
};

void TestLockPassphrase::read_asks_for_the_key_passphrase_data() {
    QTest::addColumn<bool>("after_lock");
    QTest::addColumn<QStringList>("typed"); // a null text: the prompt cancelled
    // One question for each typed text: a wrong text brings the question back, while a right text
    // or a cancel ends the read.
    QTest::addColumn<int>("asked");
    QTest::addColumn<bool>("read");
    const QString right = test_keys::custom_passphrase;
    const QString wrong = QString("not the passphrase");
    // Left null on purpose: isNull() tells a cancel from a typed text, which an empty but non-null
    // string would count as.
    const QString cancel;
    using Typed = QStringList;
    QTest::newRow("after a restart, right") << false << Typed{right} << 1 << true;
    QTest::newRow("after a restart, wrong then right") << false << Typed{wrong, right} << 2 << true;
    QTest::newRow("after a restart, cancelled") << false << Typed{cancel} << 1 << false;
    QTest::newRow("after a lock, wrong then right") << true << Typed{wrong, right} << 2 << true;
    // The wrong text brings a second question and the null text cancels that one, so two are asked
    // and the vault stays closed.
    QTest::newRow("after a lock, wrong then cancelled")
        << true << Typed{wrong, cancel} << 2 << false;
}

void TestLockPassphrase::read_asks_for_the_key_passphrase() {
    QFETCH(bool, after_lock);
    QFETCH(QStringList, typed);
    QFETCH(int, asked);
    QFETCH(bool, read);
    if (after_lock) {
        MainUI& w = open_changed_vault();
        lock(w);
        // The lock has to be finished first, or the Read click below would meet a vault that is
        // still busy.
        QTRY_VERIFY_WITH_TIMEOUT(!w.vault()->busy() && !w.vault()->lock_pending(), 20000);
    } else {
        // At a start the window reads by itself, and asks.
        window = std::make_unique<MainUI>(test_window_options(prompts));
    }
    MainUI& w = *window;
    // The answers are queued before the test polls the event loop again, so a question that comes
    // up during the polling finds its answer ready.
    PassphraseScript script(w);
    for (const QString& text : typed)
        script.answers << (text.isNull() ? std::nullopt : std::optional<QString>(text));
    if (after_lock)
        part<QPushButton>(w, "decrypt_file_btn")->click();
    // The count alone is not enough: it is reached as soon as the last question appears. An empty
    // answer list and an idle vault show that the last answer was used and its work has ended. On
    // a timeout the questions asked so far are printed.
    QTRY_VERIFY2_WITH_TIMEOUT(script.asked.size() == asked && script.answers.isEmpty() &&
                                  !w.vault()->busy() && !w.vault()->lock_pending(),
                              qPrintable(script.asked.join(" / ")), 20000);
    QTRY_VERIFY(!w.vault()->busy() && !part<VaultFlows>(w, "flows")->reading());
    // Compared again after the flow has ended, so one question too many, coming after the first
    // wait, still fails the row.
    QCOMPARE(script.asked.size(), asked);
    // A repeated question has to say why it is back, otherwise it looks like the first one.
    if (asked > 1)
        QVERIFY(script.asked.last().contains("did not open the private key"));
    // A wrong passphrase is reported in the question itself; the modal for a failed read must not
    // appear on top of it.
    QVERIFY2(!prompts->titles().contains("Password Decryption Failed"),
             qPrintable(prompts->titles().join(", ")));
    QCOMPARE(w.vault()->is_open(), read);
    // The question is gone, and so is what was typed into it.
    QTRY_VERIFY(part<QWidget>(w, "unlock_row")->isHidden());
    QVERIFY(part<QLineEdit>(w, "unlock_passphrase_input")->text().isEmpty());
    if (read)
        return;
    // Nothing wrong is kept: the next Read asks again.
    QVERIFY(!w.vault()->passphrase());
    QCOMPARE(part<QLabel>(w, "status_label")->text(), QStringLiteral("Password file not read"));
    // The same script goes on, so its list of questions keeps growing: a row that ended with 2
    // questions must stand at 3 after this read.
    script.answers = {test_keys::custom_passphrase};
    part<QPushButton>(w, "decrypt_file_btn")->click();
    QTRY_VERIFY_WITH_TIMEOUT(w.vault()->is_open() && !w.vault()->busy(), 20000);
    QCOMPARE(script.asked.size(), asked + 1);
}

// Shows the password in clear before the lock, so that the lock has both a text to clear and an
// echo mode to put back.
void TestLockPassphrase::the_typed_password_is_masked() {
    MainUI& w = open_changed_vault();
    auto* field = part<QLineEdit>(w, "password_input");
    auto* show = part<QPushButton>(w, "show_password_btn");
    QCOMPARE(field->echoMode(), QLineEdit::Password);
    field->setText("typed secret");
    show->click();
    QCOMPARE(field->echoMode(), QLineEdit::Normal);
    // The button names what the next click does, so it reads Hide while the text is visible.
    QCOMPARE(show->text(), QStringLiteral("Hide"));
    lock(w);
    QTRY_VERIFY_WITH_TIMEOUT(!w.vault()->busy() && !w.vault()->lock_pending(), 20000);
    // Gone with the vault, and masked again for the next one.
    QVERIFY(field->text().isEmpty());
    QCOMPARE(field->echoMode(), QLineEdit::Password);
    QCOMPARE(show->text(), QStringLiteral("Show"));
}

// The passphrase question waits in the window while the rest of it stays usable. A lock that
// comes meanwhile takes the question away (an answer reads nothing by itself); a Close changes
// nothing; a write of the file by another program is what the answer then reads.
void TestLockPassphrase::a_waiting_passphrase_question_meets_a_lock_a_close_and_a_write_data() {
    // The text selects a branch in the test. A value that matches none of the named branches runs
    // the last one, the write by another program, so a further row needs a branch of its own.
    QTest::addColumn<QString>("interruption");
    QTest::newRow("a lock") << "lock";
    QTest::newRow("a Close") << "close";
    QTest::newRow("a write of the file") << "write";
    QTest::newRow("a new file opened") << "new file";
}

void TestLockPassphrase::a_waiting_passphrase_question_meets_a_lock_a_close_and_a_write() {
    QFETCH(QString, interruption);
    MainUI& w = open_changed_vault();
    lock(w);
    QTRY_VERIFY_WITH_TIMEOUT(!w.vault()->busy() && !w.vault()->lock_pending(), 20000);
    // The accounts on disk after the lock, kept as the baseline that the interruptions are
    // compared with.
    const QStringList locked_file = accounts_in(vault);
    QCOMPARE(locked_file, QStringList({"alice", "bob"}));
    auto* flows = part<VaultFlows>(w, "flows");
    auto* field = part<QLineEdit>(w, "unlock_passphrase_input");
    // The spy is connected before the click, so the first question is counted even if it is
    // signalled during the click.
    QSignalSpy asked(flows, &VaultFlows::passphrase_wanted);
    part<QPushButton>(w, "decrypt_file_btn")->click();
    QTRY_COMPARE(asked.size(), 1);
    QVERIFY(flows->waiting_for_passphrase());
    // No Return follows, so the question stays open with a text in its field that the interruption
    // may have to clear.
    field->setText("typed before the interruption");

    if (interruption == "lock") {
        // The vault is already closed here, so what this second lock has to end is the waiting
        // question.
        lock(w);
        QTRY_VERIFY_WITH_TIMEOUT(!w.vault()->busy() && !w.vault()->lock_pending(), 20000);
        QVERIFY(!flows->waiting_for_passphrase());
        QTRY_VERIFY(part<QWidget>(w, "unlock_row")->isHidden());
        QVERIFY(field->text().isEmpty());
        QVERIFY2(log_of(w).contains("Reading cancelled: the vault was locked meanwhile"),
                 qPrintable(log_of(w).right(600)));
        QVERIFY(!w.vault()->is_open());
        QCOMPARE(accounts_in(vault), locked_file);
        // Read asks anew.
        part<QPushButton>(w, "decrypt_file_btn")->click();
        // The spy counts from the start of the test: 1 was the question the lock took away, 2 is a
        // new one.
        QTRY_COMPARE(asked.size(), 2);
    } else if (interruption == "close") {
        part<QPushButton>(w, "clear_data_btn")->click();
        QVERIFY(flows->waiting_for_passphrase());
    } else if (interruption == "new file") {
        // The answer must not read the locked vault over the new file's empty document.
        const QString other = home->file_path("other.tsp");
        bool created = false;
        w.vault()->create(other, [&](const VaultSession::Outcome& o) { created = o.ok; });
        QTRY_VERIFY_WITH_TIMEOUT(created && !w.vault()->busy(), 20000);
        // This is the right passphrase for the locked vault, so a refusal can only come from the
        // file opened meanwhile, not from a wrong answer.
        field->setText(test_keys::custom_passphrase);
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_VERIFY(log_of(w).contains("Reading cancelled: a password file was opened meanwhile"));
        QVERIFY(!w.vault()->busy());
        QCOMPARE(part<QTableView>(w, "password_table")->model()->rowCount(), 0);
        QCOMPARE(accounts_in(other), QStringList());
        QCOMPARE(accounts_in(vault), locked_file);
        // The shared ending below expects the locked vault to be read, which must not happen in
        // this case.
        return;
    } else {
        another_program_adds("carol", "carol secret");
    }
    // Replaces whatever the interruption left in the field, so the answer is the passphrase alone.
    field->setText(test_keys::custom_passphrase);
    QTest::keyClick(field, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(w.vault()->is_open() && !w.vault()->busy(), 20000);
    // Only the write changes the file while the question waits, so carol is expected in that row
    // alone, both on disk and in the table.
    const QStringList expected = interruption == "write" ? QStringList({"alice", "bob", "carol"})
                                                         : QStringList({"alice", "bob"});
    QCOMPARE(accounts_in(vault), expected);
    QTRY_COMPARE(part<QTableView>(w, "password_table")->model()->rowCount(), expected.size());
    QVERIFY(field->text().isEmpty());
    QVERIFY2(!prompts->titles().contains("Password Decryption Failed"),
             qPrintable(prompts->titles().join(", ")));
}

QTEST_MAIN(TestLockPassphrase)
#include "tst_lock_passphrase.moc"
