#include "app/MainUI.h"
#include "vault/Secrets.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    secrets::disable_core_dumps();
    QApplication app(argc, argv);
    MainUI window;
    window.show();
    return app.exec();
}
