#pragma once

// What the window tests start from: a home folder of their own with the program's settings
// folder, and a vault read in the window.
#include "app/MainUI.h"
#include "common/TestSupport.h"
#include "common/WindowParts.h"

#include <QDir>
#include <QPushButton>
#include <QtTest>

class WindowHome {
public:
    WindowHome() {
        qputenv("HOME", dir.path().toUtf8());
        QDir().mkpath(settings_folder());
    }
    QString file_path(const QString& name) const { return dir.filePath(name); }
    QString settings_folder() const { return dir.path() + "/.config/tessarin"; }
    // config.json naming the three paths.
    void configure(const QString& vault, const QString& private_key,
                   const QString& public_key) const {
        Json config = Json::object();
        config["path_keys2"] = vault.toStdString();
        config["path_pris"] = private_key.toStdString();
        config["path_pubs"] = public_key.toStdString();
        write_file(settings_folder() + "/config.json", QByteArray::fromStdString(config.dump(4)));
    }
    // The first-run guide is done: the tests are about the window's own flows.
    void guide_done() const {
        write_file(settings_folder() + "/guide_config.json",
                   R"({"versions": {"7.2.3": {"completed": true, "skipped": false}}})");
    }

private:
    QTemporaryDir dir;
};

// Lets the start-up key check end, then reads the vault in the window ("Read").
inline bool read_in_window(MainUI& w) {
    if (!QTest::qWaitFor([&] { return !w.vault()->busy(); }, 20000))
        return false;
    part<QPushButton>(w, "decrypt_file_btn")->click();
    return QTest::qWaitFor([&] { return w.vault()->is_open() && !w.vault()->busy(); }, 20000);
}
