#include "vault/Identity.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(identity::title_text());
    window.resize(1300, 920);
    window.setCentralWidget(new QLabel(identity::title_text(), &window));
    window.show();
    return app.exec();
}
