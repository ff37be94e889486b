// The update check, the installer's download and its hand-over to the system.
#include "guide/UpdateController.h"

#include "prompts/Config.h"
#include "prompts/Prompts.h"
#include "vault/base/Identity.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProgressBar>
#include <QProgressDialog>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

// `parent` is both the QObject owner and the window the message boxes open over. `prompts` is kept
// as a reference, so it must outlive the controller. `update_host` starts from the configuration
// and is read again at each request, so a changed value applies from the next check on.
UpdateController::UpdateController(Prompts& prompts, Window window, QWidget* parent)
    : QObject(parent), update_host(config::HOST), parent_(parent), prompts_(prompts),
      window_(std::move(window)) {}

// Calls `done` once with either a failure or the interpreted answer. A refused address answers
// before this method returns; otherwise `done` runs later from the event loop, so callers must not
// count on either order.
void UpdateController::request_version(
    const std::function<void(const VersionCheckOutcome&)>& done) {
    const QUrl url = updates::version_check_url(update_host);
    if (!updates::is_allowed_address(url)) {
        VersionCheckOutcome refused;
        refused.failure = VersionCheckOutcome::Network;
        refused.error = QStringLiteral("the update service address is not HTTPS");
        done(refused);
        return;
    }
    // Made on the first request and reused after that. As a child of the controller it is freed
    // together with it.
    if (!network_)
        network_ = new QNetworkAccessManager(this);
    QNetworkReply* reply = network_->get(updates::make_request(url, update_timeout_ms));
    connect(reply, &QNetworkReply::finished, this, [reply, done] {
        // Scheduled first so that both ways out of the handler release the reply. The deletion
        // waits for the event loop, so the reply can still be read below.
        reply->deleteLater();
        // An HTTP error status and an expired transfer timeout also show up as a reply error, so
        // both count as Network failures and the body is not interpreted.
        if (reply->error() != QNetworkReply::NoError) {
            VersionCheckOutcome failed;
            failed.failure = VersionCheckOutcome::Network;
            failed.error = reply->errorString();
            done(failed);
            return;
        }
        done(updates::interpret(reply->readAll()));
    });
}

void UpdateController::auto_check() {
    // Failures are dropped here without a message, unlike in run_check(), because nobody asked for
    // this check.
    request_version([this](const VersionCheckOutcome& outcome) {
        if (outcome.failure != VersionCheckOutcome::None || !outcome.info.update_available())
            return;
        emit update_available(outcome.info.latest_version);
    });
}

// Only shows the waiting dialog and schedules run_check(). It returns at once, and the result is
// presented later by the callback there.
void UpdateController::check() {
    auto* dialog = new QDialog(parent_);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("Checking for Updates"));
    dialog->setModal(true);
    dialog->resize(300, 100);
    dialog->setWindowFlags(dialog->windowFlags() & ~Qt::WindowContextHelpButtonHint);
    auto* layout = new QVBoxLayout(dialog);
    layout->setSpacing(15);
    layout->setContentsMargins(20, 20, 20, 20);
    auto* text =
        new QLabel(QStringLiteral("Checking for update information, please wait..."), dialog);
    text->setAlignment(Qt::AlignCenter);
    layout->addWidget(text);
    auto* busy = new QProgressBar(dialog);
    // A range of 0 to 0 turns the bar into a moving busy indicator, as there is no percentage to
    // show for a single small request.
    busy->setRange(0, 0);
    busy->setFixedHeight(20);
    layout->addWidget(busy);
    // The dialog deletes itself when closed, and the QPointer then becomes null. Closing it early
    // does not stop the check: the answer's message still appears.
    update_dialog = dialog;
    dialog->show();
    // The short delay returns to the event loop so the dialog can be painted first. Without it, a
    // refused address would be answered inside this very call.
    QTimer::singleShot(100, this, &UpdateController::run_check);
}

// Handles the answer in a fixed order: failures, then the release-page handover, then a
// discontinued version, then "no update", and last the ordinary offer. Each case returns, so later
// ones can rely on the earlier ones being ruled out.
void UpdateController::run_check() {
    request_version([this](const VersionCheckOutcome& outcome) {
        if (update_dialog)
            update_dialog->close();
        // This also covers an answer that is not valid JSON, since interpret() reports that as
        // Network. Valid JSON of the wrong shape is Other and shows its own error text.
        if (outcome.failure == VersionCheckOutcome::Network) {
            Prompts::warning(parent_, QStringLiteral("Update Check Failed"),
                             QStringLiteral("Network request failed!\n\nPlease check your network "
                                            "connection and try again."));
            return;
        }
        if (outcome.failure == VersionCheckOutcome::Other) {
            Prompts::warning(parent_, QStringLiteral("Update Check Failed"),
                             QStringLiteral("An error occurred while checking for updates: %1")
                                 .arg(outcome.error));
            return;
        }
        const VersionInfo& info = outcome.info;
        const QString& name = identity::name;
        const QString& version = identity::version;
        // Tested before `disable_version`, so with this handover a discontinued version is only
        // reported and the user is never made to choose between updating and exiting.
        if (handover == Handover::ReleasePage) {
            offer_release_page(info);
            return;
        }
        // Comes before the update_available() test, so a discontinued version is reported as such
        // even if the answer names no newer one.
        if (info.disable_version) {
            const int choice = prompts_.choose(
                parent_, Prompts::Icon::Critical, QStringLiteral("Version Discontinued"),
                QStringLiteral("Current version: %1 v%2 is no longer supported!\nLatest version: "
                               "%1 v%3\n\nYou must update to "
                               "the latest version to continue using this program.\nPlease choose "
                               "to update now or exit "
                               "the program.")
                    .arg(name, version, info.latest_version),
                {{QStringLiteral("Update Now"), QMessageBox::AcceptRole},
                 {QStringLiteral("Exit Program"), QMessageBox::RejectRole}},
                0, 1);
            // The result is the position in the button list: 0 is "Update Now". Everything else
            // takes the exit branch, which clears the settings.
            if (choice == 0)
                download_and_install(info.release_link, info.release_sha256);
            else
                window_.clear_settings_and_exit();
            return;
        }
        if (!info.update_available()) {
            Prompts::information(parent_, QStringLiteral("Check for Updates"),
                                 QStringLiteral("Current version: %1 v%2\n\nYou are using the "
                                                "latest version, no update needed.")
                                     .arg(name, version));
            return;
        }
        const int choice = prompts_.choose(
            parent_, Prompts::Icon::Question, QStringLiteral("New Version Available"),
            QStringLiteral("Current version: %1 v%2\nLatest version: %1 v%3\n\nA new version is "
                           "available for update! Would "
                           "you like to update?\nNote: The update will download and run the "
                           "installer. It is recommended "
                           "to save all work before updating.")
                .arg(name, version, info.latest_version),
            {{QStringLiteral("Update Now"), QMessageBox::AcceptRole},
             {QStringLiteral("View Details"), QMessageBox::ActionRole},
             {QStringLiteral("Remind Me Later"), QMessageBox::RejectRole}},
            0, 2);
        // "View Details" only opens the release page and ends the check; the user has to start a
        // new check to install.
        if (choice == 1) {
            prompts_.open_url(config::RELEASE_URL);
            return;
        }
        // The lambda below copies `info`, because the outcome it refers to need not exist any more
        // when `settle_unsaved` gets round to calling it.
        if (choice != 0)
            return;
        // Unsaved data is written first; a failed write starts no download.
        window_.settle_unsaved(
            [this, info] { download_and_install(info.release_link, info.release_sha256); });
    });
}

// The counterpart of run_check()'s questions for systems where the installer is not used. It does
// its own "no update" test because run_check() branches here before reaching that one.
void UpdateController::offer_release_page(const VersionInfo& info) {
    const QString& name = identity::name;
    const QString& version = identity::version;
    if (!info.disable_version && !info.update_available()) {
        Prompts::information(parent_, QStringLiteral("Check for Updates"),
                             QStringLiteral("Current version: %1 v%2\n\nYou are using the "
                                            "latest version, no update needed.")
                                 .arg(name, version));
        return;
    }
    // The program goes on either way: nothing is downloaded, and no setting is cleared.
    const QString title = info.disable_version ? QStringLiteral("Version Discontinued")
                                               : QStringLiteral("New Version Available");
    const QString first =
        info.disable_version
            ? QStringLiteral("Current version: %1 v%2 is no longer supported!").arg(name, version)
            : QStringLiteral("Current version: %1 v%2").arg(name, version);
    // The three values are filled in by a single arg() call, so a percent sign inside one of them
    // is not taken for another placeholder. %1 is the whole first sentence, %2 the program name
    // (used twice) and %3 the latest version.
    const int choice = prompts_.choose(
        parent_, info.disable_version ? Prompts::Icon::Critical : Prompts::Icon::Question, title,
        QStringLiteral("%1\nLatest version: %2 v%3\n\nA new version is available. \"Update "
                       "Now\" opens its release page in your web browser, where you can get the "
                       "package for your system. Nothing is downloaded or installed by %2 "
                       "itself, and your settings stay as they are.")
            .arg(first, name, info.latest_version),
        {{QStringLiteral("Update Now"), QMessageBox::AcceptRole},
         {QStringLiteral("Remind Me Later"), QMessageBox::RejectRole}},
        0, 1);
    if (choice == 0)
        open_release_page();
}

void UpdateController::open_release_page() {
    // A false result means the browser was not opened. The message then shows the address so that
    // the user can enter it by hand.
    if (prompts_.open_url(config::RELEASE_URL))
        return;
    Prompts::critical(parent_, QStringLiteral("Error"),
                      QStringLiteral("Unable to open help page: the default browser could not "
                                     "open %1")
                          .arg(config::RELEASE_URL));
}

// Sets up the progress dialog and the worker thread, then returns while the download runs. The
// outcome arrives through finished_signal or error_signal. `sha256` is used twice: by the thread
// while downloading, and again here just before the installer is opened.
void UpdateController::download_and_install(const QString& url, const QString& sha256) {
    if (handover == Handover::ReleasePage) {
        // An installer for another system would be handed to whatever opens its name here.
        open_release_page();
        return;
    }
    auto* progress = new QProgressDialog(QStringLiteral("Downloading update..."),
                                         QStringLiteral("Cancel"), 0, 100, parent_);
    progress->setWindowTitle(QStringLiteral("Download Update"));
    progress->setWindowModality(Qt::WindowModal);
    // By default the dialog would reset and hide itself at 100 percent. The digest check and the
    // final commit still follow the last byte, so it stays until one of the handlers below closes
    // it.
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    // Shows the dialog straight away instead of waiting to see whether the work takes long.
    progress->setMinimumDuration(0);
    progress->setAttribute(Qt::WA_DeleteOnClose);
    // Closing a QProgressDialog emits canceled() too, so the handlers below also pass through here
    // when they close it. By then run() is past its last look at the cancel flag, and the finished
    // download is not affected.
    connect(progress, &QProgressDialog::canceled, this, [this, progress] {
        cancel_download();
        progress->close();
    });
    download_progress_dialog = progress;

    // The controller owns the thread, so destroying the controller during a download runs the
    // thread's destructor, which cancels and waits. Otherwise the thread object deletes itself
    // after run() has ended.
    auto* thread = new DownloadThread(url, sha256, update_timeout_ms, this);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // The signal is emitted on the worker thread but handled on the controller's, because the
    // controller is the connection's context. That keeps all widget access off the worker.
    connect(thread, &DownloadThread::progress_signal, this, [this](int percent) {
        if (download_progress_dialog)
            download_progress_dialog->setValue(percent);
    });
    connect(thread, &DownloadThread::finished_signal, this, [this, sha256](const QString& path) {
        if (download_progress_dialog)
            download_progress_dialog->close();
        const auto answer = Prompts::question(
            parent_, QStringLiteral("Download Complete"),
            QStringLiteral(
                "New version download complete. Install update now?\n\nNote:\n1. Installing "
                "update will log out current configuration!"),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
        if (answer != QMessageBox::Yes)
            return;
        // The file waited for the answer: what is handed to the system must still be what was
        // checked, so it is hashed once more right before.
        if (!updates::installer_matches(path, sha256)) {
            // The file goes first because rmdir() removes only an empty folder.
            QFile::remove(path);
            QDir().rmdir(QFileInfo(path).path());
            Prompts::critical(parent_, QStringLiteral("Installation Failed"),
                              QStringLiteral("The downloaded installer changed after it was "
                                             "checked (SHA256 mismatch); it was not opened: %1")
                                  .arg(path));
            return;
        }
        // The path is turned into a file URL, the form open_url() is given here for a local file.
        // On failure the program keeps running and the message names the path.
        if (!prompts_.open_url(QUrl::fromLocalFile(path).toString())) {
            Prompts::critical(
                parent_, QStringLiteral("Installation Failed"),
                QStringLiteral("Unable to start installer: the system could not open %1")
                    .arg(path));
            return;
        }
        // Reached only after the system has accepted the installer, so a declined question, a
        // changed file or a failed start leaves the program open.
        window_.leave_for_installer();
    });
    // A cancel by the user arrives here as well, since run() reports it through error_signal with
    // the text "Download cancelled".
    connect(thread, &DownloadThread::error_signal, this, [this](const QString& error) {
        if (download_progress_dialog)
            download_progress_dialog->close();
        Prompts::critical(parent_, QStringLiteral("Download Failed"),
                          QStringLiteral("Error occurred while downloading update: %1").arg(error));
    });
    // Stored before start(), so cancel_download() can find the thread from its first moment. The
    // signals are connected by now too, so an immediate error is not missed.
    download_thread = thread;
    progress->show();
    thread->start();
}

// Only asks for the stop and does not wait. run() notices the request between chunks or at its
// next timer tick, then cleans up and reports the error.
void UpdateController::cancel_download() {
    // The thread deletes itself when done, which makes the QPointer null, so a late cancel does
    // nothing.
    if (download_thread && download_thread->isRunning())
        download_thread->cancel();
}
