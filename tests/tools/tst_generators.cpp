/*
 * Checks two password generators, random_password and PasswordGenerator, by counting what they
 * produce. Where the share of each character class is fixed, a table row states it and each run
 * must match it exactly. Where characters are drawn by weight, the tests add up 128,000 of them
 * and compare frequencies within a tolerance. The tables list the classes in the order of the
 * counting helper: digits, lowercase, uppercase, anything else.
 */
#include "common/TestSupport.h"
#include "tools/PasswordGenerator.h"
#include "vault/base/SecureRandom.h"

#include <QHash>
#include <QtTest>

namespace {

// The three sets have no character in common, so the helpers below may test them in any order.
// What is in none of them, an accented letter included, counts as the fourth class.
const QString digits = "0123456789", lower = "abcdefghijklmnopqrstuvwxyz",
              upper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Characters per class: digits, lower, upper, other.
QVector<int> shares(const QString& s) {
    // Starting from four zeros makes an empty string give {0, 0, 0, 0}, as the row for length 0
    // expects.
    QVector<int> n(4, 0);
    for (const QChar c : s)
        ++n[digits.contains(c) ? 0 : lower.contains(c) ? 1 : upper.contains(c) ? 2 : 3];
    return n;
}

// Writes one letter per character, in place, so that a test can compare the order of the classes
// and not just their counts: "7aB!" gives "dlus".
QString class_sequence(const QString& s) {
    QString out;
    for (const QChar c : s)
        out += digits.contains(c) ? 'd' : lower.contains(c) ? 'l' : upper.contains(c) ? 'u' : 's';
    return out;
}

} // namespace

// Qt Test runs the private slots in turn. A slot ending in _data is not a test: it fills the table
// for the slot of the same name, which then runs once per row. A failing QCOMPARE or QVERIFY
// returns from its slot, so later lines may rely on what was checked before.
class TestGenerators : public QObject {
    Q_OBJECT
private slots:
    void quick_generator_shares_data();
    void quick_generator_shares();
    void shuffle_is_a_permutation();
    void advanced_exact_shares_data();
    void advanced_exact_shares();
    void readability_avoids_confusing_characters();
    void engine_errors();
    void caret_twice_as_likely_as_bang();
    void weighted_and_frequency_class_shares_data();
    void weighted_and_frequency_class_shares();
};

// The length is split evenly over the classes in use and the remainder goes out one each from the
// front. Length 10 over four classes is 2 each with 2 left over, so {3, 3, 2, 2}; length 16
// without specials is 5 each with 1 left over, so {6, 5, 5, 0}.
void TestGenerators::quick_generator_shares_data() {
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("typs");
    QTest::addColumn<QVector<int>>("expected");
    QTest::newRow("4 special") << 4 << 1 << QVector<int>{1, 1, 1, 1};
    QTest::newRow("4 alphanumeric") << 4 << 0 << QVector<int>{2, 1, 1, 0};
    QTest::newRow("5 special") << 5 << 1 << QVector<int>{2, 1, 1, 1};
    QTest::newRow("7 special") << 7 << 1 << QVector<int>{2, 2, 2, 1};
    QTest::newRow("9 alphanumeric") << 9 << 0 << QVector<int>{3, 3, 3, 0};
    QTest::newRow("10 special") << 10 << 1 << QVector<int>{3, 3, 2, 2};
    QTest::newRow("16 special") << 16 << 1 << QVector<int>{4, 4, 4, 4};
    QTest::newRow("16 alphanumeric") << 16 << 0 << QVector<int>{6, 5, 5, 0};
    QTest::newRow("18 special") << 18 << 1 << QVector<int>{5, 5, 4, 4};
    QTest::newRow("128 special") << 128 << 1 << QVector<int>{32, 32, 32, 32};
    QTest::newRow("128 alphanumeric") << 128 << 0 << QVector<int>{43, 43, 42, 0};
    QTest::newRow("0") << 0 << 1 << QVector<int>{0, 0, 0, 0};
}

void TestGenerators::quick_generator_shares() {
    QFETCH(int, length);
    QFETCH(int, typs);
    QFETCH(QVector<int>, expected);
    const QString pools[4] = {digits, lower, upper, "!@^-_+[{}]:,./?"};
    for (int run = 0; run < 50; ++run) {
        const QString key = random_password(length, typs);
        QCOMPARE(key.size(), length);
        QCOMPARE(shares(key), expected);
        for (int p = 0; p < 4; ++p) {
            QHash<QChar, int> counts;
            for (const QChar c : key)
                if (pools[p].contains(c))
                    ++counts[c];
            // Integer division plus one bounds how often a character may repeat. With 32 digits
            // expected from a pool of 10 the limit is 32 / 10 + 1 = 4; with 2 expected it is 1, so
            // the two must differ.
            const int limit = expected[p] / pools[p].size() + 1;
            for (int n : counts)
                QVERIFY(n <= limit); // drawn without replacement from that many copies
        }
        if (typs == 0)
            for (const QChar c : key)
                QVERIFY(c.isLetterOrNumber());
    }
}

void TestGenerators::shuffle_is_a_permutation() {
    const QString text = "abcdefghij0123";
    QSet<QString> seen;
    for (int i = 0; i < 200; ++i) {
        QString s = shuffled(text);
        // The shuffled text must be stored before the sort below changes s in place. Stored
        // afterwards, each of the 200 results would be the same sorted string and the set would
        // hold one element.
        seen.insert(s);
        std::sort(s.begin(), s.end());
        QString t = text;
        std::sort(t.begin(), t.end());
        QCOMPARE(s, t);
    }
    // Fourteen different characters have about 87 billion orders, so 200 shuffles should hardly
    // ever repeat one. A shuffle that returns its input, or picks from few orders, fails here.
    QVERIFY(seen.size() > 190);
}

void TestGenerators::advanced_exact_shares_data() {
    QTest::addColumn<QString>("distribution");
    QTest::addColumn<int>("length");
    QTest::addColumn<QVector<int>>("expected");
    QTest::addColumn<QString>("order"); // class sequence that must hold exactly, or ""
    QTest::newRow("uniform 4") << "uniform" << 4 << QVector<int>{1, 1, 1, 1} << "";
    QTest::newRow("uniform 10") << "uniform" << 10 << QVector<int>{3, 3, 2, 2} << "";
    QTest::newRow("readability 4") << "readability" << 4 << QVector<int>{1, 1, 1, 1} << "";
    QTest::newRow("security 4") << "security" << 4 << QVector<int>{1, 1, 1, 1} << "dlus";
    QTest::newRow("security 10") << "security" << 10 << QVector<int>{3, 3, 2, 2} << "dddllluuss";
    // An empty vector means that no fixed shares are expected: two characters cannot cover four
    // classes. The test checks for two different classes instead.
    QTest::newRow("security 2") << "security" << 2 << QVector<int>{} << "";
}

void TestGenerators::advanced_exact_shares() {
    QFETCH(QString, distribution);
    QFETCH(int, length);
    QFETCH(QVector<int>, expected);
    QFETCH(QString, order);
    PasswordGenerator g;
    for (int run = 0; run < 100; ++run) {
        const QString p = g.generate_password(length, PasswordGenerator::all_types(), distribution);
        QCOMPARE(p.size(), length);
        if (!expected.isEmpty())
            QCOMPARE(shares(p), expected);
        if (!order.isEmpty())
            QCOMPARE(class_sequence(p), order);
        if (length == 2) { // two different classes, one character each
            const QString seq = class_sequence(p);
            QVERIFY(seq[0] != seq[1]);
        }
    }
    // Classes are grouped in selection order.
    const QString s = g.generate_password(9, {"uppercase", "digits", "lowercase"}, "security");
    QCOMPARE(class_sequence(s), QStringLiteral("uuudddlll"));
}

void TestGenerators::readability_avoids_confusing_characters() {
    PasswordGenerator g;
    // Single types are tried as well as the full set, because a type used alone has to fill all 32
    // places from whatever is left after the confusing characters are taken out.
    for (const QStringList& types :
         QList<QStringList>{PasswordGenerator::all_types(), {"digits"}, {"uppercase"}}) {
        for (int i = 0; i < 300; ++i) {
            const QString p = g.generate_password(32, types, "readability");
            for (const QChar c : PasswordGenerator::confusing)
                QVERIFY(!p.contains(c));
        }
    }
}

// Unknown type names are skipped, not refused: "emoji" alone leaves no type and raises the error,
// while "bogus" next to "lowercase" still gives a password of full length.
void TestGenerators::engine_errors() {
    PasswordGenerator g;
    QCOMPARE(error_of([&] { g.generate_password(8, {"emoji"}); }),
             QStringLiteral("At least one character type must be selected"));
    QCOMPARE(error_of([&] { g.generate_password(8, PasswordGenerator::all_types(), "gaussian"); }),
             QStringLiteral("Unsupported distribution type"));
    QCOMPARE(g.generate_password(12, {"lowercase", "bogus"}).size(), 12);
}

// Bounds are many standard deviations wide: these cannot flake.
void TestGenerators::caret_twice_as_likely_as_bang() {
    PasswordGenerator g;
    int caret = 0, bang = 0;
    for (int i = 0; i < 1000; ++i)
        for (const QChar c : g.generate_password(128, {"special"}, "uniform")) {
            caret += c == '^';
            bang += c == '!';
        }
    // 128,000 draws: about 10,667 carets and 5,333 bangs.
    const double ratio = double(caret) / double(bang);
    // For independent draws the ratio has a standard deviation of about 0.03, so each bound lies
    // some six of them from 2.
    QVERIFY2(ratio > 1.8 && ratio < 2.2, qPrintable(QString::number(ratio)));
}

// Each share is the summed weight of a class divided by that of all classes, so the four
// numerators must add up to the denominator: 12 + 20.8 + 26 + 36 = 94.8. A changed weight alters
// the denominator, and with it all four values of the row.
void TestGenerators::weighted_and_frequency_class_shares_data() {
    QTest::addColumn<QString>("distribution");
    QTest::addColumn<QVector<double>>("expected"); // digits, lower, upper, special
    QTest::newRow("weighted") << "weighted"
                              << QVector<double>{12 / 94.8, 20.8 / 94.8, 26 / 94.8, 36 / 94.8};
    QTest::newRow("frequency") << "frequency"
                               << QVector<double>{10.2 / 93.2, 25.9 / 93.2, 25.9 / 93.2,
                                                  31.2 / 93.2};
}

void TestGenerators::weighted_and_frequency_class_shares() {
    QFETCH(QString, distribution);
    QFETCH(QVector<double>, expected);
    PasswordGenerator g;
    QVector<int> totals(4, 0);
    int n = 0;
    // Counts every character that turns up; only "q" and "a" are read afterwards.
    QHash<QChar, int> vowels_vs_rare;
    for (int i = 0; i < 1000; ++i) {
        const QString p = g.generate_password(128, PasswordGenerator::all_types(), distribution);
        const QVector<int> s = shares(p);
        for (int k = 0; k < 4; ++k)
            totals[k] += s[k];
        n += p.size();
        for (const QChar c : p)
            ++vowels_vs_rare[c];
    }
    for (int k = 0; k < 4; ++k) {
        const double share = double(totals[k]) / n;
        // At 128,000 characters the standard deviation of a share is below 0.0015, so 0.012 leaves
        // wide room for chance and still notices a class whose weight is clearly off.
        QVERIFY2(
            std::abs(share - expected[k]) < 0.012,
            qPrintable(QStringLiteral("class %1: %2 vs %3").arg(k).arg(share).arg(expected[k])));
    }
    if (distribution == "frequency") {
        // "q" weighs 1.3 and "a" 0.8: about 1.6 times as frequent.
        const double ratio = double(vowels_vs_rare['q']) / vowels_vs_rare['a'];
        QVERIFY2(ratio > 1.3 && ratio < 2.0, qPrintable(QString::number(ratio)));
    }
}

// Provides a main() without a GUI. The moc output is included below because the Q_OBJECT class is
// defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestGenerators)
#include "tst_generators.moc"
