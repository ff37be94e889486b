// The program's windows and dialogs, one after another, for a screen reader's walk over the
// AT-SPI bus (atspi_walk.py). Each is shown over the main window with a vault read; then its
// title and the names of the controls placed in its tables' cells are written to standard
// output, followed by "READY"; the next window follows when a line arrives on standard input.
// The secrets of the vault's first entry come from the walk (TESSARIN_WALK_PASSWORD and
// TESSARIN_WALK_SEED), which looks for them in everything a screen reader is told.
#include "common/EveryWindow.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTextStream>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    EveryWindow every(qEnvironmentVariable("TESSARIN_WALK_PASSWORD"),
                      qEnvironmentVariable("TESSARIN_WALK_SEED"));
    if (!every.opened) {
        std::cerr << "the vault could not be read\n";
        return 2;
    }
    every.window->show();
    QTextStream out(stdout);
    QSocketNotifier input(0, QSocketNotifier::Read);
    QEventLoop waiting;
    std::string line;
    QObject::connect(&input, &QSocketNotifier::activated, &waiting, [&] {
        if (!std::getline(std::cin, line))
            line = "QUIT";
        waiting.quit();
    });
    for (const QString& kind : EveryWindow::kinds()) {
        std::unique_ptr<QWidget> made = every.make(kind);
        QWidget* root = made ? made.get() : every.window.get();
        if (!QTest::qWaitForWindowExposed(root))
            return 3;
        out << "WINDOW " << kind << "\nTITLE " << root->windowTitle() << "\n";
        for (QAbstractItemView* view : root->findChildren<QAbstractItemView*>()) {
            const QAbstractItemModel* model = view->model();
            for (int row = 0; model && row < model->rowCount(); ++row)
                for (int column = 0; column < model->columnCount(); ++column)
                    if (QWidget* w = view->indexWidget(model->index(row, column)))
                        if (w->isVisibleTo(root))
                            out << "EXPECT "
                                << QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name)
                                << "\n";
        }
        out << "READY" << Qt::endl;
        waiting.exec();
        if (line == "QUIT")
            break;
    }
    return 0;
}
