/*
 * Generates passwords from character classes under a named distribution. generate_password turns
 * the type names into character sets and hands them to one of five methods. These either give each
 * class a fixed share of the length through shared_draws or draw from one joined alphabet by
 * weight through weighted_draws. Random choices here come from secure_uniform, and _shuffle_string
 * hands its text to shuffled.
 */
#include "tools/PasswordGenerator.h"

#include "vault/base/SecureRandom.h"
#include "vault/base/TaskError.h"

#include <QVector>

const QString PasswordGenerator::digits = QStringLiteral("0123456789");
const QString PasswordGenerator::lowercase = QStringLiteral("abcdefghijklmnopqrstuvwxyz");
const QString PasswordGenerator::uppercase = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
const QString PasswordGenerator::special = QStringLiteral("!@^-_+[{}]:,./?#%^&*()~=");
const QString PasswordGenerator::confusing = QStringLiteral("0Ol1iI");

namespace {

// The set must not be empty, since there would be no index to draw.
QChar draw(const QString& set) {
    return set.at(int(secure_uniform(quint32(set.size()))));
}

QString draw_n(const QString& set, int n) {
    QString out;
    for (int i = 0; i < n; ++i)
        out += draw(set);
    return out;
}

// Shares `length` over the classes: the first (length mod c) get one more.
QString shared_draws(int length, const QStringList& classes, int already = 0) {
    // There must be at least one class, or the division fails. Length 16 over 3 classes gives base
    // 5 and extra 1, so 6, 5 and 5 characters. `already` is added to every class on top of length,
    // so the result has length + c * already characters.
    const int c = classes.size();
    const int base = length / c, extra = length % c;
    QString out;
    for (int i = 0; i < c; ++i)
        out += draw_n(classes[i], already + base + (i < extra ? 1 : 0));
    return out;
}

// Draws proportionally to whole-number weights (tenths), exactly.
QString weighted_draws(int length, const QString& alphabet, const QVector<quint32>& weights) {
    quint32 total = 0;
    for (quint32 w : weights)
        total += w;
    QString out;
    for (int i = 0; i < length; ++i) {
        // r lies below total, so the walk stops before it runs off the weights. With weights 8,
        // 13, 10 and r = 20, the first step leaves 12, which is below 13, so the second character
        // is taken. weights[k] must belong to alphabet.at(k).
        quint32 r = secure_uniform(total);
        int k = 0;
        while (r >= weights[k])
            r -= weights[k++];
        out += alphabet.at(k);
    }
    return out;
}

} // namespace

// These are the names generate_password recognises; a new class needs an entry in both places.
QStringList PasswordGenerator::all_types() {
    return {"digits", "lowercase", "uppercase", "special"};
}

QString PasswordGenerator::generate_password(int length, const QStringList& types,
                                             const QString& distribution) const {
    // Unknown names are skipped without an error, and a name given twice counts as two classes.
    // Only when nothing is left does the call throw.
    QStringList classes;
    for (const QString& t : types) {
        if (t == QLatin1String("digits"))
            classes << digits;
        else if (t == QLatin1String("lowercase"))
            classes << lowercase;
        else if (t == QLatin1String("uppercase"))
            classes << uppercase;
        else if (t == QLatin1String("special"))
            classes << special;
    }
    if (classes.isEmpty())
        throw TaskError(QStringLiteral("At least one character type must be selected"));
    const int n = std::max(length, 0);
    // shared_draws puts out one class after another, so without the shuffle a character's position
    // would tell its class.
    if (distribution == QLatin1String("uniform"))
        return _shuffle_string(_generate_uniform_distribution(n, classes));
    if (distribution == QLatin1String("weighted"))
        return _shuffle_string(_generate_weighted_distribution(n, classes));
    if (distribution == QLatin1String("frequency"))
        return _shuffle_string(_generate_frequency_distribution(n, classes));
    if (distribution == QLatin1String("security"))
        return _generate_security_distribution(n, classes);
    if (distribution == QLatin1String("readability"))
        return _shuffle_string(_generate_readability_distribution(n, classes));
    throw TaskError(QStringLiteral("Unsupported distribution type"));
}

QString PasswordGenerator::_generate_uniform_distribution(int length,
                                                          const QStringList& classes) const {
    return shared_draws(length, classes);
}

QString PasswordGenerator::_generate_weighted_distribution(int length,
                                                           const QStringList& classes) const {
    // Within one class all weights are equal, so plain draws give the same odds.
    if (classes.size() == 1)
        return draw_n(classes.first(), length);
    QString alphabet;
    QVector<quint32> weights;
    for (const QString& cls : classes) {
        // The weight applies to each character, so the size of a class counts too. For digits and
        // lowercase the total is 10 * 12 + 26 * 8 = 328, which gives digits 120 of 328, about 37%,
        // instead of 10 of 36, about 28%.
        const quint32 w = cls == special ? 15 : cls == digits ? 12 : cls == uppercase ? 10 : 8;
        for (const QChar ch : cls) {
            alphabet += ch;
            weights << w;
        }
    }
    return weighted_draws(length, alphabet, weights);
}

QString PasswordGenerator::_generate_frequency_distribution(int length,
                                                            const QStringList& classes) const {
    // A single class is drawn evenly; the weights below apply only when classes are mixed.
    if (classes.size() == 1)
        return draw_n(classes.first(), length);
    static const QString vowels = QStringLiteral("aeiouAEIOU");
    static const QString rare = QStringLiteral("qxzQXZ");
    QString alphabet;
    QVector<quint32> weights;
    for (const QString& cls : classes)
        for (const QChar ch : cls) {
            // Vowels, 0 and 1 come up less often than their neighbours, and rare letters more
            // often. Ten digits weigh 2 * 7 + 8 * 11 = 102 together, the 26 letters of one case 5
            // * 8 + 3 * 13 + 18 * 10 = 259.
            quint32 w;
            if (cls == lowercase || cls == uppercase)
                w = vowels.contains(ch) ? 8 : rare.contains(ch) ? 13 : 10;
            else if (cls == digits)
                w = (ch == QLatin1Char('0') || ch == QLatin1Char('1')) ? 7 : 11;
            else
                w = 13;
            alphabet += ch;
            weights << w;
        }
    return weighted_draws(length, alphabet, weights);
}

QString PasswordGenerator::_generate_security_distribution(int length,
                                                           const QStringList& classes) const {
    if (classes.size() == 1)
        return draw_n(classes.first(), length);
    const int c = classes.size();
    // Too short for every class: the class order is shuffled and the first `length` classes give
    // one character each, so length 2 with four classes yields two different classes.
    if (length < c) {
        QStringList order = classes;
        for (int i = order.size() - 1; i > 0; --i)
            order.swapItemsAt(i, int(secure_uniform(quint32(i + 1))));
        QString out;
        for (int i = 0; i < length; ++i)
            out += draw(order[i]);
        return out;
    }
    // One character per class is set aside and the rest is shared out. Length 10 with four classes
    // shares 6, giving 3, 3, 2 and 2. The check above keeps length - c from going negative.
    return shared_draws(length - c, classes, 1);
}

QString PasswordGenerator::_generate_readability_distribution(int length,
                                                              const QStringList& classes) const {
    QStringList filtered;
    for (const QString& cls : classes) {
        QString kept;
        for (const QChar ch : cls)
            if (!confusing.contains(ch))
                kept += ch;
        filtered << kept;
    }
    if (classes.size() == 1)
        return draw_n(filtered.first().isEmpty() ? classes.first() : filtered.first(), length);
    // An emptied class must go before the shares are counted, because draw cannot pick from an
    // empty set. If nothing remained, the unfiltered classes would be used.
    filtered.removeAll(QString());
    return shared_draws(length, filtered.isEmpty() ? classes : filtered);
}

QString PasswordGenerator::_shuffle_string(const QString& text) const {
    return shuffled(text);
}
