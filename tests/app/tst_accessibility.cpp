// What a screen reader meets: every control of every window and dialog, walked through Qt's
// accessibility interface, has a name (and a description where its caption alone does not say
// what it does); password fields are reported as such and their text is never read out; the
// focus order follows the layout; the strength meter says its level in words.
#include "app/MainUI.h"
#include "common/ScriptedPrompts.h"
#include "common/TestSupport.h"
#include "common/TestWindow.h"
#include "guide/AboutDialog.h"
#include "guide/HelpGuideDialog.h"
#include "keys/PathConfigDialog.h"
#include "keys/RSAKeyGeneration.h"
#include "tools/AdvancedPasswordGenerationDialog.h"
#include "tools/GeneratedPasswordDialog.h"
#include "tools/PasswordGenerator.h"
#include "tools/PasswordHealthDialog.h"
#include "vault/VaultFile.h"
#include "views/ColumnWidthDialog.h"
#include "views/DecryptResultDialog.h"
#include "views/EarlierVersionsDialog.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QTabBar>
#include <QTextEdit>
#include <QtTest>
#include <memory>
#include <vector>

namespace {

// What a screen reader stops at: what takes the keyboard, and the bars, lists and texts that
// show state without it. Parts of a compound control (a spin box's text, a list's scroll bars)
// are reached through the control itself.
bool is_control(const QWidget* w) {
    for (const QObject* p = w->parent(); p; p = p->parent())
        if (qobject_cast<const QAbstractSpinBox*>(p) || qobject_cast<const QComboBox*>(p))
            return false;
    if (qobject_cast<const QScrollBar*>(w) || qobject_cast<const QHeaderView*>(w))
        return false;
    if (qobject_cast<const QProgressBar*>(w) || qobject_cast<const QAbstractItemView*>(w) ||
        qobject_cast<const QTextEdit*>(w))
        return true;
    if (qobject_cast<const QLabel*>(w))
        return false;
    return (w->focusPolicy() & Qt::TabFocus) != 0;
}

// Captions that do not say on their own what the control acts on.
bool caption_needs_words(const QWidget* w) {
    if (qobject_cast<const QProgressBar*>(w) || qobject_cast<const QAbstractItemView*>(w) ||
        qobject_cast<const QTextEdit*>(w))
        return true;
    const auto* button = qobject_cast<const QAbstractButton*>(w);
    if (!button)
        return false;
    const QString caption = button->text().remove('&').trimmed();
    static const QStringList vague = {"",     "...",    "Copy", "Browse",
                                      "Open", "Select", "Show", "Hide"};
    return vague.contains(caption);
}

QString describe(const QWidget* w) {
    return QStringLiteral("%1 \"%2\"")
        .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName());
}

// Every control of `root` that a screen reader would announce without a name, or without a
// description where its caption needs one.
QStringList unnamed_controls(QWidget* root) {
    QStringList missing;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(root) || !is_control(w))
            continue;
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        if (!a) {
            missing << describe(w) + " has no accessible interface";
            continue;
        }
        if (a->text(QAccessible::Name).trimmed().isEmpty())
            missing << describe(w) + " has no name";
        else if (caption_needs_words(w) && a->text(QAccessible::Description).trimmed().isEmpty())
            missing << describe(w) + " (" + a->text(QAccessible::Name) + ") has no description";
    }
    return missing;
}

QRect place(const QWidget* w, QWidget* root) {
    return QRect(w->mapTo(root, QPoint()), w->size());
}

// The controls in the order Tab reaches them, from the one at the top left.
QList<QWidget*> tab_chain(QWidget* root) {
    const auto stop = [root](QWidget* w) {
        return w->isVisibleTo(root) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) &&
               is_control(w) && root->isAncestorOf(w);
    };
    // The first control of the top row (controls of one row may differ by a few pixels in
    // height), then along the focus chain.
    QWidget* start = nullptr;
    const auto before = [root](QWidget* a, QWidget* b) {
        const QRect pa = place(a, root), pb = place(b, root);
        const bool same_row = pa.top() < pb.bottom() - 4 && pb.top() < pa.bottom() - 4;
        return same_row ? pa.left() < pb.left() : pa.top() < pb.top();
    };
    for (QWidget* w : root->findChildren<QWidget*>())
        if (stop(w) && (!start || before(w, start)))
            start = w;
    QList<QWidget*> chain;
    for (QWidget* w = start; w; w = w->nextInFocusChain()) {
        if (!chain.isEmpty() && w == start)
            break;
        if (stop(w))
            chain << w;
    }
    return chain;
}

// Pairs of controls where Tab goes up or back to the left within a row.
QStringList order_breaks(QWidget* root) {
    QStringList breaks;
    const QList<QWidget*> chain = tab_chain(root);
    for (int i = 1; i < chain.size(); ++i) {
        const QRect a = place(chain[i - 1], root);
        const QRect b = place(chain[i], root);
        const bool same_row = b.top() < a.bottom() - 4 && a.top() < b.bottom() - 4;
        // Down the page, along a row, or on to the top of the next column to the right.
        const bool forward =
            same_row ? b.left() >= a.left() : b.top() >= a.top() || b.left() > a.center().x();
        if (!forward)
            breaks << describe(chain[i - 1]) + " -> " + describe(chain[i]) +
                          QStringLiteral(" (%1,%2 %3x%4 -> %5,%6)")
                              .arg(a.left())
                              .arg(a.top())
                              .arg(a.width())
                              .arg(a.height())
                              .arg(b.left())
                              .arg(b.top());
    }
    return breaks;
}

} // namespace

class TestAccessibility : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void every_control_is_named_data();
    void every_control_is_named();
    void password_fields_are_never_read_out();
    void the_strength_meter_says_its_level_data();
    void the_strength_meter_says_its_level();

private:
    // A window or dialog of the program, shown as the user sees it.
    std::unique_ptr<QWidget> make(const QString& kind);

    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<MainUI> window;
    ScriptedPrompts* prompts = nullptr;
    QMap<QString, QString> generated;
    DecryptResult record;
};

void TestAccessibility::initTestCase() {
    home = std::make_unique<QTemporaryDir>();
    qputenv("HOME", home->path().toUtf8());
    window = std::make_unique<MainUI>(test_window_options(prompts));
    RecordingSink sink;
    auto doc = vault_ops::new_document();
    vault_ops::add_password(sink, doc, "alice", "alice-pw", "https://example.org", "http://x");
    const QString vault = home->filePath("v.tsp");
    vault_file::write_password(sink, doc, vault, test_keys::default_public());
    window->vault()->set_paths(vault, test_keys::default_private(), test_keys::default_public());
    window->vault()->read();
    QTRY_VERIFY_WITH_TIMEOUT(window->vault()->is_open() && !window->vault()->busy(), 20000);
    window->show();
    RecordingSink one;
    vault_ops::decrypt_text(one, window->vault()->document(), "1");
    record = one.decrypted;
    generated = quick_password(16, 0);
}

void TestAccessibility::cleanupTestCase() {
    window.reset();
    home.reset();
}

std::unique_ptr<QWidget> TestAccessibility::make(const QString& kind) {
    QWidget* parent = window.get();
    std::unique_ptr<QWidget> made;
    if (kind == "path dialog")
        made = std::make_unique<PathConfigDialog>("/v.tsp", "/k.tskey", "/k.tspem", parent);
    else if (kind == "path dialog, vault open")
        made = std::make_unique<PathConfigDialog>("/v.tsp", "/k.tskey", "/k.tspem", parent, true);
    else if (kind == "key generation")
        made = std::make_unique<RSAKeyGenerationDialog>(parent);
    else if (kind == "generated password")
        made = std::make_unique<GeneratedPasswordDialog>(generated, nullptr, parent);
    else if (kind == "advanced generator")
        made = std::make_unique<AdvancedPasswordGenerationDialog>(nullptr, parent);
    else if (kind == "column widths")
        made = std::make_unique<ColumnWidthDialog>(Json::object(), parent);
    else if (kind == "earlier versions") {
        std::vector<versions::Version> found;
        for (int i = 1; i <= 3; ++i)
            found.push_back({i, "/v.tsp.versions/x.tsp", QDateTime::currentDateTimeUtc(), 4096});
        made = std::make_unique<EarlierVersionsDialog>("/v.tsp", found, 20, parent);
    } else if (kind == "health report")
        made = std::make_unique<PasswordHealthDialog>(PasswordHealthDialog::Choices{}, parent);
    else if (kind == "about")
        made = std::make_unique<AboutDialog>(*prompts, nullptr, parent);
    else if (kind == "entry")
        made = std::make_unique<DecryptResultDialog>(record, EntryId{1}, *window->vault(), *prompts,
                                                     parent);
    else if (kind == "entry, editing") {
        auto d = std::make_unique<DecryptResultDialog>(record, EntryId{1}, *window->vault(),
                                                       *prompts, parent);
        d->toggle_edit_mode();
        made = std::move(d);
    } else if (kind.startsWith("guide page ")) {
        GuideActions actions;
        actions.update_check = [](bool) {};
        auto d =
            std::make_unique<HelpGuideDialog>(actions, "Tessarin", "7.2.3", "https://h", parent);
        for (int page = kind.mid(11).toInt(); d->current_step < page;)
            d->next_step();
        made = std::move(d);
    }
    if (made)
        made->show();
    return made;
}

void TestAccessibility::every_control_is_named_data() {
    QTest::addColumn<QString>("kind");
    for (const char* kind :
         {"main window", "path dialog", "path dialog, vault open", "key generation",
          "generated password", "advanced generator", "column widths", "earlier versions",
          "health report", "about", "entry", "entry, editing", "guide page 0", "guide page 1",
          "guide page 2", "guide page 3", "guide page 4"})
        QTest::newRow(kind) << QString::fromLatin1(kind);
}

void TestAccessibility::every_control_is_named() {
    QFETCH(QString, kind);
    std::unique_ptr<QWidget> made;
    QWidget* root = window.get();
    if (kind != "main window") {
        made = make(kind);
        QVERIFY(made);
        root = made.get();
    }
    QVERIFY(QTest::qWaitForWindowExposed(root));
    const QStringList missing = unnamed_controls(root);
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join("\n")));
    const QStringList breaks = order_breaks(root);
    QVERIFY2(breaks.isEmpty(), qPrintable("Tab goes against the layout:\n" + breaks.join("\n")));
}

void TestAccessibility::password_fields_are_never_read_out() {
    const QString secret = QStringLiteral("typed-secret-9");
    std::vector<std::unique_ptr<QWidget>> dialogs;
    for (const char* kind : {"path dialog", "key generation"})
        dialogs.push_back(make(QString::fromLatin1(kind)));
    QList<QWidget*> roots{window.get()};
    for (const auto& d : dialogs)
        roots << d.get();
    int fields = 0;
    for (QWidget* root : roots)
        for (QLineEdit* edit : root->findChildren<QLineEdit*>()) {
            const QString what =
                edit->objectName() + edit->placeholderText() + edit->accessibleName();
            if (!what.contains("password", Qt::CaseInsensitive) &&
                !what.contains("passphrase", Qt::CaseInsensitive))
                continue;
            if (edit->objectName() == "password_length_input")
                continue;
            ++fields;
            QCOMPARE(edit->echoMode(), QLineEdit::Password);
            edit->setText(secret);
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(edit);
            QVERIFY(a);
            QVERIFY2(a->state().passwordEdit, qPrintable(describe(edit)));
            QVERIFY(!a->text(QAccessible::Name).trimmed().isEmpty());
            for (const QAccessible::Text t :
                 {QAccessible::Name, QAccessible::Value, QAccessible::Description})
                QVERIFY2(!a->text(t).contains(secret), qPrintable(describe(edit)));
            if (QAccessibleTextInterface* text = a->textInterface())
                QVERIFY(!text->text(0, text->characterCount()).contains(secret));
            edit->clear();
        }
    // The window's password, the two of the key dialog and the path dialog's passphrase.
    QVERIFY2(fields >= 4, qPrintable(QString::number(fields)));
}

void TestAccessibility::the_strength_meter_says_its_level_data() {
    QTest::addColumn<QString>("password");
    QTest::newRow("nothing typed") << "";
    QTest::newRow("weak") << "abc";
    QTest::newRow("strong") << "Xk7#pQ2!vL9@wR4$";
}

void TestAccessibility::the_strength_meter_says_its_level() {
    QFETCH(QString, password);
    part<QLineEdit>(*window, "password_input")->setText(password);
    const QString word = part<QLabel>(*window, "strength_status")->text();
    QVERIFY(!word.isEmpty());
    QAccessibleInterface* a =
        QAccessible::queryAccessibleInterface(part<QProgressBar>(*window, "strength_bar"));
    QVERIFY(a->text(QAccessible::Name).contains("strength", Qt::CaseInsensitive));
    QVERIFY2(a->text(QAccessible::Description).contains(word),
             qPrintable(a->text(QAccessible::Description) + " / " + word));
    part<QLineEdit>(*window, "password_input")->clear();
}

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
