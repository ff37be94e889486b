// tessarin-cli against faults of what lies around it: a damaged file to import.
#include "common/TestSupport.h"
#include "vault/VaultFile.h"

#include <QtTest>

namespace {

using Result = ProgramRun;

Result cli(const QStringList& args, const QByteArray& input = QByteArray()) {
    return run_program(QStringLiteral(TESSARIN_CLI), args, input);
}

QStringList keys(const QString& vault) {
    return {"--vault",       vault,
            "--private-key", test_keys::default_private(),
            "--public-key",  test_keys::default_public()};
}

void write_bytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), qint64(bytes.size()));
}

} // namespace

class TestCliFaults : public QObject {
    Q_OBJECT
private slots:
    void init();
    void nul_byte_skips_its_row_and_no_other();

private:
    std::unique_ptr<QTemporaryDir> dir;
    QString vault;
};

void TestCliFaults::init() {
    dir = std::make_unique<QTemporaryDir>();
    vault = dir->filePath("v.tsp");
}

void TestCliFaults::nul_byte_skips_its_row_and_no_other() {
    QCOMPARE(cli({"create", "--vault", vault, "--public-key", test_keys::default_public()}).code,
             0);
    QByteArray text = "name,url,username,password,note\n";
    for (int row = 1; row <= 300; ++row) {
        const QByteArray n = QByteArray::number(row);
        text += "site" + n + ",https://s" + n + ".example,user" + n + ",pw" + n + ",note";
        if (row == 4)
            text += QByteArray("\0rest", 5);
        text += '\n';
    }
    const QString rows = dir->filePath("browser.csv");
    write_bytes(rows, text);
    const Result r = cli(QStringList{"import", "--csv", rows} + keys(vault), "\n");
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out, QStringLiteral("Rows added: 299\nRows skipped: 1\n"
                                   "  line 5: a NUL byte in column 5 (note)\n"));
    RecordingSink sink;
    vault_file::read_password(sink, vault, test_keys::default_private(), QString());
    QCOMPARE((*sink.document)["num_total"]["all"], Json("299"));
}

QTEST_MAIN(TestCliFaults)
#include "tst_cli_faults.moc"
