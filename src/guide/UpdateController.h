#pragma once

#include "guide/Updates.h"

#include <QObject>
#include <QPointer>
#include <functional>

class Prompts;
class QDialog;
class QNetworkAccessManager;
class QProgressDialog;
class QWidget;

// The update service's side of the program: the quiet check at start-up, the Help menu's check
// with its questions, and the installer's download, checked before it is handed to the system.
class UpdateController : public QObject {
    Q_OBJECT
public:
    // What the controller asks of the window around it.
    struct Window {
        // Runs `then` once unsaved changes are written (or there are none); not after a failure.
        std::function<void(std::function<void()>)> settle_unsaved;
        // Leaves the program once the installer has started.
        std::function<void()> leave_for_installer;
        // Clears the settings and exits: a discontinued version the user will not update.
        std::function<void()> clear_settings_and_exit;
    };
    UpdateController(Prompts& prompts, Window window, QWidget* parent);

    // The quiet check: update_available() when there is a newer version, nothing otherwise.
    void auto_check();
    // The Help menu's check: a waiting dialog, then the answer's questions.
    void check();
    void download_and_install(const QString& url, const QString& sha256);
    void cancel_download();

    QString update_host; // the update service; tests point it at a local server
    int update_timeout_ms = 30000;
    // What a found update leads to. Where the service's installer cannot run (Linux), the
    // release page opens in the browser and nothing is downloaded or started; the settings stay.
    enum class Handover { Installer, ReleasePage };
    Handover handover = default_handover();
    static constexpr Handover default_handover() {
#ifdef Q_OS_WIN
        return Handover::Installer;
#else
        return Handover::ReleasePage;
#endif
    }
    QPointer<QDialog> update_dialog;
    QPointer<QProgressDialog> download_progress_dialog;
    QPointer<DownloadThread> download_thread;

signals:
    void update_available(const QString& latest_version);

private:
    void request_version(const std::function<void(const VersionCheckOutcome&)>& done);
    void run_check();
    // The release page instead of an installer; says so when the browser cannot open it.
    void open_release_page();
    void offer_release_page(const VersionInfo& info);

    QWidget* parent_;
    Prompts& prompts_;
    Window window_;
    QNetworkAccessManager* network_ = nullptr;
};
