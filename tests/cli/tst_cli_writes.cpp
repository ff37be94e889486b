// What tessarin-cli's writes leave on disk when the disk is full, the vault is reached through a
// link, belongs to someone else, has an unusual name, or another writer changed its numbers.
#include "common/TestSupport.h"
#include "vault/file/VaultFile.h"
#include "vault/storage/VaultLock.h"

#include <QProcess>
#include <QtTest>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

namespace {

using Result = ProgramRun;

Result cli(const QStringList& args, const QByteArray& input = QByteArray()) {
    return run_program(QStringLiteral(TESSARIN_CLI), args, input);
}

// Through the shell, for what QProcess cannot pass: a umask, bytes that are not valid text.
Result shell(const QString& script, const QByteArray& input = QByteArray()) {
    return run_program("/bin/sh", {"-c", script, QStringLiteral(TESSARIN_CLI)}, input);
}

QStringList keys(const QString& vault) {
    return {"--vault",       vault,
            "--private-key", test_keys::default_private(),
            "--public-key",  test_keys::default_public()};
}

QStringList add(const QString& vault, const QString& account) {
    return QStringList{"add", "--stdin", "--account", account} + keys(vault);
}

// The accounts stored in a vault, in order.
QStringList accounts_in(const QString& vault) {
    RecordingSink sink;
    vault_file::read_password(sink, vault, test_keys::default_private(), QString());
    QStringList accounts;
    if (sink.document)
        for (const StoredEntry& entry : *sink.document->entries())
            accounts << entry.text(StoredEntry::Account);
    return accounts;
}

// A vault with `count` entries, user0, user1, ..., written straight through the core.
void make_vault(const QString& path, int count) {
    RecordingSink sink;
    vault_file::create_new_password_file(sink, path, test_keys::default_public());
    for (int i = 0; i < count; ++i)
        vault_ops::add_password(sink, sink.document, QString("user%1").arg(i),
                                QString("secret %1").arg(i), "Mail", "Made by the test");
    vault_file::write_password(sink, sink.document, path, test_keys::default_public());
}

struct stat stat_of(const QString& path) {
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st;
}

} // namespace

class TestCliWrites : public QObject {
    Q_OBJECT
private slots:
    void init();
    void a_full_disk_changes_nothing_data();
    void a_full_disk_changes_nothing();
    void writers_through_a_link_and_the_real_path_lose_nothing();
    void owner_group_and_mode_survive_a_write();
    void new_vaults_are_owner_only_whatever_the_umask();
    void long_and_unusual_names_data();
    void long_and_unusual_names();
    void a_killed_writes_leftover_goes_with_the_next_write();
    void account_guards_numbered_commands_data();
    void account_guards_numbered_commands();

private:
    std::unique_ptr<QTemporaryDir> dir;
    QString vault;
};

void TestCliWrites::init() {
    dir = std::make_unique<QTemporaryDir>();
    vault = dir->filePath("v.tsp");
}

void TestCliWrites::a_full_disk_changes_nothing_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("entries");
    // A small vault's new content once sat in a buffer whose failed flush went unnoticed,
    // and the empty temporary file replaced the vault.
    QTest::newRow("add to a small vault") << "add" << 3;
    QTest::newRow("add to a large vault") << "add" << 400;
    QTest::newRow("rm from a small vault") << "rm" << 3;
    QTest::newRow("keygen") << "keygen" << 0;
}

void TestCliWrites::a_full_disk_changes_nothing() {
    QFETCH(QString, command);
    QFETCH(int, entries);
    SmallDisk disk(1 << 20);
    if (!disk.mounted())
        QSKIP("this system does not let the test mount a small file system (the writer's own "
              "tests cover a refused write with a file size limit)");
    const QString full = disk.file_path("v.tsp");
    QByteArray before;
    if (entries > 0) {
        make_vault(vault, entries);
        before = read_file(vault);
        write_file(full, before);
        if (command == "rm")
            QCOMPARE(cli(QStringList{"disable", "2", "--stdin"} + keys(full), "\n").code, 0);
        before = read_file(full);
    }
    if (entries > 0) {
        const VaultLock made_before(full); // the lock file takes no space of its own
    }
    disk.fill();
    const QStringList names = names_in(disk.path());
    Result r;
    if (command == "keygen")
        r = cli({"keygen", "--bits", "1024", "--private-key", disk.file_path("k.tskey"),
                 "--public-key", disk.file_path("k.tspem"), "--stdin"},
                "\n");
    else if (command == "add")
        r = cli(add(full, "late"), "\nlate secret\n");
    else
        r = cli(QStringList{"rm", "2", "--stdin"} + keys(full), "\n");
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains("No space left on device"), qPrintable(r.err));
    QVERIFY2(r.err.contains(disk.path()), qPrintable(r.err));
    QVERIFY2(!r.out.contains("successful"), qPrintable(r.out));
    QCOMPARE(names_in(disk.path()), names); // no key file, no temporary copy
    if (entries > 0) {
        QCOMPARE(read_file(full), before);
        QCOMPARE(accounts_in(full).size(), entries);
    }
}

void TestCliWrites::writers_through_a_link_and_the_real_path_lose_nothing() {
    QDir(dir->path()).mkpath("real");
    QDir(dir->path()).mkpath("links");
    const QString real = dir->filePath("real/v.tsp");
    const QString link = dir->filePath("links/v.tsp");
    QCOMPARE(cli({"create", "--vault", real, "--public-key", test_keys::default_public()}).code, 0);
    QVERIFY(QFile::link("../real/v.tsp", link));
    std::vector<std::unique_ptr<QProcess>> writers;
    for (int i = 0; i < 6; ++i) {
        auto p = std::make_unique<QProcess>();
        p->start(QStringLiteral(TESSARIN_CLI), add(i % 2 ? link : real, QString("user%1").arg(i)));
        p->write(QString("\nsecret %1\n").arg(i).toUtf8());
        p->closeWriteChannel();
        writers.push_back(std::move(p));
    }
    QStringList reported;
    for (int i = 0; i < 6; ++i) {
        QVERIFY(writers[size_t(i)]->waitForFinished(120000));
        const QString err = QString::fromUtf8(writers[size_t(i)]->readAllStandardError());
        if (writers[size_t(i)]->exitCode() == 0)
            reported << QString("user%1").arg(i);
        else
            QVERIFY2(err.contains("Another program is writing the password file"), qPrintable(err));
    }
    QVERIFY(!reported.isEmpty());
    QStringList stored = accounts_in(real);
    stored.sort();
    QCOMPARE(stored, reported); // every reported success is in the file
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(names_in(dir->filePath("links")), QStringList{"v.tsp"});
}

void TestCliWrites::owner_group_and_mode_survive_a_write() {
    if (::geteuid() != 0)
        QSKIP("only root can write a vault that belongs to another user");
    make_vault(vault, 1);
    QCOMPARE(::chown(QFile::encodeName(vault).constData(), 4321, 4321), 0);
    QCOMPARE(::chmod(QFile::encodeName(vault).constData(), 0640), 0);
    QCOMPARE(cli(add(vault, "bob"), "\nbob secret\n").code, 0);
    const struct stat st = stat_of(vault);
    QCOMPARE(st.st_uid, uid_t(4321));
    QCOMPARE(st.st_gid, gid_t(4321));
    QCOMPARE(st.st_mode & 07777, mode_t(0640));
    QCOMPARE(accounts_in(vault), QStringList({"user0", "bob"}));
    // Every member of the vault's group can take its lock.
    const struct stat lock = stat_of(VaultLock::lock_path(vault));
    QCOMPARE(lock.st_gid, gid_t(4321));
    QCOMPARE(lock.st_mode & 07777, mode_t(0640));
}

void TestCliWrites::new_vaults_are_owner_only_whatever_the_umask() {
    const QString pri = dir->filePath("k.tskey"), pub = dir->filePath("k.tspem");
    const Result r = shell(QStringLiteral("umask 000; \"$0\" keygen --bits 1024 --private-key "
                                          "'%1' --public-key '%2' --stdin && "
                                          "\"$0\" create --vault '%3' --public-key '%2'")
                               .arg(pri, pub, vault),
                           "\n");
    QVERIFY2(r.code == 0, qPrintable(r.err));
    for (const QString& path : {pri, pub, vault, VaultLock::lock_path(vault)})
        QCOMPARE(stat_of(path).st_mode & 07777, mode_t(0600));
}

void TestCliWrites::long_and_unusual_names_data() {
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("usable");
    QTest::newRow("250 bytes") << 250 << true;
    QTest::newRow("251 bytes") << 251 << false;
}

void TestCliWrites::long_and_unusual_names() {
    QFETCH(int, length);
    QFETCH(bool, usable);
    const QString path = dir->filePath(QString(length - 4, QLatin1Char('v')) + ".tsp");
    const Result created =
        cli({"create", "--vault", path, "--public-key", test_keys::default_public()});
    if (usable) {
        QCOMPARE(created.code, 0);
        QCOMPARE(cli(add(path, "alice"), "\nalice secret\n").code, 0);
        QCOMPARE(cli(add(path, "bob"), "\nbob secret\n").code, 0);
        QCOMPARE(accounts_in(path), QStringList({"alice", "bob"}));
    } else {
        QCOMPARE(created.code, 1);
        QVERIFY2(created.err.contains("is too long") && created.err.contains("at most 250"),
                 qPrintable(created.err));
        QVERIFY(names_in(dir->path()).isEmpty());
    }

    // A name that is not valid text is refused, never replaced by the name its decoding makes.
    const Result mangled =
        shell(QStringLiteral("cd '%1' && \"$0\" create --vault \"$(printf 'caf\\350.tsp')\" "
                             "--public-key '%2'")
                  .arg(dir->path(), test_keys::default_public()));
    QCOMPARE(mangled.code, 2);
    QVERIFY2(mangled.err.contains("is not valid text"), qPrintable(mangled.err));
    QCOMPARE(names_in(dir->path()).filter("caf").size(), 0);
}

void TestCliWrites::a_killed_writes_leftover_goes_with_the_next_write() {
    make_vault(vault, 1);
    // What a write killed between its copy and the rename leaves: the program's own name. A
    // copy of the vault as it stands goes with the next write; bytes found nowhere else may be
    // the only copy of changes never saved, so they stay and the write names them.
    const QString duplicate = dir->filePath(".tessarin-k1LLed.tmp");
    const QString unique = dir->filePath(".tessarin-un1que.tmp");
    const QString other = dir->filePath(".tessarin-notes.txt");
    write_file(duplicate, read_file(vault));
    write_file(unique, QByteArray(70000, 'x'));
    write_file(other, "someone else's");
    const utimbuf hour_ago{std::time(nullptr) - 3600, std::time(nullptr) - 3600};
    for (const QString& path : {duplicate, unique, other})
        ::utime(QFile::encodeName(path).constData(), &hour_ago);
    const Result added = cli(add(vault, "bob"), "\nbob secret\n");
    QCOMPARE(added.code, 0);
    QVERIFY(!QFileInfo::exists(duplicate));
    QCOMPARE(read_file(unique), QByteArray(70000, 'x'));
    QVERIFY2(added.err.contains(".tessarin-un1que.tmp") && added.err.contains("cut short"),
             qPrintable(added.err));
    QCOMPARE(read_file(other), QByteArray("someone else's"));
    QCOMPARE(accounts_in(vault), QStringList({"user0", "bob"}));
}

void TestCliWrites::account_guards_numbered_commands_data() {
    QTest::addColumn<QString>("command");
    QTest::newRow("show") << "show";
    QTest::newRow("enable") << "enable";
    QTest::newRow("disable") << "disable";
    QTest::newRow("rm") << "rm";
}

void TestCliWrites::account_guards_numbered_commands() {
    QFETCH(QString, command);
    make_vault(vault, 3);
    QCOMPARE(cli(QStringList{"disable", "2", "--stdin"} + keys(vault), "\n").code, 0);
    // Another writer removed entry 2 meanwhile: number 2 is now user2.
    QCOMPARE(cli(QStringList{"rm", "2", "--stdin", "--account", "user1"} + keys(vault), "\n").code,
             0);
    QCOMPARE(cli(QStringList{"disable", "2", "--stdin"} + keys(vault), "\n").code, 0);
    const QByteArray before = read_file(vault);

    // show reads only: it takes no public key.
    const QStringList paths = command == "show" ? keys(vault).mid(0, 4) : keys(vault);
    const Result wrong =
        cli(QStringList{command, "2", "--stdin", "--account", "user1"} + paths, "\n");
    QCOMPARE(wrong.code, 1);
    QCOMPARE(wrong.err.trimmed(),
             QStringLiteral(
                 "tessarin-cli: Entry 2 does not have the account \"user1\" (the numbers may have "
                 "changed since they were read); nothing was done."));
    QVERIFY(!wrong.out.contains("secret"));
    QCOMPARE(read_file(vault), before);

    const Result right =
        cli(QStringList{command, "2", "--stdin", "--account", "user2"} + paths, "\n");
    QVERIFY2(right.code == 0, qPrintable(right.err));
    if (command == "rm")
        QCOMPARE(accounts_in(vault), QStringList{"user0"});
    else if (command == "show")
        QVERIFY(right.out.contains("account: user2"));
}

QTEST_GUILESS_MAIN(TestCliWrites)
#include "tst_cli_writes.moc"
