/*
 * Makes a button that asks for a file, reads it on a worker and passes its text to a callback. The
 * text travels in a string shared by the worker and the completion step, which wipes it at its
 * end. The button is disabled during the read, so a second press cannot start another one.
 */
#include "views/KeyFileLoad.h"

#include "prompts/Prompts.h"
#include "vault/base/Secrets.h"
#include "vault/base/TaskError.h"
#include "vault/session/OffThread.h"
#include "vault/storage/OutsideFile.h"

#include <QDir>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <memory>

namespace key_file_load {

namespace {

void load(QPushButton* button, const std::function<void(const QString&)>& put) {
    Prompts& prompts = Prompts::of(button);
    const QString path = prompts.open_file(button->window(), QStringLiteral("Load Key File"),
                                           QDir::homePath() + QStringLiteral("/.ssh"),
                                           QStringLiteral("All Files (*)"));
    if (path.isEmpty())
        return;
    button->setEnabled(false);
    // Both lambdas share ownership, so the string outlives this function: the worker fills it,
    // then the completion reads it.
    auto text = std::make_shared<QString>();
    off_thread::run(
        button, [path, text] { *text = outside_file::read_password_text(path); },
        [button = QPointer<QPushButton>(button), &prompts, put,
         text](const off_thread::Ended& ended) {
            // Stands before the first return, so the text is wiped on each way out, also when the
            // button is gone or the read failed.
            const secrets::WipeOnExit<QString> wipe_text(*text);
            if (!button)
                return;
            button->setEnabled(true);
            if (!ended.ok) {
                prompts.message(button->window(), Prompts::Icon::Warning,
                                QStringLiteral("Load Key File"),
                                QStringLiteral("The key file was not loaded: %1").arg(ended.error));
                return;
            }
            put(*text);
        });
}

} // namespace

QPushButton* button(QWidget* parent, const std::function<void(const QString& text)>& put) {
    auto* b = new QPushButton(QStringLiteral("Load Key File..."), parent);
    b->setObjectName(QStringLiteral("load_key_file_btn"));
    // Keeps Enter in a dialog's field from pressing this button.
    b->setAutoDefault(false);
    b->setToolTip(QStringLiteral("Take the password from a file: an SSH private key, say"));
    QObject::connect(b, &QPushButton::clicked, b, [b, put] { load(b, put); });
    return b;
}

void fit_for_key_files(QLineEdit& field) {
    // The field counts UTF-16 units, and UTF-8 text never has more of those than bytes ("é" is two
    // bytes, one unit), so the file limit is enough.
    field.setMaxLength(int(outside_file::max_password_file));
}

} // namespace key_file_load
