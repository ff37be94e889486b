#pragma once

#include "vault/exchange/Csv.h"
#include "vault/model/VaultDocument.h"

#include <QByteArray>
#include <vector>

// Comma-separated files and the document of an open vault: its entries as rows, rows added to
// it, and the export file. The window and the command line share these.
namespace csv_exchange {

// Every entry of the document, decrypted, in order.
std::vector<csv::Entry> rows_of(const Vault* document);

// What makes two entries the same (account, purpose and password), as a digest, so that a set
// of them holds no password.
QByteArray same_entry_digest(const QString& account, const QString& purpose,
                             const QString& password);

// The rows that are new to the document: those whose account, purpose and password neither
// the document nor an earlier row holds (all rows with allow_duplicates). `duplicates` counts
// the others.
std::vector<const csv::Entry*> new_rows(const Vault* document, const std::vector<csv::Entry>& rows,
                                        bool allow_duplicates, int* duplicates);

// Adds the rows to the document, in order, disabled where the file said so and with the row's
// time where it has one, and reports the
// changed document and "Imported N entries" to the sink.
void add_rows(TaskSink& sink, const VaultDocument& document,
              const std::vector<const csv::Entry*>& rows);

// Writes every entry of the document to a file of its owner's only (passwords in the clear).
// Returns how many; `warning` gets the write's warning (empty when there is none). Throws
// TaskError.
int export_to(const VaultDocument& document, const QString& path, QString* warning = nullptr);

} // namespace csv_exchange
