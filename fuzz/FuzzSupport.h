#pragma once

#include "vault/model/VaultDocument.h"

#include <QByteArray>
#include <QCoreApplication>
#include <cstddef>
#include <cstdint>

inline QByteArray bytes(const uint8_t* data, size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), int(size));
}

// Qt wants an application object for some of its services.
inline void ensure_app() {
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app =
        QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
}

// Takes whatever a task produces and keeps nothing.
struct NullSink : TaskSink {
    void result(const QString&) override {}
    void memory_data(const VaultDocument&) override {}
    void file_status(bool) override {}
    void password_list(const PasswordList&) override {}
    void decrypt_result(const DecryptResult&) override {}
};
