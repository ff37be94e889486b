#pragma once

// Answers the window's own passphrase question (the field below "Read") the way a user does:
// each answer is typed into the field and entered; nothing (std::nullopt) presses Escape, and
// so does every question once the answers have run out. Records why each question came.
#include "app/MainUI.h"
#include "app/VaultFlows.h"
#include "common/WindowParts.h"

#include <QLineEdit>
#include <QTimer>
#include <QtTest>
#include <optional>

class PassphraseScript : public QObject {
public:
    explicit PassphraseScript(MainUI& window) : QObject(&window), window_(window) {
        auto* flows = part<VaultFlows>(window, "flows");
        connect(flows, &VaultFlows::passphrase_wanted, this, [this](const QString& why) {
            asked << why;
            // Answered after the window has shown the question, as typing would be.
            QTimer::singleShot(0, this, [this] { answer(); });
        });
    }
    QList<std::optional<QString>> answers;
    QStringList asked;

private:
    void answer() {
        auto* field = part<QLineEdit>(window_, "unlock_passphrase_input");
        const auto next = answers.isEmpty() ? std::nullopt : answers.takeFirst();
        if (!next) {
            QTest::keyClick(field, Qt::Key_Escape);
            return;
        }
        field->setText(*next);
        QTest::keyClick(field, Qt::Key_Return);
    }
    MainUI& window_;
};
