#pragma once

#include "vault/base/TaskError.h"
#include "vault/model/Vault.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class BreachList;

// The password health of a vault: which entries have a weak password (a score below 60 on the
// strength checker, or one of the weak-password list), the same password as other entries, a
// time stamp older than a limit, or (with a breach list) a password seen in a breach. Every
// password is decrypted for the check and wiped at once; what is kept of it is an entry's
// score and the number of its group of equal passwords, never the password nor its digest.
namespace health {

enum Kind : unsigned { Breached = 1u << 0, Weak = 1u << 1, Reused = 1u << 2, Old = 1u << 3 };
// The kinds in the order they are named: "breached", "weak", "reused", "old".
const std::vector<Kind>& all_kinds();
QString kind_name(Kind kind);

// Below this strength score a password counts as weak.
inline constexpr int weak_below = 60;

struct Finding {
    int number = 0; // the entry number
    QString account;
    QString purpose;
    unsigned kinds = 0;
    int score = 0;            // the strength score
    bool weak_listed = false; // in the weak-password list
    int reuse_group = 0;      // 1-based; 0 when the password is the entry's own
    int reuse_count = 0;      // entries in that group
    int age_days = 0;
    quint64 breach_count = 0;

    bool has(Kind kind) const { return (kinds & kind) != 0; }
    // Why the entry is listed, one text a kind, in the order of all_kinds().
    QString reason(Kind kind) const;
    QStringList reasons() const;
    // Higher is worse: a breach outweighs everything else, then weak, reused and old.
    int severity() const;
};

struct Options {
    int old_days = 365;
    bool include_disabled = false;
    const BreachList* breaches = nullptr;
    qint64 now = 0; // seconds since 1970; 0: the current time
};

struct Report {
    std::vector<Finding> findings; // worst first, then by entry number
    int checked = 0;               // entries whose password was checked
    int disabled_left_out = 0;
    int weak = 0;
    int reused = 0;
    int reuse_groups = 0;
    int old = 0;
    int breached = 0;
    bool breach_list_used = false;
    // Entries whose password could not be decrypted ("Entry 4: ..."), left out of the checks.
    QStringList failures;
    // "Checked N entries: ..." with every count.
    QString summary() const;
};

// Checks every entry of the document (a disabled one only when asked). `cancelled` is asked
// now and then; when it says yes, the check ends with TaskError. Throws TaskError for a
// document without a readable entry list.
Report analyze(const Vault& document, const Options& options,
               const std::function<bool()>& cancelled = {});

// The age in whole days of an entry time stamp ("GMT+0800 2024-03-05 14:07:09") at `now`;
// -1 when the stamp cannot be read.
int age_in_days(const QString& stamp, qint64 now);

} // namespace health
