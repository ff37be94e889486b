#pragma once

#include <QString>
#include <optional>

// A text read from a vault or another file (an account, a remark, a column name) as it may be
// written to a terminal: nothing in it can move the cursor, change the terminal (escape
// sequences, a title, a bell), reorder what follows, or break the line it is on. A backslash,
// tab, line feed and carriage return become \\, \t, \n and \r; any other C0 control, DEL and
// the C1 controls \xHH; bidirectional controls and the line and paragraph separators \uHHHH.
// Every command prints such texts through it. With Backslashes::only_among_escapes a text that
// needs no other escape is printed exactly, backslashes included (a password to be typed
// elsewhere); a backslash is doubled only beside other escapes.
enum class Backslashes { always_doubled, only_among_escapes };
QString for_terminal(const QString& text, Backslashes backslashes = Backslashes::always_doubled);

// Reads secrets: from the terminal without echo, or one per line from standard input.
class SecretReader {
public:
    explicit SecretReader(bool from_stdin) : from_stdin_(from_stdin) {}
    // The next secret; nothing at the end of input.
    std::optional<QString> read(const QString& prompt);

private:
    bool from_stdin_;
};
