/*
 * Makes passwords and rates them, with no vault opened. Generation has two paths, one quick
 * password or a batch from PasswordGenerator, which both fill the same list and kind, so the
 * printing below is shared. Rating reads one password as a secret and prints the checker's result.
 * Both commands can print JSON instead of plain lines.
 */
#include "cli/Passwords.h"

#include "cli/CliVault.h"
#include "tools/PasswordGenerator.h"
#include "tools/PasswordStrengthChecker.h"
#include "vault/base/SecureRandom.h"

namespace cli {

int run_generate(const Args& a, SecretReader&, VaultSlot&) {
    const bool json = a.has("--json");
    const int length = whole_number(a, "--length", "16", 4, 128);
    QStringList passwords;
    QString kind;
    if (a.has("--advanced")) {
        const int count = whole_number(a, "--count", "5", 1, 10);
        // The default is joined and split again so that it takes the same path as a user's list.
        // Empty parts are dropped: "a,,b" gives two types, not three.
        const QStringList types = a.value("--types", PasswordGenerator::all_types().join(','))
                                      .split(',', Qt::SkipEmptyParts);
        // Here kind is the name of the distribution, while the quick path stores a description;
        // either one becomes "type" in the JSON.
        kind = a.value("--distribution", "uniform");
        PasswordGenerator generator;
        for (int i = 0; i < count; ++i)
            passwords << generator.generate_password(length, types, kind);
    } else {
        const QString type = a.value("--type", "special");
        // Any type other than "special" gives numbers and letters.
        passwords << random_password(length, type == "special" ? 1 : 0);
        kind = type == "special" ? QStringLiteral("Special Characters")
                                 : QStringLiteral("Numbers and letters (upper and lower case)");
    }
    if (json) {
        Json list = Json::array();
        for (const QString& p : passwords)
            list.push_back(s(p));
        out(json_text({{"type", s(kind)}, {"passwords", list}}));
    } else {
        for (const QString& p : passwords)
            out(p);
    }
    return 0;
}

int run_estimate(const Args& a, SecretReader& reader, VaultSlot&) {
    const bool json = a.has("--json");
    // Read through the secret reader rather than taken as an argument, which would show in the
    // process list and the shell's history.
    const QString password = read_secret(reader, QStringLiteral("Password to rate: "));
    const PasswordStrengthChecker checker(6, 128);
    const PasswordValidationResult r = checker.validate(password);
    if (json) {
        Json messages = Json::array();
        for (const QString& m : r.feedback)
            messages.push_back(s(m));
        out(json_text({{"score", r.score},
                       {"level", s(display_text(r.strength_level))},
                       {"valid", r.is_valid},
                       {"messages", messages}}));
    } else {
        out(QStringLiteral("Score: %1/100\nLevel: %2")
                .arg(r.score)
                .arg(display_text(r.strength_level)));
        for (const QString& m : r.feedback)
            out(QStringLiteral("- %1").arg(m));
    }
    // The rating is told only in the output: a password found not valid still returns 0.
    return 0;
}

} // namespace cli
