/*
 * Asks the update service for the current version, reads its JSON answer and fetches the installer
 * on a worker thread. The address built by version_check_url() is requested elsewhere and the body
 * goes through interpret(), whose link and digest are what a DownloadThread needs. The thread
 * writes into a fresh private folder and gives the file its final name only when the digest
 * matches. Each run ends in either error_signal or finished_signal. installer_matches() repeats
 * the digest check on the stored file for use right before it is opened.
 */
#include "guide/Updates.h"

#include "vault/base/Identity.h"
#include "vault/base/TaskError.h"
#include "vault/storage/FileWriter.h"

#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QUrlQuery>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace updates {

bool is_allowed_address(const QUrl& url) {
    if (!url.isValid())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    if (url.scheme() != QLatin1String("http"))
        return false;
    const QString host = url.host();
    if (host == QLatin1String("localhost"))
        return true;
    // QHostAddress parses numeric addresses and looks nothing up, so any host name other than
    // "localhost" gives a null address and is refused over HTTP.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

QUrl version_check_url(const QString& host) {
    QUrl url(host + QStringLiteral("/products/%1/versions").arg(identity::program_uuid));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("version"), identity::version);
    url.setQuery(query);
    return url;
}

QString user_agent() {
    return identity::title_text();
}

QNetworkRequest make_request(const QUrl& url, int timeout_ms) {
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, user_agent());
    // The limit is on time without any data moving, not on the whole transfer, so a large but
    // steady download is not cut off.
    request.setTransferTimeout(timeout_ms);
    // Redirects are followed, but not from HTTPS down to HTTP.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    return request;
}

QString installer_file_name() {
    return identity::name + QStringLiteral("-x64_Setup.exe");
}

QString make_download_folder(QString* error) {
    // mkdtemp() overwrites the six X characters in this buffer, so the array holds the real folder
    // name afterwards.
    QByteArray pattern =
        QFile::encodeName(QDir::tempPath() + QLatin1Char('/') + identity::name) + "-update-XXXXXX";
    if (!::mkdtemp(pattern.data())) { // mode 0700, a name no one had
        *error = QStringLiteral("Cannot make a download folder: %1")
                     .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return QString();
    }
    return QFile::decodeName(pattern);
}

// Returns the digest in lowercase hex, or an empty string when the file cannot be opened, is not
// acceptable or cannot be read to its end.
QString file_sha256(const QString& path) {
    // O_NOFOLLOW makes the open fail if the last part of the path is a symbolic link, and
    // O_NONBLOCK keeps it from hanging on a named pipe.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return QString();
    QFile file;
    // On success the QFile owns the descriptor and closes it on every later return; on failure it
    // is still ours to close.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return QString();
    }
    struct stat st {};
    // Asks about the open descriptor rather than the path, so the file examined is the one hashed
    // below even if the path is replaced meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
        return QString();
    QCryptographicHash sha(QCryptographicHash::Sha256);
    if (!sha.addData(&file) || file.error() != QFileDevice::NoError)
        return QString();
    return QString::fromLatin1(sha.result().toHex());
}

// The empty test matters: without it, an unreadable file and an empty expected digest would
// compare as equal.
bool installer_matches(const QString& path, const QString& expected_sha256) {
    const QString actual = file_sha256(path);
    return !actual.isEmpty() && actual == expected_sha256.toLower();
}

namespace {

bool truthy(const Json& v) {
    if (v.is_boolean())
        return v.get<bool>();
    if (v.is_number())
        return v.get<double>() != 0;
    // Json's empty() is false for any string, even "", so strings need their own test. A non-empty
    // text such as "false" or "0" counts as true.
    if (v.is_string() || v.is_array() || v.is_object())
        return !v.empty() && !(v.is_string() && v.get<std::string>().empty());
    return false;
}

} // namespace

VersionCheckOutcome interpret(const QByteArray& body) {
    VersionCheckOutcome out;
    Json json;
    try {
        json = Json::parse(body.constData(), body.constData() + body.size());
    } catch (const std::exception& e) {
        // A body that does not parse is classed with network failures, which decides the message
        // the user sees.
        out.failure = VersionCheckOutcome::Network;
        out.error = QString::fromStdString(e.what());
        return out;
    }
    if (!json.is_object()) {
        out.failure = VersionCheckOutcome::Other;
        out.error = QStringLiteral("the answer of the update service is not a JSON object");
        return out;
    }
    // The fallback is for a missing key only. A key that is present but null gives false, even
    // where the fallback is true.
    auto flag = [&json](const char* key, bool fallback) {
        const auto it = json.find(key);
        return it == json.end() ? fallback : truthy(*it);
    };
    // Missing and null both give an empty text. Values that are not strings are written out as
    // JSON, so the number 2.5 becomes "2.5".
    auto text = [&json](const char* key) {
        const auto it = json.find(key);
        if (it == json.end() || it->is_null())
            return QString();
        return it->is_string() ? QString::fromStdString(it->get<std::string>())
                               : QString::fromStdString(it->dump());
    };
    // With these fallbacks an empty object {} reads as supported, needing no update and already
    // the latest.
    out.info.disable_version = flag("disable_version", false);
    out.info.needs_update = flag("needs_update", false);
    out.info.is_latest_version = flag("is_latest_version", true);
    out.info.latest_version = text("latest_version");
    out.info.release_link = text("release_link");
    out.info.release_sha256 = text("release_sha256");
    return out;
}

} // namespace updates

DownloadThread::DownloadThread(const QString& url, const QString& sha256, int timeout,
                               QObject* parent)
    : QThread(parent), download_url(url), expected_sha256(sha256),
      download_file(updates::installer_file_name()), timeout_ms(timeout) {}

// A QThread must not be destroyed while it runs, so this blocks until run() has seen the cancel
// and returned.
DownloadThread::~DownloadThread() {
    cancel();
    wait();
}

void DownloadThread::run() {
    if (expected_sha256.isEmpty()) {
        emit error_signal(QStringLiteral("File verification failed, SHA256 not provided"));
        return;
    }
    const QUrl url(download_url);
    if (!updates::is_allowed_address(url)) {
        emit error_signal(
            QStringLiteral("Refused to download from an address that is not HTTPS: %1")
                .arg(download_url));
        return;
    }
    QString folder;
    // The installer takes its name only once it is complete and its digest checked.
    std::unique_ptr<file_writer::PendingFile> file;
    // Common exit for failures after this point. The pending file is let go before rmdir(), which
    // works only on an empty folder.
    auto fail = [&](const QString& error) {
        file.reset();
        if (!folder.isEmpty())
            QDir().rmdir(folder);
        emit error_signal(error);
    };

    // Created inside run() so that it belongs to the worker thread and its event loop. The reply
    // is declared after it and is therefore destroyed first.
    QNetworkAccessManager manager;
    std::unique_ptr<QNetworkReply> reply(manager.get(updates::make_request(url, timeout_ms)));
    // Limits unread data to 65,536 bytes, so a slow disk slows the transfer instead of filling
    // memory.
    reply->setReadBufferSize(8 * 8192);
    QEventLoop loop;
    QTimer tick; // wakes the loop so that a cancel is noticed even while the server is silent
    tick.setInterval(100);
    connect(&tick, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(reply.get(), &QNetworkReply::readyRead, &loop, &QEventLoop::quit);
    connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    tick.start();

    qint64 expected = -1;
    qint64 downloaded = 0;
    bool opened = false;
    for (;;) {
        if (_is_cancelled.load()) {
            reply->abort();
            fail(QStringLiteral("Download cancelled"));
            return;
        }
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Two early failures: an HTTP error status, or a reply that ended in an error before
        // anything was stored. An error after the file is open is judged below the loop, once the
        // buffered bytes are drained.
        if (status >= 400 || (reply->isFinished() && reply->error() != QNetworkReply::NoError &&
                              !opened && reply->bytesAvailable() == 0)) {
            fail(reply->errorString());
            return;
        }
        // Waits for a status or the end of the reply, so a connection that never answers leaves no
        // folder behind.
        if (!opened && (status > 0 || reply->isFinished())) {
            const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
            // 0 stands for an unknown length; progress and the completeness test are then skipped.
            expected = length > 0 ? length : 0;
            QString error;
            folder = updates::make_download_folder(&error);
            if (folder.isEmpty()) {
                fail(error);
                return;
            }
            // A new file of this user's only, in a folder no one else can enter or plant in.
            try {
                file = std::make_unique<file_writer::PendingFile>(
                    folder + QLatin1Char('/') + download_file,
                    file_writer::Options{file_writer::Existing::Refuse, true});
            } catch (const TaskError& e) {
                fail(e.text());
                return;
            }
            opened = true;
        }
        while (opened && reply->bytesAvailable() > 0) {
            if (_is_cancelled.load())
                break;
            const QByteArray chunk = reply->read(8192);
            if (chunk.isEmpty())
                break;
            try {
                file->append(chunk);
            } catch (const TaskError& e) {
                fail(e.text());
                return;
            }
            downloaded += chunk.size();
            // 3,000,000 of 12,000,000 bytes gives 25. The product is computed in 64 bits, so large
            // files do not overflow it.
            if (expected > 0)
                emit progress_signal(int(downloaded * 100 / expected));
        }
        // A cancelled download does not leave here, so it reaches the cancel branch at the top and
        // is cleaned up there.
        if (reply->isFinished() && reply->bytesAvailable() == 0 && !_is_cancelled.load())
            break;
        // Sleeps until data, the end of the reply or the next tick. A quit() that came before
        // exec() has no effect, and the tick makes up for it.
        loop.exec();
    }
    // Tested before the reply's own error, so a connection cut midway is reported as incomplete
    // when the length was known.
    if (expected > 0 && downloaded != expected) {
        fail(QStringLiteral("File download incomplete, please download again"));
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        fail(reply->errorString());
        return;
    }
    if (!file || downloaded == 0) {
        fail(QStringLiteral("Downloaded file is empty or does not exist"));
        return;
    }
    if (QString::fromLatin1(file->sha256().toHex()) != expected_sha256.toLower()) {
        fail(QStringLiteral("File verification failed, SHA256 mismatch"));
        return;
    }
    // The signal follows a successful commit(), so its path names a complete file. From here on
    // the folder is left to the receiver.
    try {
        file->commit();
        emit finished_signal(folder + QLatin1Char('/') + download_file);
    } catch (const TaskError& e) {
        fail(e.text());
    }
}
