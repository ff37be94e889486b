// After the window closes a vault, none of its clear text is left anywhere in the process's
// memory: the process's own readable, writable memory is scanned for marker texts of the vault
// (in UTF-8 as the document holds them and UTF-16 as the list and the dialogs do).
//
// The markers are never in clear text in this process except where the program put them: a
// child run of this test program writes the vault, and the scan compares against a masked copy
// (each byte XORed), so a hit is a copy the program made.
#include "app/MainUI.h"
#include "common/ScriptedPrompts.h"
#include "common/TestSupport.h"
#include "common/TestWindow.h"
#include "common/WindowHome.h"
#include "vault/file/VaultFile.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSpinBox>
#include <QTextEdit>
#include <QtTest>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

enum class Field { Account, Password, Purpose, Remark };
// Passwords as short as people choose them: short enough for the small-string buffer of a
// std::string, which lives wherever the string object does (the stack included).
int marker_length(Field field) {
    return field == Field::Password ? 12 : 24;
}
constexpr unsigned char mask = 0xA5;

// Character i of a field's marker for this run's seed: lower-case letters only, so the search
// copies the list makes (folded to lower case) are the same bytes. The hash is mixed well: a
// marker of consecutive letters would be found in any table of the alphabet.
char marker_char(const QByteArray& seed, Field field, int i) {
    const QByteArray key = seed + char('0' + int(field)) + char('a' + i);
    quint32 hash = 2166136261u;
    for (const char c : key)
        hash = (hash ^ quint8(c)) * 16777619u;
    hash ^= hash >> 16;
    hash *= 0x85ebca6bu;
    hash ^= hash >> 13;
    hash *= 0xc2b2ae35u;
    hash ^= hash >> 16;
    return char('a' + hash % 26);
}

QString marker(const QByteArray& seed, Field field) {
    QString text;
    for (int i = 0; i < marker_length(field); ++i)
        text += QLatin1Char(marker_char(seed, field, i));
    return text;
}

// The child: writes the vault with one entry made of the markers, then ends.
int make_vault(const QString& path, const QByteArray& seed) {
    RecordingSink sink;
    vault_file::create_new_password_file(sink, path, test_keys::default_public());
    vault_ops::add_password(sink, sink.document, marker(seed, Field::Account),
                            marker(seed, Field::Password), marker(seed, Field::Purpose),
                            marker(seed, Field::Remark));
    vault_file::write_password(sink, sink.document, path, test_keys::default_public());
    return 0;
}

// The marker's bytes in an encoding, masked.
QByteArray masked_marker(const QByteArray& seed, Field field, bool utf16) {
    QByteArray bytes;
    for (int i = 0; i < marker_length(field); ++i) {
        bytes += char(quint8(marker_char(seed, field, i)) ^ mask);
        if (utf16)
            bytes += char(mask);
    }
    return bytes;
}

// How often the masked text occurs in the process's writable memory.
int occurrences(const QByteArray& masked) {
    constexpr size_t chunk = 4 << 20;
    void* buffer =
        ::mmap(nullptr, chunk, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (buffer == MAP_FAILED)
        return -1;
    const auto* own = static_cast<const char*>(buffer);
    const int mem = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (mem < 0 || !maps.open(QIODevice::ReadOnly)) {
        ::munmap(buffer, chunk);
        return -1;
    }
    const QList<QByteArray> lines = maps.readAll().split('\n');
    const size_t length = size_t(masked.size());
    const char first = char(quint8(masked[0]) ^ mask);
    int found = 0;
    for (const QByteArray& line : lines) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() < 2 || !parts[1].startsWith("rw"))
            continue;
        const QList<QByteArray> range = parts[0].split('-');
        const quint64 start = range.value(0).toULongLong(nullptr, 16);
        const quint64 end = range.value(1).toULongLong(nullptr, 16);
        if (start == quint64(quintptr(own)))
            continue; // the scan's own buffer
        // Chunks overlap by the marker's length less one, so no copy falls between two of
        // them; a copy that starts in the overlap is counted by the next chunk.
        const quint64 step = chunk - (length - 1);
        for (quint64 at = start; at < end; at += step) {
            const size_t want = size_t(std::min<quint64>(chunk, end - at));
            const ssize_t got = ::pread(mem, buffer, want, off_t(at));
            if (got < ssize_t(length))
                break;
            const bool last = at + quint64(got) >= end;
            const char* p = own;
            const char* const stop = own + got - length + 1; // last place a copy can start
            while (p < stop &&
                   (p = static_cast<const char*>(std::memchr(p, first, size_t(stop - p))))) {
                size_t i = 1;
                while (i < length && (quint8(p[i]) ^ mask) == quint8(masked[int(i)]))
                    ++i;
                if (i == length && (last || quint64(p - own) < step))
                    ++found;
                ++p;
            }
            if (last)
                break;
        }
    }
    ::close(mem);
    explicit_bzero(buffer, chunk);
    ::munmap(buffer, chunk);
    return found;
}

} // namespace

class TestMemoryAfterClose : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void closed_vault_leaves_no_clear_text_data();
    void closed_vault_leaves_no_clear_text();

private:
    std::unique_ptr<WindowHome> home;
    QByteArray seed;
    // Where each field is found, as "field in encoding: count" for every field found at all.
    QStringList copies(const QList<Field>& fields) const;
};

void TestMemoryAfterClose::initTestCase() {
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("a sanitizer build has no wiping heap (the address sanitizer keeps freed blocks, "
          "unwiped, in its quarantine), and the scan would read terabytes of its shadow memory");
#endif
}

void TestMemoryAfterClose::init() {
    home = std::make_unique<WindowHome>();
    home->guide_done();
    const QString vault = home->file_path("vault.tsp");
    home->configure(vault, test_keys::default_private(), test_keys::default_public());
    seed = QByteArray::number(QRandomGenerator::global()->generate64(), 36);
    const ProgramRun child =
        run_program(QCoreApplication::applicationFilePath(), {"--make-vault", vault, seed});
    QCOMPARE(child.code, 0);
}

void TestMemoryAfterClose::cleanup() {
    home.reset();
}

QStringList TestMemoryAfterClose::copies(const QList<Field>& fields) const {
    static const char* const names[] = {"account", "password", "purpose", "remark"};
    QStringList where;
    for (const Field field : fields)
        for (const bool utf16 : {false, true}) {
            const int count = occurrences(masked_marker(seed, field, utf16));
            if (count != 0)
                where << QStringLiteral("%1 in %2: %3")
                             .arg(names[int(field)], utf16 ? "UTF-16" : "UTF-8")
                             .arg(count);
        }
    return where;
}

void TestMemoryAfterClose::closed_vault_leaves_no_clear_text_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("Close") << "close";
    QTest::newRow("Save, which closes") << "save";
    QTest::newRow("Lock") << "lock";
    QTest::newRow("New Password File") << "new";
}

void TestMemoryAfterClose::closed_vault_leaves_no_clear_text() {
    QFETCH(QString, how);
    ScriptedPrompts* prompts = nullptr;
    auto window = std::make_unique<MainUI>(test_window_options(prompts));
    MainUI& w = *window;
    QVERIFY(read_in_window(w));
    QCoreApplication::processEvents();

    // While the vault is open its texts are there: the scan finds what it looks for.
    const QStringList open = copies({Field::Purpose, Field::Remark});
    QVERIFY2(open.join(' ').contains("purpose in UTF-16"), qPrintable(open.join(", ")));
    QVERIFY2(open.join(' ').contains("remark in UTF-8"), qPrintable(open.join(", ")));

    // The entry's password decrypted and shown in its detail dialog, then the dialog closed.
    QStringList in_dialog;
    prompts->dialog_handlers << [&](QDialog& dialog) {
        dialog.show();
        if (QTest::qWaitForWindowExposed(&dialog)) // drawn, its texts laid out
            in_dialog = copies({Field::Password});
        return int(QDialog::Rejected);
    };
    part<QSpinBox>(w, "decrypt_index_input")->setValue(1);
    part<QPushButton>(w, "decrypt_text_btn")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!prompts->dialogs_run.isEmpty(), 20000);
    QVERIFY2(in_dialog.join(' ').contains("password in UTF-16"), qPrintable(in_dialog.join(", ")));

    if (how == "close") {
        prompts->answers << QMessageBox::Yes;
        part<QPushButton>(w, "clear_data_btn")->click();
    } else if (how == "save") {
        part<QPushButton>(w, "encrypt_file_btn")->click();
    } else if (how == "lock") {
        part<QAction>(w, "lock_action")->trigger();
    } else {
        prompts->file_answers = QStringList{home->file_path("fresh.tsp")};
        w.create_new_password_file();
        QTRY_VERIFY_WITH_TIMEOUT(part<QTextEdit>(w, "log_text")
                                     ->toPlainText()
                                     .contains("New password file creation completed"),
                                 20000);
        QVERIFY(QFile::exists(home->file_path("fresh.tsp")));
    }
    // The new file's empty document may stay open; the read vault's is gone.
    QTRY_VERIFY_WITH_TIMEOUT((how == "new" || !w.vault()->is_open()) && !w.vault()->busy(), 20000);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();

    // The account is left out: the log names the entry it decrypted, as it should.
    const QStringList left = copies({Field::Password, Field::Purpose, Field::Remark});
    QVERIFY2(left.isEmpty(), qPrintable("Left in memory after the close: " + left.join(", ")));
}

int main(int argc, char* argv[]) {
    if (argc == 4 && QByteArray(argv[1]) == "--make-vault")
        return make_vault(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]));
    QApplication app(argc, argv);
    TestMemoryAfterClose test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_memory_after_close.moc"
