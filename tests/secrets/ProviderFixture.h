#pragma once

#include "FakeBackend.h"
#include "common/ManualClock.h"
#include "secrets/SecretProvider.h"

#include <QDBusConnection>
#include <QProcess>
#include <QTest>
#include <QUuid>
#include <memory>

// One provider on the test's private session bus over the fake vault, with the consent answered
// from a script and the time limit on a clock the test moves. Every line it logs is kept, so
// that each test can show that no secret reached the log.
struct ProviderFixture {
    struct Run {
        bool finished = false;
        int code = -1;
        QByteArray out;
        QByteArray err;
    };

    ManualClock clock;
    FakeBackend backend;
    ScriptedConsent consent;
    QStringList log;
    std::unique_ptr<keyring::SecretProvider> provider;

    ~ProviderFixture() { provider.reset(); }

    void start() {
        provider = std::make_unique<keyring::SecretProvider>(backend, consent, &clock);
        QObject::connect(provider.get(), &keyring::SecretProvider::log,
                         [this](const QString& line) { log.append(line); });
    }

    // A fresh secret for each test, so no earlier traffic can hold its bytes.
    static QByteArray fresh_secret() {
        return "pw-" + QUuid::createUuid().toByteArray(QUuid::Id128).left(20);
    }

    // Starts a client program; the test waits on it with finish().
    static std::unique_ptr<QProcess> launch(const QString& program, const QStringList& arguments,
                                            const QByteArray& input = {}) {
        auto process = std::make_unique<QProcess>();
        process->start(program, arguments);
        process->waitForStarted();
        if (!input.isNull())
            process->write(input);
        process->closeWriteChannel();
        return process;
    }
    // Waits (running the event loop, which serves the client) until the client ends.
    static Run finish(QProcess& process, int timeout_ms = 30000) {
        Run run;
        run.finished =
            QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, timeout_ms);
        if (!run.finished) {
            process.kill();
            process.waitForFinished();
        }
        run.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.out = process.readAllStandardOutput();
        run.err = process.readAllStandardError();
        return run;
    }
    static Run secret_tool(const QStringList& arguments, const QByteArray& input = {}) {
        auto process = launch(QStringLiteral("secret-tool"), arguments, input);
        return finish(*process);
    }

    bool log_holds(const QByteArray& secret) const {
        for (const QString& line : log)
            if (line.toUtf8().contains(secret))
                return true;
        return false;
    }
};
