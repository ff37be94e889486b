#pragma once

#include <QString>
#include <optional>

// Reads secrets: from the terminal without echo, or one per line from standard input.
class SecretReader {
public:
    explicit SecretReader(bool from_stdin) : from_stdin_(from_stdin) {}
    // The next secret; nothing at the end of input.
    std::optional<QString> read(const QString& prompt);

private:
    bool from_stdin_;
};
