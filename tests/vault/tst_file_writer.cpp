// The one writer of every file: real failures (a full disk, a file size limit), links, owners
// and modes, long and unusual names, and what a killed write leaves behind.
#include "common/TestSupport.h"
#include "vault/crypto/KeyFiles.h"
#include "vault/storage/FileWriter.h"
#include "vault/storage/VaultLock.h"

#include <QtTest>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

namespace fw = file_writer;

namespace {

// Uses lstat, so a symbolic link is reported as itself and not as its target. If the call fails,
// the struct stays zeroed and the mode matches no file type.
struct stat stat_of(const QString& path) {
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st;
}

// Limits the size of any file this process writes, as a quota would; the kernel refuses the
// write past it ("File too large").
class FileSizeLimit {
public:
    // SIGXFSZ would by default end the process at the first write past the limit; ignored, it lets
    // the write fail with EFBIG instead. The signal is therefore ignored before the limit is
    // lowered. Only the soft limit changes, so an unprivileged process can raise it again
    // afterwards.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Limit and signal handler belong to the whole process, so an object of this class should live
    // only around the write under test.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, old_handler_);
    }

private:
    rlimit saved_{};
    void (*old_handler_)(int) = nullptr;
};

QByteArray content_of_size(int size, char fill) {
    return QByteArray(size, fill);
}

// Sets access and modification time one hour back, which is old enough for the writer to count a
// temporary file as abandoned.
void make_old(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    const utimbuf hour_ago{std::time(nullptr) - 3600, std::time(nullptr) - 3600};
    ::utime(name.constData(), &hour_ago);
}

} // namespace

class TestFileWriter : public QObject {
    Q_OBJECT
private slots:
    void init();
    void failed_writes_change_nothing_data();
    void failed_writes_change_nothing();
    void key_generation_on_a_full_disk_leaves_no_key();
    void links_are_followed_and_stay_links();
    void one_lock_for_every_path_to_a_vault();
    void owner_group_and_mode_are_kept();
    void new_files_are_owner_only_whatever_the_umask();
    void lock_file_takes_the_vault_group();
    void names_up_to_the_limit_data();
    void names_up_to_the_limit();
    void text_that_names_other_bytes_is_refused();
    void leftovers_of_killed_writes_and_nothing_else_are_removed();
    void refusing_mode_keeps_files_and_links();
    void an_abandoned_write_leaves_nothing();
    void a_file_with_other_names_is_told_apart();

private:
    // Replaced by init() before each test function and each data row, which also deletes the
    // previous folder, so no test sees another's files.
    std::unique_ptr<QTemporaryDir> dir;
};

void TestFileWriter::init() {
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
}

void TestFileWriter::failed_writes_change_nothing_data() {
    QTest::addColumn<QString>("how");
    // Zero means that there is no old file, and the failed write must then leave no target at all.
    QTest::addColumn<int>("old_size");
    QTest::addColumn<int>("new_size");
    QTest::addColumn<QString>("cause");
    // The small file's new content once sat in a buffer whose failed flush went unnoticed.
    QTest::newRow("full disk, small file") << "disk" << 2000 << 3000 << "No space left on device";
    QTest::newRow("full disk, large file")
        << "disk" << 300000 << 400000 << "No space left on device";
    QTest::newRow("full disk, new file") << "disk" << 0 << 3000 << "No space left on device";
    // The limit is set halfway between the sizes: (2000 + 9000) / 2 = 5500 bytes, which is more
    // than the old file and less than the new one. For the large file it is 350000.
    QTest::newRow("size limit, small file") << "limit" << 2000 << 9000 << "File too large";
    QTest::newRow("size limit, large file") << "limit" << 300000 << 400000 << "File too large";
}

void TestFileWriter::failed_writes_change_nothing() {
    QFETCH(QString, how);
    QFETCH(int, old_size);
    QFETCH(int, new_size);
    QFETCH(QString, cause);
    SmallDisk disk(1 << 20);
    // Only the disk rows depend on the mount; the limit rows work in the ordinary temporary folder
    // and run even where mounting is not allowed.
    if (how == "disk" && !disk.mounted())
        QSKIP("this system does not let the test mount a small file system");
    const QString folder = how == "disk" ? disk.path() : dir->path();
    const QString target = folder + "/v.tsp";
    const QByteArray old = content_of_size(old_size, 'o');
    // The old file has to be written before the disk is filled or the limit set, or this
    // preparation would itself fail.
    if (old_size > 0)
        fw::write_file(target, old);
    const QStringList before = names_in(folder);
    QString error;
    if (how == "disk") {
        disk.fill();
        error = error_of([&] { fw::write_file(target, content_of_size(new_size, 'n')); });
    } else {
        // Lives only in this block, so the limit is lifted before the checks below.
        FileSizeLimit limit(rlim_t(old_size + new_size) / 2);
        error = error_of([&] { fw::write_file(target, content_of_size(new_size, 'n')); });
    }
    QVERIFY2(error.contains(cause), qPrintable(error));
    // The message must name the file as well as the cause.
    QVERIFY2(error.contains(target), qPrintable(error));
    if (old_size > 0)
        QCOMPARE(read_file(target), old);
    else
        QVERIFY(!QFileInfo::exists(target));
    QStringList after = names_in(folder);
    // The file that fill() used to take up the space was made after the first listing, so it is
    // left out of the comparison.
    after.removeAll(".filler");
    QCOMPARE(after, before); // no temporary copy left behind
}

void TestFileWriter::key_generation_on_a_full_disk_leaves_no_key() {
    SmallDisk disk(256 << 10);
    if (!disk.mounted())
        QSKIP("this system does not let the test mount a small file system");
    disk.fill();
    const QString pri = disk.file_path("k.tskey"), pub = disk.file_path("k.tspem");
    const QString error = error_of([&] {
        keyfiles::generate_key_files(1024, pri, pub, QString(), {1024, 1, 1});
    });
    QVERIFY2(error.contains("No space left on device"), qPrintable(error));
    // Neither half of the pair and no temporary copy may remain, only the file that fills the
    // disk.
    QCOMPARE(names_in(disk.path()), QStringList{".filler"});
}

void TestFileWriter::links_are_followed_and_stay_links() {
    QDir(dir->path()).mkpath("real");
    QDir(dir->path()).mkpath("links");
    const QString real = dir->filePath("real/v.tsp");
    const QString link = dir->filePath("links/v.tsp");
    const QString chain = dir->filePath("chain.tsp");
    fw::write_file(real, "first");
    // The link text is resolved from the folder that holds the link, here links, and not from the
    // working directory.
    QVERIFY(QFile::link("../real/v.tsp", link)); // relative, as people make them
    QVERIFY(QFile::link("links/v.tsp", chain));  // a link to a link
    QCOMPARE(fw::real_target(link), fw::real_target(real));
    QCOMPARE(fw::real_target(chain), fw::real_target(real));

    // Writing through two links must replace the file at their end. A rename onto the path as
    // given would turn the link into a regular file and leave the real one with its old content.
    const fw::Written written = fw::write_file(chain, "second");
    QCOMPARE(written.target, fw::real_target(real));
    QCOMPARE(read_file(real), QByteArray("second"));
    QVERIFY(S_ISLNK(stat_of(link).st_mode));
    QVERIFY(S_ISLNK(stat_of(chain).st_mode));
    QCOMPARE(names_in(dir->filePath("links")), QStringList{"v.tsp"}); // nothing written there

    // A dangling link is followed to where its file is to be made.
    const QString dangling = dir->filePath("dangling.tsp");
    // The target does not exist yet, so the path has to be resolved without relying on the final
    // file being there.
    QVERIFY(QFile::link("real/new.tsp", dangling));
    fw::write_file(dangling, "new");
    QCOMPARE(read_file(dir->filePath("real/new.tsp")), QByteArray("new"));
    QVERIFY(S_ISLNK(stat_of(dangling).st_mode));

    // Two links that point at each other: resolving them must stop with an error that names the
    // path the caller gave.
    const QString a = dir->filePath("a"), b = dir->filePath("b");
    QVERIFY(QFile::link(b, a));
    QVERIFY(QFile::link(a, b));
    const QString loop = error_of([&] { fw::write_file(a, "x"); });
    QVERIFY2(loop.contains("Too many levels of symbolic links") && loop.contains(a),
             qPrintable(loop));
    const QString to_folder = dir->filePath("folder-link");
    QVERIFY(QFile::link(dir->filePath("real"), to_folder));
    // The link is followed first and the folder behind it is then refused, so neither the link nor
    // the folder is replaced.
    QVERIFY(error_of([&] { fw::write_file(to_folder, "x"); }).contains("is not a regular file"));
    QVERIFY(QFileInfo(dir->filePath("real")).isDir());
}

void TestFileWriter::one_lock_for_every_path_to_a_vault() {
    QDir(dir->path()).mkpath("real");
    const QString real = dir->filePath("real/v.tsp");
    const QString link = dir->filePath("v.tsp");
    fw::write_file(real, "vault");
    QVERIFY(QFile::link("real/v.tsp", link));
    QCOMPARE(VaultLock::lock_path(link), VaultLock::lock_path(real));
    // The lock's name is built from the resolved path. If it came from the path as given, two
    // programs could hold the same vault through different names.
    QCOMPARE(VaultLock::lock_path(link), fw::real_target(real) + ".lock");
    const VaultLock held(link);
    // The lock is held through the link and tried through the real path. The refusal shows that
    // both lead to one lock, even within a single process.
    QCOMPARE(error_of([&] { VaultLock probe(real, 0); }), VaultLock::busy_text(real));
    QVERIFY(!QFileInfo::exists(dir->filePath("v.tsp.lock")));
}

void TestFileWriter::owner_group_and_mode_are_kept() {
    if (::geteuid() != 0)
        QSKIP("only root can give a file to another user");
    const QString target = dir->filePath("v.tsp");
    struct Case {
        uid_t uid;
        gid_t gid;
        mode_t mode;
        // In the last case the second option is true, and the result is 0600 although the old file
        // had 0644. In the other cases the old mode is carried over.
        fw::Options options;
        mode_t expected_mode;
    };
    const Case cases[] = {
        {4321, 4321, 0640, {}, 0640},
        {4321, 5678, 0444, {}, 0444},
        {0, 4321, 0660, {}, 0660},
        {4321, 4321, 0644, {fw::Existing::Replace, true}, 0600}, // clear text stays private
    };
    for (const Case& c : cases) {
        fw::write_file(target, "old");
        // The file was just made by root, so it is handed to the case's owner first; the next
        // write must then give its new file that same owner, group and mode.
        QCOMPARE(::chown(QFile::encodeName(target).constData(), c.uid, c.gid), 0);
        QCOMPARE(::chmod(QFile::encodeName(target).constData(), c.mode), 0);
        fw::write_file(target, "new", c.options);
        const struct stat st = stat_of(target);
        QCOMPARE(st.st_uid, c.uid);
        QCOMPARE(st.st_gid, c.gid);
        // The mask drops the file type bits and keeps the permission, set-id and sticky bits.
        QCOMPARE(st.st_mode & 07777, c.expected_mode);
        QCOMPARE(read_file(target), QByteArray("new"));
    }
}

void TestFileWriter::new_files_are_owner_only_whatever_the_umask() {
    // A umask of 0 takes nothing away, so 0600 can only come from the mode the code itself asks
    // for. The old value is restored before the checks, because a failing QCOMPARE returns at once
    // and would leave 0 in force for later tests.
    const mode_t saved = ::umask(0);
    fw::write_file(dir->filePath("plain"), "x");
    fw::write_file(dir->filePath("export.csv"), "x", {fw::Existing::Refuse, true});
    keyfiles::write_key_file(dir->filePath("k.tspem"), "key");
    { VaultLock lock(dir->filePath("plain")); }
    ::umask(saved);
    for (const char* name : {"plain", "export.csv", "k.tspem", "plain.lock"})
        QCOMPARE(stat_of(dir->filePath(name)).st_mode & 07777, mode_t(0600));
}

void TestFileWriter::lock_file_takes_the_vault_group() {
    if (::geteuid() != 0)
        QSKIP("only root can give a file to another group");
    const QString vault = dir->filePath("shared.tsp");
    fw::write_file(vault, "vault");
    QCOMPARE(::chown(QFile::encodeName(vault).constData(), 4321, 4321), 0);
    QCOMPARE(::chmod(QFile::encodeName(vault).constData(), 0660), 0);
    { VaultLock lock(vault); }
    const struct stat st = stat_of(VaultLock::lock_path(vault));
    // Group and mode follow the vault, so a member of the group who may write the vault can also
    // open its lock file. The owner is not checked.
    QCOMPARE(st.st_gid, gid_t(4321));
    QCOMPARE(st.st_mode & 07777, mode_t(0660));
}

void TestFileWriter::names_up_to_the_limit_data() {
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("vault_fits");
    QTest::newRow("249 bytes") << 249 << true;
    // A file name may have 255 bytes and the lock file adds the 5 bytes of .lock: 250 + 5 = 255
    // still fits, 251 + 5 = 256 does not.
    QTest::newRow("250 bytes") << 250 << true;
    QTest::newRow("251 bytes") << 251 << false;
    QTest::newRow("255 bytes") << 255 << false;
}

void TestFileWriter::names_up_to_the_limit() {
    QFETCH(int, length);
    QFETCH(bool, vault_fits);
    // The suffix takes 4 of the bytes, so 250 becomes 246 letters and .tsp. With ASCII only,
    // characters and bytes are the same count.
    const QString name = QString(length - 4, QLatin1Char('n')) + ".tsp";
    const QString path = dir->filePath(name);
    // Any name the system takes can be replaced: the temporary name never grows with it.
    fw::write_file(path, "one");
    fw::write_file(path, "two");
    QCOMPARE(read_file(path), QByteArray("two"));
    const QString refused = error_of([&] { VaultLock::check_name(path); });
    if (vault_fits) {
        QVERIFY2(refused.isEmpty(), qPrintable(refused));
        // Takes the lock for real, to show that a name check_name() accepts also works as a lock
        // file.
        VaultLock lock(path);
    } else {
        QVERIFY2(refused.contains("is too long") && refused.contains("at most 250"),
                 qPrintable(refused));
    }
    QCOMPARE(names_in(dir->path()).filter(".tessarin-").size(), 0);
}

void TestFileWriter::text_that_names_other_bytes_is_refused() {
    // What a name with bytes that are not valid text becomes once decoded.
    const QString mangled = dir->filePath(QStringLiteral("caf\uFFFD.tsp"));
    // U+FFFD stands in for bytes that could not be decoded. Encoding it again gives different
    // bytes, so a write would go to another file than the one the user named.
    QVERIFY(!fw::text_is_faithful(mangled));
    // A name outside ASCII is fine as long as it survives decoding and encoding unchanged.
    QVERIFY(fw::text_is_faithful(dir->filePath(QStringLiteral("café.tsp"))));
    const QString error = error_of([&] { fw::write_file(mangled, "x"); });
    QVERIFY2(error.contains("is not valid text"), qPrintable(error));
    QVERIFY(names_in(dir->path()).isEmpty());
}

void TestFileWriter::leftovers_of_killed_writes_and_nothing_else_are_removed() {
    const QString folder = dir->path();
    // Uses the test support's global write_file, not the one under test, because the latter
    // removes leftovers and would disturb this setup.
    auto make = [&](const QString& name, bool old) {
        ::write_file(folder + "/" + name, "x");
        if (old)
            make_old(folder + "/" + name);
    };
    // Only this file meets all three conditions for removal: the exact name pattern with six
    // characters before .tmp, an old time stamp, and no lock held by a writer.
    make(".tessarin-Ab3xY9.tmp", true);  // a killed write's copy
    make(".tessarin-Zz0000.tmp", true);  // held by a live writer below
    make(".tessarin-Qq1111.tmp", false); // made a moment ago, maybe not yet locked
    make(".tessarin-Ab3xY9.tmp.bak", true);
    make(".tessarin-Ab3xY.tmp", true);
    make("notes.tmp", true);
    make("v.tsp.lock", true);
    // flock belongs to the open file, not to the process, so this separate descriptor looks to the
    // writer like another program. A read-only descriptor is enough to take the lock.
    const int live = ::open(QFile::encodeName(folder + "/.tessarin-Zz0000.tmp").constData(),
                            O_RDONLY | O_CLOEXEC);
    QVERIFY(live >= 0);
    QCOMPARE(::flock(live, LOCK_EX), 0);

    // An ordinary write into the folder is what triggers the removal. The lock is released only
    // afterwards, so the live copy is protected throughout.
    fw::write_file(folder + "/v.tsp", "vault");
    ::close(live);
    QStringList names = names_in(folder);
    names.sort();
    QCOMPARE(names,
             QStringList({".tessarin-Ab3xY.tmp", ".tessarin-Ab3xY9.tmp.bak", ".tessarin-Qq1111.tmp",
                          ".tessarin-Zz0000.tmp", "notes.tmp", "v.tsp", "v.tsp.lock"}));
}

void TestFileWriter::refusing_mode_keeps_files_and_links() {
    const QString existing = dir->filePath("out.csv");
    fw::write_file(existing, "keep me");
    const fw::Options refuse{fw::Existing::Refuse, true};
    QVERIFY(error_of([&] { fw::write_file(existing, "x", refuse); }).contains("already exists"));
    QCOMPARE(read_file(existing), QByteArray("keep me"));
    const QString planted = dir->filePath("planted.csv");
    // The link points at a file that does not exist. In refusing mode the link itself counts as
    // existing, whereas the default mode would follow it and create elsewhere.csv.
    QVERIFY(QFile::link(dir->filePath("elsewhere.csv"), planted));
    QVERIFY(error_of([&] { fw::write_file(planted, "x", refuse); }).contains("already exists"));
    QVERIFY(!QFileInfo::exists(dir->filePath("elsewhere.csv")));
    fw::write_file(dir->filePath("fresh.csv"), "fresh", refuse);
    QCOMPARE(read_file(dir->filePath("fresh.csv")), QByteArray("fresh"));
}

void TestFileWriter::an_abandoned_write_leaves_nothing() {
    const QString target = dir->filePath("v.tsp");
    fw::write_file(target, "old");
    {
        fw::PendingFile pending(target);
        pending.append(QByteArray("half of the new"));
        const QStringList during = names_in(dir->path()).filter(".tessarin-");
        QCOMPARE(during.size(), 1);
        // 10 characters of prefix, 6 that vary and 4 for .tmp.
        QCOMPARE(during.first().size(), 20); // short and fixed, whatever the target's name
        // finish() alone does not replace the target. Without commit(), leaving this block removes
        // the temporary copy and the old file stays.
        pending.finish();
    }
    QCOMPARE(names_in(dir->path()), QStringList{"v.tsp"});
    QCOMPARE(read_file(target), QByteArray("old"));
}

// A file with a second name (a hard link) becomes a file of its own; the other name keeps the
// old content, and the result says so.
void TestFileWriter::a_file_with_other_names_is_told_apart() {
    const QString vault = dir->filePath("v.tsp"), second = dir->filePath("backup.tsp");
    fw::write_file(vault, "old");
    QCOMPARE(::link(QFile::encodeName(vault).constData(), QFile::encodeName(second).constData()),
             0);
    // The new content goes to a new file that is renamed over this name only, so the other hard
    // link still leads to the old data.
    const fw::Written written = fw::write_file(vault, "new");
    QCOMPARE(read_file(vault), QByteArray("new"));
    QCOMPARE(read_file(second), QByteArray("old"));
    // The count leaves out the name being written: two links on the old file are reported as 1
    // more.
    QCOMPARE(written.warning, QStringLiteral("%1 had other names (hard links, 1 more); they keep "
                                             "the old content, and %1 is now a file of its own.")
                                  .arg(vault));
    // Now one name each: nothing more to say.
    QCOMPARE(fw::write_file(vault, "newer").warning, QString());
}

// Runs with a QCoreApplication, so no display is needed. The moc include after it is required
// because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestFileWriter)
#include "tst_file_writer.moc"
