#include "tools/PasswordStrengthChecker.h"

#include "tools/WeakPasswordArray.h"

#include <QHash>
#include <cmath>
#include <optional>

namespace {

// A character three or more times in a row; found by a linear scan, not by the regex engine.
const QString repeat_pattern = QStringLiteral("(.)\\1{2,}");

const QStringList default_patterns = {
    repeat_pattern,
    QStringLiteral("(012|123|234|345|456|567|678|789|890)"),
    QStringLiteral("(abc|bcd|cde|def|efg|fgh|ghi|hij|ijk|jkl|klm|lmn|mno|nop|opq|pqr|qrs|rst|stu|"
                   "tuv|uvw|vwx|wxy|xyz)"),
    QStringLiteral("(qwer|asdf|zxcv)"),
};

const QStringList keyboard_sequences = {"qwerty", "asdf", "zxcv", "1234"};

const QStringList date_texts = {
    QStringLiteral("\\b(19|20)\\d{2}(0[1-9]|1[0-2])(0[1-9]|[12]\\d|3[01])\\b"),
    QStringLiteral("\\b(0[1-9]|[12]\\d|3[01])(0[1-9]|1[0-2])(19|20)\\d{2}\\b"),
    QStringLiteral("\\b(0[1-9]|1[0-2])(0[1-9]|[12]\\d|3[01])(19|20)\\d{2}\\b"),
    QStringLiteral("\\b(0[1-9]|[12]\\d|3[01])[-/.](0[1-9]|1[0-2])[-/.](19|20)\\d{2}\\b"),
    QStringLiteral("\\b(0[1-9]|1[0-2])[-/.](0[1-9]|[12]\\d|3[01])[-/.](19|20)\\d{2}\\b"),
    QStringLiteral("\\b(19|20)\\d{2}[-/.](0[1-9]|1[0-2])[-/.](0[1-9]|[12]\\d|3[01])\\b"),
};

const QString date_found = QStringLiteral("Password contains date format");

// Word characters are letters, digits and underscore of any script, as for text patterns.
constexpr auto regex_options = QRegularExpression::UseUnicodePropertiesOption;

enum Class { Lower = 1, Upper = 2, Digit = 4, Special = 8 };

int class_of(uint c) {
    if (c >= 'a' && c <= 'z')
        return Lower;
    if (c >= 'A' && c <= 'Z')
        return Upper;
    if (c >= '0' && c <= '9')
        return Digit;
    if (c >= 0x20 && c <= 0x7e)
        return Special; // the blank and the ASCII punctuation
    return 0;
}

int classes_present(const QVector<uint>& chars) {
    int mask = 0;
    for (uint c : chars)
        mask |= class_of(c);
    return mask;
}

// 22·(1 − min(1, v/m)) truncated, where m = n/u is the mean count of the u distinct characters
// among the n and v the variance of their counts. With S = Σ count², v/m = (u·S − n²) / (u·n)
// exactly, so the score is computed on whole numbers: the same for every run and every order
// of the counts. 128 bits hold u·S for any length a QString can have.
int frequency_score(const QVector<uint>& chars) {
    if (chars.isEmpty())
        return 0;
    QHash<uint, quint64> counts;
    for (uint ch : chars)
        ++counts[ch];
    __extension__ typedef unsigned __int128 Wide; // a GCC and Clang type, not ISO C++
    Wide squares = 0;
    for (const quint64 count : counts)
        squares += Wide(count) * count;
    const Wide n = Wide(quint64(chars.size()));
    const Wide u = Wide(quint64(counts.size()));
    const Wide spread = u * squares - n * n; // u·S ≥ n² (Cauchy-Schwarz)
    const Wide scale = u * n;
    if (spread >= scale)
        return 0;
    return int(22 * (scale - spread) / scale);
}

// Whether a character other than a line end stands three or more times in a row, as the
// repeat pattern matches ('.' takes no line feed). One pass, whatever the length.
bool has_repeat(const QString& text) {
    const QVector<uint> chars = text.toUcs4();
    int run = 0;
    for (int i = 0; i < chars.size(); ++i) {
        run = (i > 0 && chars[i] == chars[i - 1]) ? run + 1 : 1;
        if (run >= 3 && chars[i] != '\n')
            return true;
    }
    return false;
}

// Whether three characters in a row are `first`, `first + 1` and `first + 2` for a `first` from
// `low` to `high`, as the digit and letter run patterns match.
bool has_rising_run(const QString& text, ushort low, ushort high) {
    const QChar* c = text.constData();
    for (int i = 0; i + 2 < text.size(); ++i) {
        const ushort u = c[i].unicode();
        if (u >= low && u <= high && c[i + 1].unicode() == u + 1 && c[i + 2].unicode() == u + 2)
            return true;
    }
    return false;
}

// The default patterns are found by a scan of their own, which says the same as the regex
// engine for them, without a match object per password.
std::optional<bool> scanned(const QString& pattern, const QString& text) {
    if (pattern == repeat_pattern)
        return has_repeat(text);
    if (pattern == default_patterns[1]) // 012 ... 789, and 890
        return has_rising_run(text, '0', '7') || text.contains(QLatin1String("890"));
    if (pattern == default_patterns[2]) // abc ... xyz
        return has_rising_run(text, 'a', 'x');
    if (pattern == default_patterns[3])
        return text.contains(QLatin1String("qwer")) || text.contains(QLatin1String("asdf")) ||
               text.contains(QLatin1String("zxcv"));
    return std::nullopt;
}

// Whether a pattern matches. An engine that gives up (too long a text for its limits) has not
// shown that the pattern is absent, so that counts as a match; a pattern that does not compile
// matches nothing.
bool pattern_found(const QRegularExpression& re, const QString& pattern, const QString& text) {
    if (const std::optional<bool> found = scanned(pattern, text))
        return *found;
    if (!re.isValid())
        return false;
    const QRegularExpressionMatch m = re.match(text);
    return m.hasMatch() || !m.isValid();
}

} // namespace

QString display_text(PasswordStrengthLevel level) {
    switch (level) {
    case PasswordStrengthLevel::VERY_WEAK:
        return QStringLiteral("Very Insecure");
    case PasswordStrengthLevel::WEAK:
        return QStringLiteral("Insecure");
    case PasswordStrengthLevel::FAIR:
        return QStringLiteral("Weak");
    case PasswordStrengthLevel::GOOD:
        return QStringLiteral("Medium");
    case PasswordStrengthLevel::STRONG:
        return QStringLiteral("Strong");
    case PasswordStrengthLevel::VERY_STRONG:
        return QStringLiteral("Very Secure");
    }
    return QString();
}

int lowest_score(PasswordStrengthLevel level) {
    static const int lows[] = {0, 11, 21, 41, 61, 81};
    return lows[int(level)];
}

int highest_score(PasswordStrengthLevel level) {
    static const int highs[] = {10, 20, 40, 60, 80, 100};
    return highs[int(level)];
}

PasswordStrengthChecker::PasswordStrengthChecker(int min_len, int max_len, int required,
                                                 const QStringList& disallowed,
                                                 const QStringList& common_passwords,
                                                 const QStringList& custom_words)
    : min_length(min_len), max_length(max_len), required_char_types(required),
      pattern_texts(disallowed.isEmpty() ? default_patterns : disallowed) {
    for (const QString& p : pattern_texts)
        patterns.append(QRegularExpression(p, regex_options));
    for (const QString& p : date_texts)
        date_patterns.append(QRegularExpression(p, regex_options));
    any_date = QRegularExpression("(?:" + date_texts.join(")|(?:") + ")", regex_options);
    for (const QString& w : common_passwords.isEmpty() ? weak_passwords::list() : common_passwords)
        common.insert(w.toLower());
    for (const QString& w : custom_words)
        custom.append(w.toLower());
}

std::pair<int, QStringList> PasswordStrengthChecker::_check_length(const QString& password) const {
    const int n = password.toUcs4().size();
    if (n < min_length)
        return {-20,
                {QStringLiteral("Password length insufficient, at least %1 characters required")
                     .arg(min_length)}};
    double score;
    if (n < 8)
        score = 2.0 * n;
    else if (n <= 12)
        score = 10 + 2.0 * (n - 8);
    else if (n <= 16)
        score = 18 + 1.75 * (n - 12);
    else if (n <= 20)
        score = 25;
    else
        score = std::min(35.0, 25 + 0.5 * (n - 20));
    return {int(std::trunc(score)), {}};
}

std::pair<int, QStringList>
PasswordStrengthChecker::_check_character_diversity(const QString& password) const {
    const QVector<uint> chars = password.toUcs4();
    const int mask = classes_present(chars);
    const int c = ((mask & Lower) ? 1 : 0) + ((mask & Upper) ? 1 : 0) + ((mask & Digit) ? 1 : 0) +
                  ((mask & Special) ? 1 : 0);
    QStringList messages;
    if (c < required_char_types)
        messages << QStringLiteral("Password should contain at least %1 character types (lowercase "
                                   "letters, uppercase "
                                   "letters, digits, special characters)")
                        .arg(required_char_types);
    return {std::min(50, 7 * c + frequency_score(chars)), messages};
}

std::pair<int, QStringList>
PasswordStrengthChecker::_check_common_patterns(const QString& password) const {
    const QString p = password.toLower();
    int penalty = 0;
    QStringList messages;
    for (int i = 0; i < patterns.size(); ++i)
        if (pattern_found(patterns[i], pattern_texts[i], p)) {
            penalty += 15;
            messages
                << QStringLiteral("Password contains disallowed pattern: %1").arg(pattern_texts[i]);
        }
    if (common.contains(p)) {
        penalty += 30;
        messages << QStringLiteral("Password is a common weak password");
    }
    for (const QString& word : custom)
        if (!word.isEmpty() && p.contains(word)) {
            penalty += 20;
            messages << QStringLiteral("Password contains personal information: %1").arg(word);
        }
    for (const QString& sequence : keyboard_sequences)
        if (p.contains(sequence)) {
            penalty += 10;
            messages << QStringLiteral("Password contains keyboard sequence: %1").arg(sequence);
        }
    return {std::max(-50, -penalty), messages};
}

std::pair<int, QStringList>
PasswordStrengthChecker::_check_date_patterns(const QString& password) const {
    // Every date pattern holds a year's "19" or "20": without one, none can match. (A text long
    // enough for the engine to give up on is left to the engine.)
    if (password.size() < 4096) {
        if (!password.contains(QLatin1String("19")) && !password.contains(QLatin1String("20")))
            return {0, {}};
        // Any one of them matches where their alternation does.
        const QRegularExpressionMatch m = any_date.match(password);
        if (m.isValid())
            return m.hasMatch() ? std::pair<int, QStringList>{-15, {date_found}}
                                : std::pair<int, QStringList>{0, {}};
    }
    for (int i = 0; i < date_patterns.size(); ++i)
        if (pattern_found(date_patterns[i], date_texts[i], password))
            return {-15, {date_found}};
    return {0, {}};
}

double PasswordStrengthChecker::_calculate_entropy(const QString& password) const {
    const QVector<uint> chars = password.toUcs4();
    const int mask = classes_present(chars);
    const int pool = ((mask & Lower) ? 26 : 0) + ((mask & Upper) ? 26 : 0) +
                     ((mask & Digit) ? 10 : 0) + ((mask & Special) ? 33 : 0);
    if (chars.isEmpty() || pool == 0)
        return 0;
    return chars.size() * std::log2(double(pool));
}

PasswordStrengthLevel PasswordStrengthChecker::_determine_strength_level(int score) const {
    for (int level = int(PasswordStrengthLevel::VERY_STRONG); level >= 0; --level) {
        const auto l = PasswordStrengthLevel(level);
        if (score >= lowest_score(l) && score <= highest_score(l))
            return l;
    }
    return PasswordStrengthLevel::VERY_WEAK;
}

PasswordValidationResult PasswordStrengthChecker::validate(const QString& password) const {
    PasswordValidationResult result;
    int total = 0;
    for (const auto& part : {_check_length(password), _check_character_diversity(password),
                             _check_common_patterns(password), _check_date_patterns(password)}) {
        total += part.first;
        result.feedback += part.second;
    }
    total += std::min(25, int(std::trunc(_calculate_entropy(password) / 3)));
    result.score = std::clamp(total, 0, 100);
    result.strength_level = _determine_strength_level(result.score);
    result.is_valid = result.score >= lowest_score(PasswordStrengthLevel::FAIR);
    return result;
}
