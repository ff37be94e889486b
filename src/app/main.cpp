#include "app/MainUI.h"
#include "vault/base/MemoryTuning.h"
#include "vault/base/Secrets.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    memory_tuning::restart_with_heap_settings(argv);
    secrets::disable_core_dumps();
    QApplication app(argc, argv);
    // The window's class is the program's name; Wayland docks match the desktop file's name.
    QGuiApplication::setDesktopFileName(QStringLiteral("app.tessarin.Tessarin"));
    MainUI window;
    window.show();
    return app.exec();
}
