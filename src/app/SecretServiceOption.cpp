/*
 * Connects the keyring provider to the window: menu entries switch it on and off, and settings
 * keep the choice and the allowed programs. Requests pass from the provider to the backend, which
 * is given this object as its reader; read_vault queues a callback and check_read_ended answers it
 * once the window's read is over. The provider lives from the constructor until end(), and the
 * methods that use it return early or give an empty answer after that.
 */
#include "app/SecretServiceOption.h"

#include "app/ConsentQuestion.h"
#include "app/SecretServiceDialog.h"
#include "app/Settings.h"
#include "app/VaultFlows.h"
#include "prompts/Prompts.h"
#include "secrets/SecretProvider.h"

#include <QAction>
#include <QDBusConnection>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>

SecretServiceOption::SecretServiceOption(Needs needs, QObject* parent)
    : QObject(parent), needs_(std::move(needs)) {
    setObjectName(QStringLiteral("secret_service"));
    consent_ = new ConsentQuestion(needs_.window);
    backend_ = std::make_unique<keyring::VaultBackend>(*needs_.session,
                                                       static_cast<keyring::VaultReader&>(*this));
    provider_ = std::make_unique<keyring::SecretProvider>(*backend_, *consent_, needs_.clock);
    connect(provider_.get(), &keyring::SecretProvider::log, this,
            [this](const QString& line) { needs_.log(line); });
    connect(backend_.get(), &keyring::VaultBackend::log, this,
            [this](const QString& line) { needs_.log(line); });
    // The session goes first when the window closes: the provider with it.
    connect(needs_.session, &QObject::destroyed, this, &SecretServiceOption::end);
    // Loaded before allowed_programs_changed is connected, so filling in the saved list cannot
    // write it back.
    provider_->set_allowed_programs(settings::secret_service_allowed());
    connect(provider_.get(), &keyring::SecretProvider::allowed_programs_changed, this,
            [this](const QStringList& executables) {
                keep(QStringLiteral("Failed to save the programs allowed to ask for passwords"),
                     [executables] { settings::save_secret_service_allowed(executables); });
            });
    // A read the provider waits for ends with the window's read (or its cancellation).
    const auto check_soon = [this] {
        // Waits for the event loop, so the flows are looked at after the call that sent the signal
        // has returned, not in the middle of its change.
        QTimer::singleShot(0, this, &SecretServiceOption::check_read_ended);
    };
    connect(needs_.flows, &VaultFlows::state_changed, this, check_soon);
    connect(needs_.flows, &VaultFlows::vault_read, this, check_soon);
    connect(needs_.flows, &VaultFlows::status, this, check_soon);

    // The menu is found by its exact text, mnemonic included. If that text changes elsewhere, a
    // second Tools menu appears here.
    QMenu* tools = nullptr;
    for (QAction* menu : needs_.window->menuBar()->actions())
        if (menu->menu() && menu->text() == QLatin1String("&Tools"))
            tools = menu->menu();
    if (!tools)
        tools = needs_.window->menuBar()->addMenu(QStringLiteral("&Tools"));
    tools->addSeparator();
    offer_action_ = tools->addAction(QStringLiteral("Offer Passwords to Other Programs"));
    offer_action_->setObjectName(QStringLiteral("secret_service_action"));
    offer_action_->setCheckable(true);
    QAction* settings_action = tools->addAction(QStringLiteral("Passwords for Other Programs..."));
    settings_action->setObjectName(QStringLiteral("secret_service_settings_action"));
    connect(settings_action, &QAction::triggered, this, &SecretServiceOption::edit_settings);
    const bool on = settings::secret_service();
    // Set before toggled is connected, so restoring the state saves nothing. That is why the
    // provider is started by a direct call below.
    offer_action_->setChecked(on);
    connect(offer_action_, &QAction::toggled, this, [this](bool checked) {
        set_offered(checked);
        keep(QStringLiteral("Failed to save the setting for other programs"),
             [checked] { settings::save_secret_service(checked); });
    });
    if (on)
        set_offered(true);
}

SecretServiceOption::~SecretServiceOption() {
    end();
}

// Reached from the session's destruction and from the destructor; the second call finds no
// provider and returns. The provider was built on a reference to the backend, so it is destroyed
// first.
void SecretServiceOption::end() {
    if (!provider_)
        return;
    // Nothing it says while it stops reaches a window that is going.
    disconnect(provider_.get(), nullptr, this, nullptr);
    provider_->stop();
    provider_.reset();
    backend_.reset();
}

// Does nothing when the provider is already in the wanted state. A failed start is only logged:
// the action stays checked and the choice is still saved, so the next start of the window tries
// again.
void SecretServiceOption::set_offered(bool on) {
    if (!provider_)
        return;
    if (!on) {
        if (provider_->serving()) {
            provider_->stop();
            needs_.log(QStringLiteral("Passwords are no longer offered to other programs"));
        }
        return;
    }
    if (provider_->serving())
        return;
    if (provider_->start(QDBusConnection::sessionBus()) ==
        keyring::SecretProvider::Started::Serving)
        needs_.log(QStringLiteral("Passwords of marked entries are offered to other programs "
                                  "on the session bus"));
    else
        needs_.log(provider_->status_text());
}

bool SecretServiceOption::serving() const {
    return provider_ && provider_->serving();
}

QString SecretServiceOption::status_text() const {
    if (!provider_)
        return {};
    if (provider_->serving())
        return QStringLiteral("Offered now on the session bus.");
    const QString why = provider_->status_text();
    return why.isEmpty() ? QStringLiteral("Not offered.") : why;
}

void SecretServiceOption::edit_settings() {
    if (!provider_)
        return;
    SecretServiceDialog dialog(offer_action_->isChecked(), status_text(),
                               provider_->allowed_programs(), needs_.window);
    dialog.setObjectName(QStringLiteral("secret_service_dialog"));
    if (Prompts::of(needs_.window).run_dialog(dialog) != QDialog::Accepted)
        return;
    const QStringList allowed = dialog.allowed();
    // An unchanged list is neither set nor saved again.
    if (allowed != provider_->allowed_programs()) {
        provider_->set_allowed_programs(allowed);
        keep(QStringLiteral("Failed to save the programs allowed to ask for passwords"),
             [allowed] { settings::save_secret_service_allowed(allowed); });
    }
    // toggled is sent only when the value changes, and its handler then starts or stops the
    // provider and saves the setting.
    offer_action_->setChecked(dialog.offered());
}

// The window comes to the front first, because the passphrase question is asked inside it. An open
// vault is answered at once, within this call; otherwise the callback waits in the queue.
void SecretServiceOption::read_vault(std::function<void(bool read)> done) {
    QMainWindow* window = needs_.window;
    if (window->isMinimized())
        window->showNormal();
    window->show();
    window->raise();
    window->activateWindow();
    if (needs_.session->current().is_open()) {
        done(true);
        return;
    }
    waiting_reads_.push_back(std::move(done));
    // A read that is running or waiting for its passphrase serves this caller too, so a second one
    // is not started.
    if (!needs_.flows->reading() && !needs_.flows->waiting_for_passphrase())
        needs_.flows->read(VaultFlows::WhenBusy::Queue);
    // Checks once without a signal, so a read that ended at once or never began still gets its
    // answer.
    QTimer::singleShot(0, this, &SecretServiceOption::check_read_ended);
}

void SecretServiceOption::check_read_ended() {
    if (waiting_reads_.empty() || needs_.flows->reading() || needs_.flows->waiting_for_passphrase())
        return;
    // The result is whether the vault is open now, so a cancelled or failed read answers false.
    const bool read = needs_.session->current().is_open();
    // The queue is emptied before the callbacks run. One that calls read_vault again adds to the
    // new queue, not to the list being walked, and each callback is called once.
    for (const auto& done : std::exchange(waiting_reads_, {}))
        done(read);
}

// Goes through the window's own lock action, so a lock asked for by a program takes the same path
// as one from the menu.
void SecretServiceOption::lock_vault() {
    needs_.lock_action->trigger();
}

// A setting that cannot be saved is logged and the exception stops here; the change already made
// stays in force for this run.
void SecretServiceOption::keep(const QString& failure, const std::function<void()>& save) {
    try {
        save();
    } catch (const std::exception& e) {
        needs_.log(QStringLiteral("%1: %2").arg(failure, QString::fromStdString(e.what())));
    }
}
