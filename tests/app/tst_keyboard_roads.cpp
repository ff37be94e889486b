// The two roads a user walks most, by keyboard in the real window, every step counted (a key, a
// typed field and a Tab count one): from nothing to a first password stored under a key with a
// passphrase, and from a restart to that password on the clipboard. And what is typed ahead
// while the key opens lands only in the passphrase question.
#include "app/MainUI.h"
#include "common/ScriptedPrompts.h"
#include "common/TestSupport.h"
#include "common/TestWindow.h"
#include "common/WindowHome.h"
#include "guide/HelpGuideDialog.h"
#include "keys/RSAKeyGeneration.h"
#include "vault/file/VaultFile.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTextEdit>
#include <QtTest>
#include <memory>

class TestKeyboardRoads : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void first_password_then_restart_to_the_clipboard();
    void typing_ahead_lands_in_the_passphrase_question();

private:
    // One step: a key pressed where the keyboard is, or a field typed there.
    void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier);
    void type(const QString& text);
    static void activate(QWidget& w);

    std::unique_ptr<WindowHome> home;
    std::unique_ptr<MainUI> window;
    ScriptedPrompts* prompts = nullptr;
    int steps = 0;
};

void TestKeyboardRoads::init() {
    home = std::make_unique<WindowHome>();
    steps = 0;
}

void TestKeyboardRoads::cleanup() {
    window.reset();
    home.reset();
}

void TestKeyboardRoads::key(int k, Qt::KeyboardModifiers mods) {
    QVERIFY(QApplication::focusWidget());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(k), mods);
    ++steps;
}

void TestKeyboardRoads::type(const QString& text) {
    QVERIFY(QApplication::focusWidget());
    QTest::keyClicks(QApplication::focusWidget(), text);
    ++steps;
}

void TestKeyboardRoads::activate(QWidget& w) {
    w.show();
    QApplication::setActiveWindow(&w);
    QVERIFY(QTest::qWaitForWindowActive(&w));
}

void TestKeyboardRoads::first_password_then_restart_to_the_clipboard() {
    const QString passphrase = QStringLiteral("first road passphrase");
    const QString vault = home->file_path("mine.tsp");
    window = std::make_unique<MainUI>(test_window_options(prompts));
    activate(*window);
    QString made_private;
    // The key dialog, opened from the guide.
    // What went wrong inside the dialogs (which answer with a result code, not a test failure).
    QStringList missed;
    auto focus_on = [&missed](QWidget* expected, const char* what) {
        if (!QTest::qWaitFor([expected] { return QApplication::focusWidget() == expected; }))
            missed << QString::fromLatin1(what);
    };
    prompts->dialog_handlers << [&](QDialog& d) -> int {
        auto& guide = static_cast<HelpGuideDialog&>(d);
        guide.show();
        QApplication::setActiveWindow(&guide);
        focus_on(guide.next_btn, "Next");
        key(Qt::Key_Return); // 1: Next
        auto* generate = qobject_cast<QPushButton*>(QApplication::focusWidget());
        if (!generate || generate->text() != QStringLiteral("Generate RSA Keys Now"))
            missed << "Generate RSA Keys Now";
        prompts->file_answers << vault;
        key(Qt::Key_Return); // 2: Generate RSA Keys Now (the key dialog runs below)
        // The guide went on to the new vault by itself: its file dialog came at once.
        if (prompts->file_requests.size() != 1)
            missed << "the file dialog";
        ++steps; // 7: Enter in the file dialog, on the name it proposed
        if (!QTest::qWaitFor([&guide] { return guide.current_step == 4; }, 60000))
            missed << "the last page";
        // The desktop gives the keyboard back to the guide once the key dialog has closed.
        QApplication::setActiveWindow(&guide);
        focus_on(guide.finish_btn, "Finish");
        key(Qt::Key_Return); // 8: Finish
        return guide.result();
    };
    prompts->dialog_handlers << [&](QDialog& d) -> int {
        auto& keys = static_cast<RSAKeyGenerationDialog&>(d);
        // Not a step: a short key keeps the test quick (the proposed length is one key away).
        keys.key_length_combo->setCurrentIndex(0);
        made_private = keys.private_key_path->text();
        keys.show();
        QApplication::setActiveWindow(&keys);
        focus_on(keys.passphrase_input, "Key Passphrase");
        type(passphrase);    // 3
        key(Qt::Key_Tab);    // 4
        type(passphrase);    // 5: Confirm Passphrase
        key(Qt::Key_Return); // 6: generates
        if (!QTest::qWaitFor([&keys] { return !keys.is_generating(); }, 60000))
            missed << "the generation";
        return keys.result();
    };
    QTRY_VERIFY_WITH_TIMEOUT(prompts->dialog_handlers.isEmpty(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(prompts->dialogs_run.size() == 2 && !window->vault()->busy(), 60000);
    QVERIFY2(missed.isEmpty(), qPrintable(missed.join(", ")));
    QTRY_VERIFY_WITH_TIMEOUT(window->vault()->is_open() && !window->vault()->busy(), 60000);
    // Nothing was asked twice, and no box had to be clicked away.
    QVERIFY(!prompts->titles().contains("Success"));
    QVERIFY2(prompts->shown.isEmpty(), qPrintable(prompts->titles().join(", ")));
    QCOMPARE(prompts->dialogs_run, (QStringList{"HelpGuideDialog", "RSAKeyGenerationDialog"}));
    activate(*window);
    QTRY_COMPARE(QApplication::focusWidget(), part<QLineEdit>(*window, "account_input"));
    type("mail");                             // 9
    key(Qt::Key_Tab);                         // 10
    type("first secret");                     // 11
    key(Qt::Key_Return, Qt::ControlModifier); // 12: Add and Write
    QTRY_VERIFY_WITH_TIMEOUT(!window->vault()->busy() &&
                                 accounts_in_vault(vault, made_private, passphrase) ==
                                     QStringList{"mail"},
                             60000);
    QVERIFY2(steps <= 12, qPrintable(QString::number(steps)));
    window.reset();

    // Restart: the window asks for the passphrase itself; Enter reads; Ctrl+C copies.
    steps = 0;
    QGuiApplication::clipboard()->clear();
    window = std::make_unique<MainUI>(test_window_options(prompts));
    activate(*window);
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(),
                              part<QLineEdit>(*window, "unlock_passphrase_input"), 20000);
    type(passphrase);    // 1
    key(Qt::Key_Return); // 2
    QTRY_VERIFY_WITH_TIMEOUT(window->vault()->is_open() && !window->vault()->busy(), 60000);
    QTRY_COMPARE(QApplication::focusWidget(), part<QTableView>(*window, "password_table"));
    key(Qt::Key_C, Qt::ControlModifier); // 3
    QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::clipboard()->text(), QStringLiteral("first secret"),
                              20000);
    QCOMPARE(steps, 3);
    QVERIFY(prompts->shown.isEmpty());
    QVERIFY(prompts->dialogs_run.isEmpty());
    QGuiApplication::clipboard()->clear();
}

void TestKeyboardRoads::typing_ahead_lands_in_the_passphrase_question() {
    const QString vault = home->file_path("v.tsp");
    {
        RecordingSink sink;
        vault_file::create_new_password_file(sink, vault, test_keys::custom_public());
    }
    home->configure(vault, test_keys::custom_private(), test_keys::custom_public());
    home->guide_done();
    window = std::make_unique<MainUI>(test_window_options(prompts));
    activate(*window);
    // The key is not known to need a passphrase: Read runs at once, trying it without one,
    // while the question already holds the keyboard.
    part<QLineEdit>(*window, "account_input")->setFocus();
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(),
                              part<QLineEdit>(*window, "unlock_passphrase_input"), 20000);
    type(test_keys::custom_passphrase);
    key(Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(window->vault()->is_open() && !window->vault()->busy(), 20000);
    for (QLineEdit* field : window->findChildren<QLineEdit*>())
        QVERIFY2(!field->text().contains(test_keys::custom_passphrase),
                 qPrintable(field->objectName()));
    QVERIFY2(part<QWidget>(*window, "unlock_row")->isHidden(),
             qPrintable(part<QTextEdit>(*window, "log_text")->toPlainText()));
    QVERIFY(prompts->shown.isEmpty());
    // The next start remembers that the key has a passphrase of its own: it asks at once, with
    // no try (and no key check) without it.
    window.reset();
    window = std::make_unique<MainUI>(test_window_options(prompts));
    QTRY_VERIFY_WITH_TIMEOUT(!part<QWidget>(*window, "unlock_row")->isHidden(), 20000);
    QVERIFY(!window->vault()->busy());
    QVERIFY(part<QTextEdit>(*window, "info_text")
                ->toPlainText()
                .contains("(Length: shown once the key is opened)"));
}

QTEST_MAIN(TestKeyboardRoads)
#include "tst_keyboard_roads.moc"
