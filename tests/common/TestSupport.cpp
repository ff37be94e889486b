#include "common/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QtTest>
#include <fcntl.h>
#include <stdexcept>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

QString test_keys::path(const QString& file_name) {
    return QStringLiteral(TESSARIN_TEST_KEYS_DIR) + QLatin1Char('/') + file_name;
}

QString fixture_path(const QString& file_name) {
    return QStringLiteral(TESSARIN_TEST_FIXTURES_DIR) + QLatin1Char('/') + file_name;
}

QByteArray read_file(const QString& path) {
    QFile f(path);
    // Throwing keeps a missing file apart from an empty one, which returns empty bytes.
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read test file");
    return f.readAll();
}

void write_file(const QString& path, const QByteArray& content) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(content) != content.size())
        throw std::runtime_error("cannot write test file");
}

QString error_of(const std::function<void()>& f) {
    // Only TaskError is turned into text; another exception passes through to the caller. An empty
    // result normally means that f threw nothing.
    try {
        f();
    } catch (const TaskError& e) {
        return e.text();
    }
    return QString();
}

// Call this from a test's _data function. The column names and types must stay in step with the
// QFETCH lines in check_rfc7914_row, which look them up by name.
void add_rfc7914_rows() {
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<QByteArray>("salt");
    QTest::addColumn<int>("N");
    QTest::addColumn<int>("r");
    QTest::addColumn<int>("p");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("empty")
        << QByteArray() << QByteArray() << 16 << 1 << 1
        << QByteArray("77d6576238657b203b19ca42c18a0497f16b4844e3074ae8dfdffa3fede21442"
                      "fcd0069ded0948f8326a753a0fc81f17e8d3e0fb2e0d3628cf35e20c38d18906");
    QTest::newRow("password/NaCl")
        << QByteArray("password") << QByteArray("NaCl") << 1024 << 8 << 16
        << QByteArray("fdbabe1c9d3472007856e7190d01e9fe7c6ad7cbc8237830e77376634b373162"
                      "2eaf30d92e22a3886ff109279d9830dac727afb94a83ee6d8360cbdfa2cc0640");
    QTest::newRow("pleaseletmein")
        << QByteArray("pleaseletmein") << QByteArray("SodiumChloride") << 16384 << 8 << 1
        << QByteArray("7023bdcb3afd7348461c06cd81fd38ebfda8fbba904f8e3ea9b543f6545da1f2"
                      "d5432955613f0fcf62d49705242a9af9e61e85dc0d651e40dfcf017b45575887");
}

void check_rfc7914_row(const ScryptFunction& scrypt) {
    QFETCH(QByteArray, password);
    QFETCH(QByteArray, salt);
    QFETCH(int, N);
    QFETCH(int, r);
    QFETCH(int, p);
    QFETCH(QByteArray, expected);
    // 64 bytes of output match the 128 hex digits in the expected column.
    std::vector<uint8_t> out(64);
    scrypt(out.data(), out.size(), password.constData(), size_t(password.size()),
           reinterpret_cast<const uint8_t*>(salt.constData()), size_t(salt.size()), size_t(N),
           size_t(r), size_t(p));
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(out.data()), int(out.size())).toHex(),
             expected);
}

FifoKeyFile::FifoKeyFile(const QString& fifo_path, const QString& source)
    : path(fifo_path), source_(source) {
    // mkfifo fails if the name is already taken, so the path must be free. The source is not read
    // until the pipe is fed.
    if (::mkfifo(QFile::encodeName(path).constData(), 0600) != 0)
        throw std::runtime_error("cannot make the test pipe");
}

FifoKeyFile::~FifoKeyFile() {
    if (!fed_) {
        // Someone may be waiting on the pipe: hand it the bytes if so, never block.
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
        // A non-blocking open for writing succeeds on a pipe only when some reader has it open;
        // otherwise it fails at once and there is nobody to release.
        if (fd >= 0) {
            const QByteArray bytes = read_file(source_);
            // A reader that opens the key once more finds no pipe to wait on.
            ::unlink(QFile::encodeName(path).constData());
            [[maybe_unused]] const auto n = ::write(fd, bytes.constData(), size_t(bytes.size()));
            ::close(fd);
        }
    }
    // Removes whichever is left at the path: the unused pipe, or the regular copy that feed put
    // there.
    QFile::remove(path);
}

// Linux shows in wchan the kernel function a thread sleeps in, and wait_for_partner is where
// opening a pipe waits for its other end. This looks at all threads of the process and does not
// tell which pipe is meant.
bool FifoKeyFile::reader_waiting() {
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile wchan(tasks.filePath(task) + QStringLiteral("/wchan"));
        if (wchan.open(QIODevice::ReadOnly) && wchan.readAll() == "wait_for_partner")
            return true; // (a thread that ended meanwhile has no file left to open)
    }
    return false;
}

bool FifoKeyFile::feed() {
    if (fed_)
        return true;
    // The writer end opens only once a reader waits on the pipe.
    int fd = -1;
    // Tries every 10 ms, 2000 times at most, so it gives up after about 20 seconds.
    for (int waited = 0; waited < 20000 && fd < 0; waited += 10) {
        fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
        if (fd < 0)
            QThread::msleep(10);
    }
    if (fd < 0)
        return false;
    // The copy takes over the path before the bytes are sent, because the reader may open the path
    // again as soon as it has them. The descriptor still leads to the pipe after the rename.
    const QByteArray bytes = read_file(source_);
    // Later readers find a regular file; the waiting one gets the bytes through the pipe.
    write_file(path + ".copy", bytes);
    ::rename(QFile::encodeName(path + ".copy").constData(), QFile::encodeName(path).constData());
    // Back to blocking mode, so that a key larger than the pipe's free space waits for the reader
    // to drain it instead of being cut short.
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    [[maybe_unused]] const auto n = ::write(fd, bytes.constData(), size_t(bytes.size()));
    ::close(fd);
    // Makes a second feed do nothing and keeps the destructor from opening the regular file as if
    // it were the pipe.
    fed_ = true;
    return true;
}

SmallDisk::SmallDisk(qint64 bytes) {
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0755";
    // Mounting needs privileges that a test run may lack, so failure is recorded and not thrown;
    // without the mount, dir_ is an ordinary folder with no size limit.
    mounted_ = ::mount("tessarin-test", QFile::encodeName(dir_.path()).constData(), "tmpfs", 0,
                       options.constData()) == 0;
}

// MNT_DETACH takes the mount out of the tree even while files on it are still open.
SmallDisk::~SmallDisk() {
    if (mounted_)
        ::umount2(QFile::encodeName(dir_.path()).constData(), MNT_DETACH);
}

void SmallDisk::fill() {
    const int fd = ::open(QFile::encodeName(dir_.filePath(".filler")).constData(),
                          O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::runtime_error("cannot make the filler file");
    const QByteArray block(4096, 'f');
    // Halving the block from 4096 down to 1 uses up the remainder: once a full block no longer
    // fits, smaller ones are tried until not even one byte is accepted.
    for (int size = 4096; size >= 1; size /= 2)
        while (::write(fd, block.constData(), size_t(size)) == size) {
        }
    ::fsync(fd);
    ::close(fd);
}

ProgramRun run_program(const QString& program, const QStringList& args, const QByteArray& input) {
    QProcess p;
    p.start(program, args);
    p.waitForStarted();
    p.write(input);
    // Ends the program's input, so one that reads to the end of it can finish within the two
    // minutes allowed below.
    p.closeWriteChannel();
    p.waitForFinished(120000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

QStringList names_in(const QString& folder) {
    // Hidden and System bring in dot files, pipes and dangling links, so leftovers of those kinds
    // show up too.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                  QDir::NoDotAndDotDot);
}

int descriptors_open_on(const QString& path) {
    // The links in /proc/self/fd hold resolved paths, so the given one is resolved as well. A path
    // that does not exist resolves to empty text and counts 0; a file opened twice counts 2.
    const QString target = QFileInfo(path).canonicalFilePath();
    int count = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot))
        if (!target.isEmpty() && QFileInfo(fds.filePath(fd)).symLinkTarget() == target)
            ++count;
    return count;
}
