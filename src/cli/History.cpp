/*
 * Lists a vault's earlier versions, puts one of them back, and merges in entries from a second
 * copy. A version is picked by its place in versions::list, counted from 1. A merge takes two
 * session steps: a plan is made and previewed, then that same plan is applied to the opened
 * document and written. The session hands back its results through callbacks or its own state, so
 * settle() comes before they are used.
 */
#include "cli/History.h"

#include "cli/CliVault.h"
#include "vault/exchange/Merge.h"
#include "vault/file/VaultFile.h"
#include "vault/storage/OutsideFile.h"
#include "vault/storage/VaultLock.h"
#include "vault/storage/Versions.h"

#include <climits>

namespace cli {

int run_versions(const Args& a, SecretReader&, VaultSlot&) {
    const QString vault = need(a, "--vault");
    const std::vector<versions::Version> all = versions::list(vault);
    // An empty list is no failure: the notice goes out, nothing is listed and the command still
    // returns 0.
    if (all.empty())
        err(QStringLiteral("No earlier versions are kept for %1").arg(vault));
    QString text;
    for (const versions::Version& v : all)
        text += versions::line_of(v) + QLatin1Char('\n');
    std::fputs(text.toUtf8().constData(), stdout);
    return 0;
}

int run_restore(const Args& a, SecretReader& reader, VaultSlot& slot) {
    const QString vault = need(a, "--vault");
    need(a, "--private-key");
    // toInt() gives 0 for text that is not a number, so "abc" meets the same refusal as 0. With
    // three versions, 1 to 3 pass and 3 picks all[2]. A bad number is refused before the
    // passphrase is asked for.
    const int number = a.positionals.first().trimmed().toInt();
    const std::vector<versions::Version> all = versions::list(vault);
    if (number < 1 || number > int(all.size()))
        throw TaskError(QStringLiteral("There is no earlier version %1 of %2 (it has %3); "
                                       "nothing was changed.")
                            .arg(a.positionals.first().trimmed(), vault)
                            .arg(all.size()));
    const versions::Version& chosen = all[size_t(number - 1)];
    CliVault& v = slot.emplace(a, passphrase_of(reader));
    // The key is read before the restore takes the vault's lock.
    v.import_key();
    v.session.restore_version(chosen.path);
    v.settle();
    v.changed(vault);
    out(QStringLiteral("Version %1 of %2 (replaced %3) is back in place; what it replaced is "
                       "version 1 now (tessarin-cli restore 1 undoes this).")
            .arg(number)
            .arg(vault, versions::replaced_text(chosen)));
    return 0;
}

int run_merge(const Args& a, SecretReader& reader, VaultSlot& slot) {
    const QString from = need(a, "--from");
    need(a, "--vault");
    need(a, "--private-key");
    const bool dry_run = a.has("--dry-run");
    if (!dry_run)
        need(a, "--public-key");
    // The other copy is checked before anything else (a pipe or a planted file is refused at
    // once), and every key is read before the vault's lock is taken.
    outside_file::open(from);
    CliVault& v = slot.emplace(a, passphrase_of(reader));
    // Without --from-private-key the passphrase and the key stay unset, and a key mismatch in the
    // plan then leads to the hint to name one.
    VaultSession::MergeSource source{from, a.value("--from-private-key"), std::nullopt, nullptr};
    if (!source.private_key_path.isEmpty()) {
        source.passphrase = read_secret(
            reader, QStringLiteral("Key passphrase of the other file (empty for the default): "));
        source.key = vault_file::import_private_key(source.private_key_path, *source.passphrase);
    }
    v.import_key();
    // Read, merge and write under one lock: no other writer's entry is lost.
    if (!dry_run)
        v.session.hold_lock(VaultLock::default_wait_ms);
    v.open();
    VaultSession::Outcome planned;
    std::shared_ptr<const merge::Plan> plan;
    // The callback fills the two locals by reference, so they must outlive settle() and mean
    // nothing before it.
    v.session.plan_merge(v.opened, source,
                         [&](const VaultSession::Outcome& o, std::shared_ptr<const merge::Plan> p) {
                             planned = o;
                             plan = std::move(p);
                         });
    v.settle();
    if (planned.key_mismatch && source.private_key_path.isEmpty())
        throw TaskError(then_sentence(
            planned.error, QStringLiteral("Name its private key with --from-private-key.")));
    if (!planned.ok || !plan)
        throw TaskError(
            then_sentence(QStringLiteral("%1 cannot be merged: %2").arg(from, planned.error),
                          QStringLiteral("Nothing was changed.")));
    // INT_MAX lifts the limit on preview lines, so the whole plan is shown before anything is
    // applied.
    for (const QString& line : merge::preview_lines(
             *plan, INT_MAX, [](const QString& text) { return for_terminal(text); }))
        out(line);
    if (dry_run) {
        out(QStringLiteral("Dry run: nothing was written."));
        return 0;
    }
    // Returning here keeps a merge that adds nothing from rewriting the vault.
    if (plan->adding.empty()) {
        out(QStringLiteral("Nothing to add; %1 was left as it is.").arg(a.value("--vault")));
        return 0;
    }
    v.log.clear();
    VaultSession::Outcome merged;
    // The plan that was previewed is the one applied, with the lock held since before the vault
    // was opened.
    v.session.apply_merge(v.opened, plan, [&](const VaultSession::Outcome& o) { merged = o; });
    v.settle();
    if (!merged.ok)
        throw TaskError(merged.error);
    v.write();
    out(QStringLiteral("Merged %1 entries from %2 into %3.")
            .arg(plan->adding.size())
            .arg(from, a.value("--vault")));
    return 0;
}

} // namespace cli
