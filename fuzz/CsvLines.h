#pragma once
// Whether an import accounts for every line of its file: each line is empty, the header, a row
// read, a row skipped with its reason, or a later line of a quoted field of one of these. A
// reader that stops early (or skips a line without a word) leaves a line unaccounted for, even
// though it does not crash.
#include "vault/exchange/Csv.h"

#include <QList>
#include <algorithm>

namespace csv_lines {

// The first line (1-based) the import does not account for; 0 when every line is.
inline int first_unaccounted(const QByteArray& data, const csv::Import& imported) {
    // The lines as the bytes have them, counted here and not by the reader.
    QList<QByteArray> lines = data.split('\n');
    if (!lines.isEmpty() && lines.front().startsWith("\xEF\xBB\xBF"))
        lines.front().remove(0, 3);
    std::vector<bool> covered(size_t(lines.size()) + 1, false);

    // The records with the import's separator: each spans its first line and one more for each
    // line break inside its quoted fields.
    std::vector<csv::Record> records = csv::read(data, imported.separator);
    struct Wipe {
        std::vector<csv::Record>& r;
        ~Wipe() { csv::wipe(r); }
    } const wipe{records};
    int next_free = 1;
    for (const csv::Record& record : records) {
        int span = 1;
        for (const QString& field : record.fields)
            span += int(field.count(QLatin1Char('\n')));
        if (record.line < next_free || record.line + span - 1 > lines.size())
            return std::max(record.line, 1);
        for (int l = record.line; l < record.line + span; ++l)
            covered[size_t(l)] = true;
        next_free = record.line + span;
    }
    for (int l = 1; l <= lines.size(); ++l) {
        const QByteArray& text = lines.at(l - 1);
        if (!covered[size_t(l)] && !text.isEmpty() && text != "\r")
            return l;
    }

    // Every record after the header is an entry or a skipped row with its reason, once.
    QList<int> rows;
    for (size_t r = 1; r < records.size(); ++r)
        rows << records[r].line;
    QList<int> taken;
    for (const csv::Entry& e : imported.entries)
        taken << e.line;
    for (const csv::Skipped& s : imported.skipped) {
        if (s.why.isEmpty())
            return s.line;
        taken << s.line;
    }
    std::sort(taken.begin(), taken.end());
    for (int k = 0; k < std::max(rows.size(), taken.size()); ++k)
        if (rows.value(k, -1) != taken.value(k, -1))
            return std::max(std::min(rows.value(k, 1 << 30), taken.value(k, 1 << 30)), 1);
    return 0;
}

} // namespace csv_lines
