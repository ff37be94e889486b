#pragma once

#include <QString>
#include <QStringList>

// The advanced generator: four character classes and five distributions. Every draw comes
// from the secure random source, without modulo bias.
class PasswordGenerator {
public:
    static const QString digits;
    static const QString lowercase;
    static const QString uppercase;
    static const QString special; // "^" stands twice: drawn twice as often
    static const QString confusing;

    static QStringList all_types();

    // Throws TaskError "At least one character type must be selected" or
    // "Unsupported distribution type".
    QString generate_password(int length = 8, const QStringList& types = all_types(),
                              const QString& distribution = QStringLiteral("uniform")) const;

    QString _generate_uniform_distribution(int length, const QStringList& classes) const;
    QString _generate_weighted_distribution(int length, const QStringList& classes) const;
    QString _generate_frequency_distribution(int length, const QStringList& classes) const;
    QString _generate_security_distribution(int length, const QStringList& classes) const;
    QString _generate_readability_distribution(int length, const QStringList& classes) const;
    QString _shuffle_string(const QString& text) const;
};
