/*
 * Tests the password strength checker at two levels: the total that validate() gives, and the
 * parts it is summed from, which are called directly. The data tables pair passwords with an
 * expected score, feedback message and date penalty, and scores() also adds up the parts itself,
 * so a row without a fixed score is still checked. Further tests cover length points, the weak
 * password list and the score bands. The last ones compare the checker's own pattern and date
 * search with QRegularExpression. One checker object serves the tests, except where a custom
 * pattern list is needed.
 */
#include "tools/PasswordStrengthChecker.h"
#include "tools/WeakPasswordArray.h"

#include <QRandomGenerator>
#include <QtTest>
#include <algorithm>

Q_DECLARE_METATYPE(PasswordStrengthLevel)

class TestStrengthChecker : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs a slot ending in _data first and then calls the slot of the same name once per
    // row. The names and types in QFETCH must match those in addColumn, or the row fails when it
    // runs.
    void scores_data();
    void scores();
    void length_part_data();
    void length_part();
    void weak_list();
    void levels();
    void engine_failure_is_no_pass();
    void patterns_agree_with_the_regex_engine_data();
    void patterns_agree_with_the_regex_engine();

private:
    // The 6 is the minimum length, which the feedback for the empty password quotes. Changing it
    // would also move the length points in length_part_data().
    PasswordStrengthChecker checker{6, 128};
};

void TestStrengthChecker::scores_data() {
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("score");       // -1: only the clamp rule is checked
    QTest::addColumn<QString>("message"); // one message the feedback must hold ("" none required)
    QTest::addColumn<bool>("date_penalty");
    QTest::newRow("password") << "password" << 18 << "Password is a common weak password" << false;
    QTest::newRow("P@ssw0rd") << "P@ssw0rd" << 44 << "Password is a common weak password" << false;
    QTest::newRow("capitalised weak entry")
        << "PASSWORD" << -1 << "Password is a common weak password" << false;
    // The weak list, the keyboard sequence and the qwer pattern can all take points from this one
    // word. scores() checks that the pattern part stops at -50.
    QTest::newRow("cap at -50") << "qwerty" << -1 << "Password contains keyboard sequence: qwerty"
                                << false;
    // Patterns are searched in the lower-cased text: xAaAy7! becomes xaaay7!, which holds three
    // equal letters in a row.
    QTest::newRow("repetition across case")
        << "xAaAy7!" << -1 << "Password contains disallowed pattern: (.)\\1{2,}" << false;
    QTest::newRow("890 ascending")
        << "k890Z!" << -1
        << "Password contains disallowed pattern: (012|123|234|345|456|567|678|789|890)" << false;
    QTest::newRow("date alone") << "20240101" << -1 << "Password contains date format" << true;
    // A date counts only between word boundaries. Letters and the underscore are word characters,
    // so x20240101 and _20240101 are no dates, while a hyphen or a blank in front leaves the date
    // standing.
    QTest::newRow("date after letter") << "x20240101" << -1 << "" << false;
    QTest::newRow("date after underscore") << "_20240101" << -1 << "" << false;
    QTest::newRow("date after punctuation")
        << "-20240101" << -1 << "Password contains date format" << true;
    QTest::newRow("date after blank")
        << "a 20240101" << -1 << "Password contains date format" << true;
    // Boundaries follow Unicode: é is a letter here, so it hides the date just as x does. A check
    // for ASCII letters alone would wrongly take off 15 points.
    QTest::newRow("date after non-ASCII letter")
        << QString::fromUtf8(u8"\u00e920240101") << -1 << "" << false;
    QTest::newRow("date before non-ASCII letter")
        << QString::fromUtf8(u8"20240101\u00e9") << -1 << "" << false;
    // Day and month are checked by range, not against a calendar, so 31 February is still a date.
    QTest::newRow("day.month.year")
        << "31.02.1999" << -1 << "Password contains date format" << true;
    QTest::newRow("month/day/year")
        << "12/31/2099" << -1 << "Password contains date format" << true;
    QTest::newRow("year-month-day")
        << "Xy!1999-12-31" << -1 << "Password contains date format" << true;
    // No layout fits 20241301: year first gives month 13, and with the year last the text would
    // have to end in 19xx or 20xx, but it ends in 1301.
    QTest::newRow("month 13") << "Zq!20241301" << -1 << "" << false;
    // The sum of the parts can fall below zero for short input, and the clamp brings it back to 0.
    QTest::newRow("empty") << "" << 0
                           << "Password length insufficient, at least 6 characters required"
                           << false;
    QTest::newRow("long and varied") << "Vq7#mR2$kL9@pW4&zN8!" << -1 << "" << false;
    // The frequency part lands exactly on a whole number here (10, 13 and 13): rounding errors
    // of a floating-point sum took one point off in some runs.
    QTest::newRow("frequency exactly 10") << "rmp2elAibeelyieP" << 81 << "" << false;
    QTest::newRow("frequency exactly 13") << "J8JJ88JJ8JJ" << 61 << "" << false;
    QTest::newRow("frequency exactly 13, with a repeat") << "aaaaaaabbbb" << 38 << "" << false;
    // Runs longer than the regex engine's limits are still repeats.
    QTest::newRow("one letter 100000 times")
        << QString(100000, 'a') << 74 << "Password contains disallowed pattern: (.)\\1{2,}"
        << false;
    QTest::newRow("varied start, then a letter 100000 times")
        << "Xy7!" + QString(100000, 'b') << 73 << "Password contains disallowed pattern: (.)\\1{2,}"
        << false;
    QTest::newRow("run of 65536") << "Xy7!" + QString(65536, 'b') << -1
                                  << "Password contains disallowed pattern: (.)\\1{2,}" << false;
    QTest::newRow("two of a kind is no repeat") << "Xy7!bbXy7!" << -1 << "" << false;
    // A character outside the basic plane takes two UTF-16 units. A search by units would see two
    // values taking turns and find no three in a row, so the repeat has to be found by whole
    // characters.
    QTest::newRow("astral repeat")
        << QString::fromUtf8(u8"Xy7!\U0001F510\U0001F510\U0001F510") << -1
        << "Password contains disallowed pattern: (.)\\1{2,}" << false;
}

// Checks rules that hold for every row first, then facts about single passwords, picked by their
// text, that have no column in the table.
void TestStrengthChecker::scores() {
    QFETCH(QString, password);
    QFETCH(int, score);
    QFETCH(QString, message);
    QFETCH(bool, date_penalty);
    const PasswordValidationResult r = checker.validate(password);
    const int parts = checker._check_length(password).first +
                      checker._check_character_diversity(password).first +
                      checker._check_common_patterns(password).first +
                      checker._check_date_patterns(password).first +
                      std::min(25, int(checker._calculate_entropy(password) / 3));
    // The parts may add up to less than 0 or more than 100, so the clamp belongs to the rule. For
    // qwerty, six characters earn 12 points while the patterns cost 50.
    QCOMPARE(r.score, std::clamp(parts, 0, 100));
    if (score >= 0)
        QCOMPARE(r.score, score);
    if (!message.isEmpty())
        QVERIFY2(r.feedback.contains(message), qPrintable(r.feedback.join(" | ")));
    QCOMPARE(checker._check_date_patterns(password).first, date_penalty ? -15 : 0);
    // Validity hangs on the score alone: 21 is the lowest score that passes, so "password" with 18
    // fails and "P@ssw0rd" with 44 passes although it is on the weak list.
    QCOMPARE(r.is_valid, r.score >= 21);
    // The band limits from lowest_score() and highest_score() must fit the level that validate()
    // chose. If they drift apart from _determine_strength_level(), this fails.
    QVERIFY(r.score >= lowest_score(r.strength_level) &&
            r.score <= highest_score(r.strength_level));
    // The order of the feedback matters here: the note on character types comes ahead of the one
    // on the weak password.
    if (password == "password") {
        QCOMPARE(r.strength_level, PasswordStrengthLevel::WEAK);
        QCOMPARE(display_text(r.strength_level), QStringLiteral("Insecure"));
        QVERIFY(!r.is_valid);
        QVERIFY(
            r.feedback.first().startsWith("Password should contain at least 3 character types"));
    }
    if (password == "P@ssw0rd") {
        QCOMPARE(r.strength_level, PasswordStrengthLevel::GOOD);
        QCOMPARE(display_text(r.strength_level), QStringLiteral("Medium"));
        QVERIFY(r.is_valid);
    }
    if (password == "qwerty")
        QCOMPARE(checker._check_common_patterns(password).first, -50);
    // A score of 81 already reads as Very Secure, so a point lost to rounding could change the
    // text the user sees as well as the number.
    if (password == "rmp2elAibeelyieP")
        QCOMPARE(display_text(r.strength_level), QStringLiteral("Very Secure"));
    if (password == "Xy7!bbXy7!")
        QVERIFY(checker._check_common_patterns(password).second.isEmpty());
    // Entropy gives one point for three bits and stops at 25, so this password must reach at least
    // 75 bits.
    if (password == "Vq7#mR2$kL9@pW4&zN8!")
        QCOMPARE(std::min(25, int(checker._calculate_entropy(password) / 3)), 25);
}

void TestStrengthChecker::length_part_data() {
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("part");
    // The points do not rise steadily: 7 characters give 14 but 8 give 10. Five characters, one
    // below the minimum, cost 20. From 40 on the rows stay at 35, even at 200, which is past the
    // 128 given to the checker.
    const int table[][2] = {{5, -20}, {6, 12},  {7, 14},  {8, 10},  {12, 18}, {13, 19}, {14, 21},
                            {15, 23}, {16, 25}, {20, 25}, {22, 26}, {40, 35}, {200, 35}};
    for (const auto& row : table)
        QTest::addRow("n=%d", row[0]) << row[0] << row[1];
}

void TestStrengthChecker::length_part() {
    QFETCH(int, n);
    QFETCH(int, part);
    QCOMPARE(checker._check_length(QString(n, 'x')).first, part);
    // Characters are counted, not UTF-16 units or bytes.
    QString astral;
    // With n = 6 the text has 12 UTF-16 units. Counting units would give the 18 points of a
    // 12-character password in place of 12.
    for (int i = 0; i < n; ++i)
        astral += QString::fromUtf8(u8"\U0001F510");
    QCOMPARE(checker._check_length(astral).first, part);
}

void TestStrengthChecker::weak_list() {
    const QStringList& list = weak_passwords::list();
    QCOMPARE(list.size(), 1000);
    for (const char* w :
         {"root", "123456", "admin", "password", "111111", "abc123", "P@ssw0rd", "1qaz@WSX"})
        QVERIFY2(list.contains(QString::fromLatin1(w)), w);
    // Entries are printable ASCII without blanks, codes 33 to 126, and at most 32 characters long.
    // A damaged entry in the list, such as one with a stray control character, shows up here.
    for (const QString& w : list) {
        QVERIFY(w.size() >= 1 && w.size() <= 32);
        for (const QChar c : w)
            QVERIFY(c.unicode() > 32 && c.unicode() < 127);
    }
}

// Both sides of a band edge are tried where a slip by one would matter: 10 and 11, 40 and 41. A
// negative number must land in the lowest band too.
void TestStrengthChecker::levels() {
    const QList<QPair<int, PasswordStrengthLevel>> cases = {
        {0, PasswordStrengthLevel::VERY_WEAK},     {10, PasswordStrengthLevel::VERY_WEAK},
        {11, PasswordStrengthLevel::WEAK},         {21, PasswordStrengthLevel::FAIR},
        {40, PasswordStrengthLevel::FAIR},         {41, PasswordStrengthLevel::GOOD},
        {61, PasswordStrengthLevel::STRONG},       {81, PasswordStrengthLevel::VERY_STRONG},
        {100, PasswordStrengthLevel::VERY_STRONG}, {-5, PasswordStrengthLevel::VERY_WEAK}};
    for (const auto& c : cases)
        QCOMPARE(checker._determine_strength_level(c.first), c.second);
}

void TestStrengthChecker::engine_failure_is_no_pass() {
    // A pattern of the caller's own that the engine gives up on counts as found, never as absent.
    const PasswordStrengthChecker custom(6, 128, 3, {"(a)\\1{2,}", "(zz)"});
    // The list given to the constructor takes the place of the default patterns: this text would
    // also match the default repeat pattern, yet a single message is expected.
    const QString text = QString(100000, 'a');
    // Guards the premise of the test: if the engine could finish this match, the next check would
    // pass without touching the failure path.
    QVERIFY(!QRegularExpression("(a)\\1{2,}").match(text).isValid()); // the engine does give up
    QCOMPARE(custom._check_common_patterns(text).second,
             QStringList{"Password contains disallowed pattern: (a)\\1{2,}"});
    QCOMPARE(custom._check_common_patterns("Kx9!mq").second, QStringList());
}

// The checker finds its default patterns and dates without the regex engine where it can: it
// must say what the engine says, for edge cases and for many texts made of the patterns' parts.
void TestStrengthChecker::patterns_agree_with_the_regex_engine_data() {
    QTest::addColumn<QString>("text");
    // Several texts sit at the ends of a character range, where comparing neighbouring codes goes
    // wrong: the colon follows 9, the slash precedes 0, the brace follows z and the backtick
    // precedes a. 890 is a run although 0 does not follow 9 in code order.
    for (const char* text :
         {"",     "ab",         "012",        "0123",       "789",        "890",
          "8901", "89:",        "/01",        "xyz",        "wxyz",       "yz{",
          "`ab",  "abd",        "ABC",        "qwe",        "Qwer",       "asdF",
          "zxcv", "19990101",   "1999-01-01", "01.12.2019", "12/31/2020", "x20240231y",
          "a19b", "2019_12_01", "_20191201_", "AAA"})
        QTest::newRow(text) << QString::fromUtf8(text);
    QTest::newRow("arabic-indic digits") << QString::fromUtf8("\u0662\u0660\u0661\u0669");
    QTest::newRow("full-width 2019") << QString::fromUtf8("\uff12\uff10\uff11\uff19");
    QTest::newRow("letter before a date") << QString::fromUtf8("\u00e919991231");
    // The Kelvin sign lower-cases to a plain k, so this text turns into xklm and holds the run
    // klm.
    QTest::newRow("kelvin sign") << QString::fromUtf8("x\u212alm");
    const QString parts = QStringLiteral("0123456789abcdwxyzqwerasdfzxcvABQ-/._ ");
    // The fixed seed gives the same 3000 texts in each run, so a failing row can be repeated by
    // its number. Lengths run from 3 to 12, enough for a date of 8 digits or of 10 characters with
    // separators.
    QRandomGenerator random(5);
    for (int i = 0; i < 3000; ++i) {
        QString text;
        const int length = 3 + int(random.bounded(10));
        for (int k = 0; k < length; ++k)
            text += parts.at(int(random.bounded(parts.size())));
        QTest::newRow(qPrintable(QStringLiteral("random %1").arg(i))) << text;
    }
}

void TestStrengthChecker::patterns_agree_with_the_regex_engine() {
    QFETCH(QString, text);
    // The Unicode option makes \b and \d in the engine go by Unicode letters and digits. Without
    // it é before a date would count as a boundary and the two sides would differ.
    const auto engine = [](const QString& pattern, const QString& subject) {
        return QRegularExpression(pattern, QRegularExpression::UseUnicodePropertiesOption)
            .match(subject)
            .hasMatch();
    };
    const QStringList patterns = {
        "(.)\\1{2,}", "(012|123|234|345|456|567|678|789|890)",
        "(abc|bcd|cde|def|efg|fgh|ghi|hij|ijk|jkl|klm|lmn|mno|nop|opq|pqr|qrs|rst|stu|tuv|uvw|vwx|"
        "wxy|xyz)",
        "(qwer|asdf|zxcv)"};
    // The checker gets the text as typed and lowers it itself, while the engine has to be handed
    // the lowered text.
    const QStringList found = checker._check_common_patterns(text).second;
    for (const QString& pattern : patterns)
        QCOMPARE(found.contains("Password contains disallowed pattern: " + pattern),
                 engine(pattern, text.toLower()));
    const QStringList dates = {
        "\\b(19|20)\\d{2}(0[1-9]|1[0-2])(0[1-9]|[12]\\d|3[01])\\b",
        "\\b(0[1-9]|[12]\\d|3[01])(0[1-9]|1[0-2])(19|20)\\d{2}\\b",
        "\\b(0[1-9]|1[0-2])(0[1-9]|[12]\\d|3[01])(19|20)\\d{2}\\b",
        "\\b(0[1-9]|[12]\\d|3[01])[-/.](0[1-9]|1[0-2])[-/.](19|20)\\d{2}\\b",
        "\\b(0[1-9]|1[0-2])[-/.](0[1-9]|[12]\\d|3[01])[-/.](19|20)\\d{2}\\b",
        "\\b(19|20)\\d{2}[-/.](0[1-9]|1[0-2])[-/.](0[1-9]|[12]\\d|3[01])\\b"};
    // Dates are searched in the text as typed. One hit is enough and the penalty is not added up:
    // 01.12.2019 reads both as day first and as month first, yet costs 15 once.
    const bool date =
        std::any_of(dates.begin(), dates.end(), [&](const QString& d) { return engine(d, text); });
    QCOMPARE(checker._check_date_patterns(text).first, date ? -15 : 0);
}

// No widget or clipboard is used, so the test runs without a GUI application or a display.
QTEST_GUILESS_MAIN(TestStrengthChecker)
#include "tst_strength_checker.moc"
