#pragma once

#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

// Strength levels with their display texts and inclusive score ranges.
enum class PasswordStrengthLevel { VERY_WEAK, WEAK, FAIR, GOOD, STRONG, VERY_STRONG };

QString display_text(PasswordStrengthLevel level);
int lowest_score(PasswordStrengthLevel level);
int highest_score(PasswordStrengthLevel level);

struct PasswordValidationResult {
    int score = 0;
    PasswordStrengthLevel strength_level = PasswordStrengthLevel::VERY_WEAK;
    QStringList feedback;
    bool is_valid = false;
};

// Rates a password from 0 to 100: length, character diversity, patterns and weak passwords,
// dates, and an entropy bonus. Patterns are compiled once; validate() has no side effects.
class PasswordStrengthChecker {
public:
    explicit PasswordStrengthChecker(int min_length = 8, int max_length = 128,
                                     int required_char_types = 3,
                                     const QStringList& disallowed_patterns = {},
                                     const QStringList& common_passwords = {},
                                     const QStringList& custom_words = {});

    PasswordValidationResult validate(const QString& password) const;
    // Whether the password is in the weak-password set (compared in lower case).
    bool is_common(const QString& password) const { return common.contains(password.toLower()); }

    std::pair<int, QStringList> _check_length(const QString& password) const;
    std::pair<int, QStringList> _check_character_diversity(const QString& password) const;
    std::pair<int, QStringList> _check_common_patterns(const QString& password) const;
    std::pair<int, QStringList> _check_date_patterns(const QString& password) const;
    double _calculate_entropy(const QString& password) const;
    PasswordStrengthLevel _determine_strength_level(int score) const;

    const int min_length;
    const int max_length;
    const int required_char_types;

private:
    QStringList pattern_texts;
    QVector<QRegularExpression> patterns;
    QVector<QRegularExpression> date_patterns;
    // The date patterns as one alternation: one search instead of one for each.
    QRegularExpression any_date;
    QSet<QString> common;
    QStringList custom;
};
