#pragma once

#include <QByteArray>
#include <QString>
#include <QThread>
#include <QUrl>
#include <atomic>

class QNetworkRequest;

// The update service's answer to a version check.
struct VersionInfo {
    bool disable_version = false;
    bool needs_update = false;
    bool is_latest_version = true;
    QString latest_version;
    QString release_link;
    QString release_sha256;
    bool update_available() const { return needs_update && !is_latest_version; }
};

struct VersionCheckOutcome {
    enum Failure { None, Network, Other } failure = None;
    QString error;
    VersionInfo info;
};

namespace updates {

inline constexpr int default_timeout_ms = 30000;

// Only HTTPS reaches the update service and the installer; plain HTTP only on this machine.
bool is_allowed_address(const QUrl& url);
// "{host}/products/{program_uuid}/versions?version={version}".
QUrl version_check_url(const QString& host);
// Reads a version check answer. A body that is not JSON is a network failure (as the request
// failing is); a JSON value that is not an object is another failure.
VersionCheckOutcome interpret(const QByteArray& body);
QString user_agent();
// A GET request to the update service: user agent, time-out, no redirect to a less safe scheme.
QNetworkRequest make_request(const QUrl& url, int timeout_ms);
// "{name}-x64_Setup.exe": the installer's name in its download folder.
QString installer_file_name();
// A new folder only this user can enter (0700), made fresh in the temporary folder for one
// download; empty when it cannot be made (the reason in `error`).
QString make_download_folder(QString* error);
// The SHA-256 (lower-case hex) of this user's regular file at the path, read without following
// a link; empty when there is no such file or it cannot be read.
QString file_sha256(const QString& path);
// Whether the file at the path still has the expected SHA-256 (either case).
bool installer_matches(const QString& path, const QString& expected_sha256);

} // namespace updates

// Downloads the installer in 8192-byte chunks into a fresh private folder (the file created
// exclusively, no link followed), checks its size and SHA-256, and hands it on only when the
// digest matches. Whoever opens it checks the digest once more first (installer_matches).
// Shares only the atomic cancel flag with the interface thread.
class DownloadThread : public QThread {
    Q_OBJECT
public:
    DownloadThread(const QString& download_url, const QString& expected_sha256,
                   int timeout_ms = updates::default_timeout_ms, QObject* parent = nullptr);
    ~DownloadThread() override;

    void cancel() { _is_cancelled.store(true); }

    const QString download_url;
    const QString expected_sha256;
    const QString download_file;

signals:
    void progress_signal(int percent);
    void finished_signal(const QString& path);
    void error_signal(const QString& error);

protected:
    void run() override;

private:
    std::atomic<bool> _is_cancelled{false};
    const int timeout_ms;
};
