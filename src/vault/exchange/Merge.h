#pragma once

#include "vault/exchange/Csv.h"
#include "vault/model/VaultDocument.h"

#include <QString>
#include <functional>
#include <vector>

// Merging a second copy of a vault (one edited elsewhere, or left beside it by a sync tool)
// into the open one. Entries are compared in the clear, by digest: an entry counts as present
// when its account, purpose, remark and password are all equal. An incoming entry with the
// account and purpose of one present but another password or remark is added too, marked in
// its remark as coming from the other file, so that both stay. A merge only adds: it never
// removes, disables or changes an entry the vault holds.
namespace merge {

// One entry the merge adds: its texts (the remark already marked where needed; no password)
// and where it is in the other copy.
struct Row {
    csv::Entry entry;
    bool marked = false; // kept beside an entry of the same account and purpose
    size_t source = 0;   // its place in the other copy's entry list
};

struct Plan {
    QString source; // the other file's name, as the marks give it
    QString source_path;
    FileIdentity source_identity; // what the other file held when it was read
    // The other copy: the added entries are taken from it, still sealed.
    VaultDocument source_document;
    std::vector<Row> adding;
    // Account and purpose of the entries found present (no password).
    std::vector<std::pair<QString, QString>> present;
};

// The remark of an incoming entry kept beside one of the same account and purpose.
QString marked_remark(const QString& remark, const QString& source, const QString& time);

// What merging `other` into `target` would do; `source` names the other file in the marks.
// Merging the same copy again finds everything present. Throws TaskError when either
// document's entry list is damaged or a password cannot be decrypted.
Plan plan(const Vault* target, const VaultDocument& other, const QString& source);

// Adds the plan's entries to the document, in order, with their time stamps and status (a
// disabled entry stays disabled). An entry sealed under a key pair of its own comes as it is
// stored; one sealed under the other copy's global pair is sealed anew under a pair of its own.
// Reports the changed document and "Merged N entries from FILE" to the sink.
void apply(TaskSink& sink, const VaultDocument& target, const Plan& plan);

// The lines that say what a plan adds and what it found present, for a preview (at most
// `most` lines of each, then how many more). Each text of an entry and the file's name go
// through `shown` where one is given (a terminal's own escaping).
QStringList preview_lines(const Plan& plan, int most,
                          const std::function<QString(const QString&)>& shown = {});

// Copies of a vault that sync tools leave beside it when two machines changed it: files in its
// folder whose names begin with the vault's name (without its extension) and hold "conflict"
// in any letter case (".sync-conflict-...", " (conflicted copy ...)" and the like), oldest
// first. Lists the folder: call it where a short wait is acceptable.
QStringList conflict_copies(const QString& vault_path);

} // namespace merge
