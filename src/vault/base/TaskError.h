#pragma once

#include <QString>
#include <nlohmann/json.hpp>
#include <stdexcept>

// Every stored document (vault, settings, guide status) keeps its members in order.
using Json = nlohmann::ordered_json;

// A failure with the text the user sees. Tasks raise it; the task runner turns it into
// one error text.
class TaskError : public std::runtime_error {
public:
    explicit TaskError(const QString& text) : std::runtime_error(text.toStdString()), text_(text) {}
    const QString& text() const { return text_; }

private:
    QString text_;
};

// The private key file would not open with the passphrase it was given (or it is damaged in a
// way that cannot be told apart from that): asking for the passphrase again may help.
class WrongPassphraseError : public TaskError {
public:
    using TaskError::TaskError;
};

// A text that may already end a sentence, followed by the next sentence: one full stop between
// them, never two ("... was kept: no room left." then "Nothing was changed.").
inline QString then_sentence(const QString& text, const QString& next) {
    const QString first = text.trimmed();
    const bool ended = first.endsWith(QLatin1Char('.')) || first.endsWith(QLatin1Char('!')) ||
                       first.endsWith(QLatin1Char('?'));
    return first + (ended ? QStringLiteral(" ") : QStringLiteral(". ")) + next;
}
