// A comma-separated file given to tessarin-cli import.
#include "CsvLines.h"
#include "FuzzSupport.h"
#include "vault/exchange/Csv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input = bytes(data, size);
    try {
        const csv::Import imported = csv::import_entries(input);
        // No line of the file is lost: each is a row read, a row skipped with its reason, part
        // of a quoted field, or empty.
        if (csv_lines::first_unaccounted(input, imported) != 0)
            __builtin_trap();
        // What was read must write back as the same records.
        for (const csv::Entry& e : imported.entries) {
            const QStringList fields{e.account, e.password, e.purpose, e.remark};
            const std::vector<csv::Record> back = csv::read(csv::line(fields));
            if (back.size() != 1 || back.front().fields != fields)
                __builtin_trap();
        }
    } catch (const csv::FormatError& e) {
        if (e.line < 1 || e.why.isEmpty())
            __builtin_trap();
    }
    return 0;
}
