// What a screen reader meets: every control of every window and dialog, walked through Qt's
// accessibility interface, has a name (and a description where its caption alone does not say
// what it does); password fields are reported as such and their text is never read out; the
// focus order follows the layout; the strength meter says its level in words.
#include "common/EveryWindow.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QTabBar>
#include <QTableWidget>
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
    void tab_reaches_every_control_data() { every_control_is_named_data(); }
    void tab_reaches_every_control();
    void controls_in_tables_are_in_the_tree_data();
    void controls_in_tables_are_in_the_tree();
    void the_strength_meter_says_its_level_data();
    void the_strength_meter_says_its_level();

private:
    // A window or dialog of the program, shown as the user sees it.
    std::unique_ptr<QWidget> make(const QString& kind) { return every->make(kind); }

    std::unique_ptr<EveryWindow> every;
    MainUI* window = nullptr;
};

void TestAccessibility::initTestCase() {
    every = std::make_unique<EveryWindow>("alice-pw", "JBSWY3DPEHPK3PXP");
    QVERIFY(every->opened);
    window = every->window.get();
    window->show();
}

void TestAccessibility::cleanupTestCase() {
    every.reset();
}

void TestAccessibility::every_control_is_named_data() {
    QTest::addColumn<QString>("kind");
    for (const QString& kind : EveryWindow::kinds())
        QTest::newRow(qPrintable(kind)) << kind;
}

void TestAccessibility::every_control_is_named() {
    QFETCH(QString, kind);
    std::unique_ptr<QWidget> made;
    QWidget* root = window;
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
    QList<QWidget*> roots{window};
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

// Pressing Tab from the first control reaches every control, tables and the controls inside
// them included: no table keeps the focus among its cells.
void TestAccessibility::tab_reaches_every_control() {
    QFETCH(QString, kind);
    std::unique_ptr<QWidget> made;
    QWidget* root = window;
    if (kind != "main window") {
        made = make(kind);
        root = made.get();
    }
    QApplication::setActiveWindow(root);
    QVERIFY(QTest::qWaitForWindowActive(root));
    QCOMPARE(QApplication::activeWindow(), root);
    const QList<QWidget*> controls = tab_chain(root);
    QVERIFY(!controls.isEmpty());
    controls.first()->setFocus(Qt::TabFocusReason);
    QList<QWidget*> reached;
    for (int press = 0; press < 3 * controls.size() + 30; ++press) {
        QWidget* focused = QApplication::focusWidget();
        QVERIFY(focused && focused->window() == root);
        if (!reached.contains(focused))
            reached << focused;

        QTest::keyClick(focused, Qt::Key_Tab);
    }
    QStringList missing;
    for (QWidget* w : controls)
        if (!reached.contains(w) && !(w->focusProxy() && reached.contains(w->focusProxy())))
            missing << describe(w) + " " + w->accessibleName();
    QVERIFY2(missing.isEmpty(), qPrintable("Tab never reaches:\n" + missing.join("\n")));
}

void TestAccessibility::controls_in_tables_are_in_the_tree_data() {
    QTest::addColumn<QString>("kind");
    for (const char* kind : {"entry", "entry, editing", "advanced generator"})
        QTest::newRow(kind) << QString::fromLatin1(kind);
}

// A button or field placed in a table's cell is a child of the table for a screen reader, in
// its cell's place; a secret cell says what it is, not its text.
void TestAccessibility::controls_in_tables_are_in_the_tree() {
    QFETCH(QString, kind);
    std::unique_ptr<QWidget> made = make(kind);
    QVERIFY(QTest::qWaitForWindowExposed(made.get()));
    auto* table = made->findChild<QTableWidget*>();
    QVERIFY(table);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(table);
    QVERIFY(a);
    QList<QObject*> children;
    QStringList names;
    for (int i = 0; i < a->childCount(); ++i)
        if (QAccessibleInterface* child = a->child(i)) {
            QCOMPARE(a->indexOfChild(child), i);
            children << child->object();
            names << child->text(QAccessible::Name);
        }
    int placed = 0;
    for (int row = 0; row < table->rowCount(); ++row)
        for (int column = 0; column < table->columnCount(); ++column)
            if (QWidget* w = table->cellWidget(row, column)) {
                ++placed;
                QVERIFY2(children.contains(w), qPrintable(describe(w) + " " + w->accessibleName()));
                QCOMPARE(QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name),
                         w->accessibleName());
            }
    QVERIFY(placed >= 2);
    const QStringList secrets =
        kind == "advanced generator"
            ? static_cast<AdvancedPasswordGenerationDialog*>(made.get())->generated_passwords
            : QStringList{every->record.password, "JBSWY3DP"};
    for (const QString& name : names)
        for (const QString& secret : secrets)
            QVERIFY2(!name.contains(secret), qPrintable(kind + ": a cell names a secret"));
    const QString password_cell = kind == "advanced generator" ? "Password 1, not read aloud"
                                  : kind == "entry"            ? "Password, not read aloud"
                                                               : "Account Password";
    QVERIFY2(names.contains(password_cell), qPrintable(names.join(", ")));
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
