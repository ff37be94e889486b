// The main window on the screen it gets (run under a virtual X screen of a given size): it
// starts within the free area, its minimum never exceeds it, and every control stays within
// reach; where the screen has room, the usual sizes hold.
#include "app/MainUI.h"
#include "common/ScriptedPrompts.h"
#include "common/TestWindow.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QMenuBar>
#include <QScreen>
#include <QScrollArea>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

class TestScreenFit : public QObject {
    Q_OBJECT
private slots:
    void window_fits_the_screen();
};

void TestScreenFit::window_fits_the_screen() {
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    MainUI w(test_window_options());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCoreApplication::sendPostedEvents(); // the layout's posted requests and resizes
    const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
    qInfo("screen %dx%d, window %dx%d, minimum %dx%d", room.width(), room.height(), w.width(),
          w.height(), w.minimumWidth(), w.minimumHeight());
    if (room.width() >= 1316 && room.height() >= 968) {
        QCOMPARE(w.size(), QSize(1300, 920));
        QCOMPARE(w.minimumSize(), QSize(1100, 880));
    }
    QVERIFY(w.minimumWidth() <= room.width() && w.minimumHeight() <= room.height());
    QVERIFY2(room.contains(w.frameGeometry()), "the window reaches beyond the screen");
    const QRect menu(w.menuBar()->mapToGlobal(QPoint(0, 0)), w.menuBar()->size());
    QVERIFY(room.contains(menu));

    auto* scroll = w.findChild<QScrollArea*>(QStringLiteral("left_panel_scroll"));
    QVERIFY(scroll);
    QList<QWidget*> controls;
    for (QWidget* c : w.findChildren<QWidget*>())
        if (c->isVisibleTo(&w) &&
            (qobject_cast<QAbstractButton*>(c) || qobject_cast<QLineEdit*>(c) ||
             qobject_cast<QComboBox*>(c) || qobject_cast<QSpinBox*>(c) ||
             qobject_cast<QTableView*>(c) || qobject_cast<QTextEdit*>(c)) &&
            !qobject_cast<QLineEdit*>(c->parentWidget()) &&
            !qobject_cast<QSpinBox*>(c->parentWidget()) &&
            !qobject_cast<QComboBox*>(c->parentWidget()) &&
            !qobject_cast<QTableView*>(c->parentWidget())) // the table's own corner button
            controls << c;
    QVERIFY(controls.size() > 20);
    // A picture to look at, when asked for.
    const QString pictures = qEnvironmentVariable("TESSARIN_PICTURES");
    if (!pictures.isEmpty())
        w.grab().save(QStringLiteral("%1/main_window_%2x%3.png")
                          .arg(pictures)
                          .arg(room.width())
                          .arg(room.height()));
    for (QWidget* c : controls) {
        if (scroll->widget()->isAncestorOf(c)) {
            scroll->ensureWidgetVisible(c, 0, 0);
            QCoreApplication::processEvents();
        }
        const QRect global(c->mapToGlobal(QPoint(0, 0)), c->size());
        QVERIFY2(!c->visibleRegion().isEmpty() && room.intersects(global),
                 qPrintable(c->metaObject()->className() + QStringLiteral(" ") + c->objectName() +
                            QStringLiteral(" out of reach")));
    }
}

QTEST_MAIN(TestScreenFit)
#include "tst_screen_fit.moc"
