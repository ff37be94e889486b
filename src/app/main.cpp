#include "app/MainUI.h"
#include "vault/MemoryTuning.h"
#include "vault/Secrets.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    memory_tuning::restart_with_heap_settings(argv);
    secrets::disable_core_dumps();
    QApplication app(argc, argv);
    MainUI window;
    window.show();
    return app.exec();
}
