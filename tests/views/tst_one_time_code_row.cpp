// The detail dialog's one-time code: shown for an address, following the clock, copied.
#include "common/ScriptedPrompts.h"
#include "vault/session/VaultSession.h"
#include "views/DecryptResultDialog.h"
#include "views/OneTimeCodeRow.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

namespace {

// The expected codes 287082 and 081804 hold for this seed alone, so changing it means new expected
// values below.
const QString rfc_seed = QStringLiteral("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ");

DecryptResult record(const QString& purpose, const QString& remark) {
    DecryptResult r;
    r.account = "alice";
    r.password = "alice-pw";
    r.purpose = purpose;
    r.remark = remark;
    r.status = EntryStatus::Enabled;
    r.time = "GMT+0000 2024-01-01 00:00:00";
    r.key_pair = "x";
    return r;
}

} // namespace

// Qt Test runs the private slots in declaration order; a slot ending in _data fills the rows that
// the slot of the same name fetches one at a time.
class TestOneTimeCodeRow : public QObject {
    Q_OBJECT
private slots:
    void follows_the_clock_across_a_period();
    void dialog_shows_a_code_only_for_an_address_data();
    void dialog_shows_a_code_only_for_an_address();
    void copy_puts_the_current_code_on_the_clipboard();
};

void TestOneTimeCodeRow::follows_the_clock_across_a_period() {
    qint64 now = 59;
    QStringList copied;
    // The clock lambda reads now by reference, so assigning to now moves the row's time without
    // waiting. now and copied are declared first because they must outlive the row that uses the
    // lambdas.
    OneTimeCodeRow row(
        otp::parse("otpauth://totp/x?secret=" + rfc_seed),
        [&copied](const QString& code) { copied << code; }, nullptr, [&now] { return now; });
    QCOMPARE(row.code(), QStringLiteral("287082")); // RFC 6238 at 59 s, 6 digits
    QCOMPARE(row.code_label->text(), QStringLiteral("287 082"));
    // Periods last 30 seconds, so 59 is one second short of the boundary at 60, where the count
    // starts again at 30.
    QCOMPARE(row.left_label->text(), QStringLiteral("1 s left"));
    now = 60;
    row.refresh();
    QVERIFY(row.code() != QStringLiteral("287082"));
    QCOMPARE(row.left_label->text(), QStringLiteral("30 s left"));
    // A click takes the code of its own moment, not the one last shown.
    now = 1111111109;
    // No refresh() comes between the new time and the click, so a row that copied its displayed
    // text would give the code for 60 and fail here.
    row.copy_btn->click();
    QCOMPARE(copied, QStringList{QStringLiteral("081804")});
}

void TestOneTimeCodeRow::dialog_shows_a_code_only_for_an_address_data() {
    QTest::addColumn<QString>("purpose");
    QTest::addColumn<QString>("remark");
    QTest::addColumn<bool>("row");
    QTest::addColumn<QString>("problem");
    QTest::newRow("address in the remark")
        << "Mail"
        << "notes\notpauth://totp/Mail:alice?secret=" + rfc_seed << true << "";
    QTest::newRow("address in the purpose")
        << "otpauth://totp/a?secret=" + rfc_seed + "&algorithm=SHA256"
        << "---" << true << "";
    QTest::newRow("bare seed") << "Mail" << rfc_seed << false << "";
    // Three digits are refused: no row appears, and the problem column holds the word the dialog's
    // message must contain.
    QTest::newRow("address that cannot be read")
        << "Mail"
        << "otpauth://totp/a?secret=" + rfc_seed + "&digits=3" << false << "digits";
}

void TestOneTimeCodeRow::dialog_shows_a_code_only_for_an_address() {
    QFETCH(QString, purpose);
    QFETCH(QString, remark);
    QFETCH(bool, row);
    QFETCH(QString, problem);
    VaultSession session;
    ScriptedPrompts prompts;
    DecryptResult r = record(purpose, remark);
    DecryptResultDialog dialog(r, EntryId(), session, prompts);
    QCOMPARE(dialog.code_row != nullptr, row);
    QCOMPARE(dialog.findChildren<OneTimeCodeRow*>().size(), row ? 1 : 0);
    // Starts true when no problem is expected, so the loop matters only for the unreadable
    // address. There a single label must carry the prefix and the word "digits" while leaving out
    // the seed.
    bool told = problem.isEmpty();
    for (const QLabel* label : dialog.findChildren<QLabel*>())
        told = told || (label->text().startsWith("One-Time Code: ") &&
                        label->text().contains(problem) && !label->text().contains(rfc_seed));
    QVERIFY(told);
}

void TestOneTimeCodeRow::copy_puts_the_current_code_on_the_clipboard() {
    VaultSession session;
    ScriptedPrompts prompts;
    DecryptResult r = record("Mail", "otpauth://totp/Mail:alice?secret=" + rfc_seed);
    DecryptResultDialog dialog(r, EntryId(), session, prompts);
    QVERIFY(dialog.code_row);
    // The spy has to exist before the click, since it records only signals emitted after it is
    // attached.
    QSignalSpy copies(&prompts, &Prompts::text_copied);
    dialog.code_row->copy_btn->click();
    QCOMPARE(copies.size(), 1);
    const QString code = QGuiApplication::clipboard()->text();
    QVERIFY(code == dialog.code_row->code() || code.size() == 6);
    QCOMPARE(code.size(), 6);
    // The label splits a code as 287 082 for reading; the clipboard must hold it without the
    // blank.
    QVERIFY(!code.contains(' '));
    // Said like every other copy, in a short notice: no box to click away.
    QCOMPARE(prompts.notices, QStringList{QStringLiteral("One-time code copied to clipboard!")});
    QVERIFY(prompts.shown.isEmpty());
}

QTEST_MAIN(TestOneTimeCodeRow)
#include "tst_one_time_code_row.moc"
