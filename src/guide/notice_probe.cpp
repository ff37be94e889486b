// Links the shared libraries the programs link, using one thing from each so the linker keeps
// them all: the notices are made from what this loads, since a program cannot be examined
// before the notices are built into it. It is never run.
#include <QApplication>
#include <QDBusConnection>
#include <QNetworkAccessManager>
#include <botan/version.h>
#include <string>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const QNetworkAccessManager network;
    const bool bus = QDBusConnection::sessionBus().isConnected();
    const std::string botan = Botan::version_string();
    return botan.empty() || !bus ? 1 : 0;
}
