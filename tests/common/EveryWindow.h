/*
 * Builds a vault on disk with two entries, opens it through a real main window, then makes dialogs
 * on request over that window. The constructor does all the shared work once: it writes the file,
 * waits for the read to end, and keeps one decrypted entry and one generated password. Later calls
 * to make reuse these, so a test constructs the object, checks opened, and then walks kinds,
 * calling make for each name.
 */
#pragma once

// Every window and dialog of the program, built and shown as the user meets it, over a main
// window with a vault read: for the tests that walk what a screen reader meets.
#include "app/MainUI.h"
#include "common/ScriptedPrompts.h"
#include "common/TestSupport.h"
#include "common/TestWindow.h"
#include "guide/AboutDialog.h"
#include "guide/HelpGuideDialog.h"
#include "keys/PathConfigDialog.h"
#include "keys/RSAKeyGeneration.h"
#include "tools/AdvancedPasswordGenerationDialog.h"
#include "tools/GeneratedPasswordDialog.h"
#include "tools/PasswordGenerator.h"
#include "tools/PasswordHealthDialog.h"
#include "vault/file/VaultFile.h"
#include "views/ColumnWidthDialog.h"
#include "views/DecryptResultDialog.h"
#include "views/EarlierVersionsDialog.h"

#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <vector>

// Dialogs from make get the main window as parent and are also held by the caller's pointer, so
// let go of each one before this object is destroyed.
class EveryWindow {
public:
    // The kinds `make` builds; "main window" is the window itself.
    static QStringList kinds() {
        // Each name after the first has to match a branch in make word for word; one that matches
        // none comes back as null, just as "main window" does.
        return {"main window",
                "path dialog",
                "path dialog, vault open",
                "key generation",
                "generated password",
                "advanced generator",
                "column widths",
                "earlier versions",
                "health report",
                "about",
                "entry",
                "entry, editing",
                "guide page 0",
                "guide page 1",
                "guide page 2",
                "guide page 3",
                "guide page 4"};
    }

    // A window over a vault in a new home folder; entry 1 holds `password` and, in its remark,
    // a one-time code address with `seed`.
    EveryWindow(const QString& password, const QString& seed) {
        // Set before the window is built, so that whatever looks up HOME from here on lands in the
        // temporary folder and not in the user's own.
        qputenv("HOME", home.path().toUtf8());
        window = std::make_unique<MainUI>(test_window_options(prompts));
        RecordingSink sink;
        auto doc = vault_ops::new_document();
        vault_ops::add_password(
            sink, doc, "alice", password, "https://example.org",
            QStringLiteral("otpauth://totp/Example:alice?secret=%1&issuer=Example").arg(seed));
        vault_ops::add_password(sink, doc, "bob", "bob-pw", "---", "---");
        const QString vault = home.filePath("v.tsp");
        // The file has to exist before read is called below, and it is encrypted to the public key
        // whose private half set_paths names next.
        vault_file::write_password(sink, doc, vault, test_keys::default_public());
        window->vault()->set_paths(vault, test_keys::default_private(),
                                   test_keys::default_public());
        window->vault()->read();
        RecordingSink one;
        // The read ends later, in the event loop, which this wait keeps running for up to 20
        // seconds. Waiting for busy to clear as well matters because idle_document is used
        // straight after.
        opened = QTest::qWaitFor(
            [this] { return window->vault()->is_open() && !window->vault()->busy(); }, 20000);
        // After a timeout the constructor still finishes, with record left as default constructed.
        if (opened) {
            vault_ops::decrypt_text(one, window->vault()->idle_document(), "1");
            record = one.decrypted;
        }
        generated = quick_password(16, 0);
    }

    // The window or dialog of that kind, shown; null for "main window" and unknown kinds.
    std::unique_ptr<QWidget> make(const QString& kind) {
        QWidget* parent = window.get();
        std::unique_ptr<QWidget> made;
        if (kind == "path dialog")
            made = std::make_unique<PathConfigDialog>("/v.tsp", "/k.tskey", "/k.tspem", parent);
        else if (kind == "path dialog, vault open")
            made =
                std::make_unique<PathConfigDialog>("/v.tsp", "/k.tskey", "/k.tspem", parent, true);
        else if (kind == "key generation")
            made = std::make_unique<RSAKeyGenerationDialog>(parent);
        else if (kind == "generated password")
            made = std::make_unique<GeneratedPasswordDialog>(generated, nullptr, parent);
        else if (kind == "advanced generator")
            made = std::make_unique<AdvancedPasswordGenerationDialog>(nullptr, parent);
        else if (kind == "column widths")
            made = std::make_unique<ColumnWidthDialog>(Json::object(), parent);
        else if (kind == "earlier versions") {
            std::vector<versions::Version> found;
            for (int i = 1; i <= 3; ++i)
                found.push_back(
                    {i, "/v.tsp.versions/x.tsp", QDateTime::currentDateTimeUtc(), 4096});
            made = std::make_unique<EarlierVersionsDialog>("/v.tsp", found, 20, parent);
        } else if (kind == "health report")
            made = std::make_unique<PasswordHealthDialog>(PasswordHealthDialog::Choices{}, parent);
        else if (kind == "about")
            made = std::make_unique<AboutDialog>(*prompts, nullptr, parent);
        else if (kind == "entry" || kind == "entry, editing") {
            auto d = std::make_unique<DecryptResultDialog>(record, window->vault()->id_at(1),
                                                           *window->vault(), *prompts, parent);
            if (kind == "entry, editing")
                d->toggle_edit_mode();
            made = std::move(d);
        } else if (kind.startsWith("guide page ")) {
            // The update action is a handler that does nothing, so the guide can call it without
            // starting a real check.
            GuideActions actions;
            actions.update_check = [](bool) {};
            auto d = std::make_unique<HelpGuideDialog>(actions, "Tessarin", "7.2.3", "https://h",
                                                       parent);
            // The prefix "guide page " is 11 characters long, so "guide page 3" leaves "3" and
            // next_step runs until current_step is 3. The loop ends only if every step up to that
            // page raises current_step.
            for (int page = kind.mid(11).toInt(); d->current_step < page;)
                d->next_step();
            made = std::move(d);
        }
        if (made)
            made->show();
        return made;
    }

    // Declared before window, so it is destroyed after it: the folder is still there while the
    // window closes.
    QTemporaryDir home;
    std::unique_ptr<MainUI> window;
    // Not owned here. It starts null, and make dereferences it for the about and entry kinds.
    ScriptedPrompts* prompts = nullptr;
    // False when the vault did not open in time; check it before relying on record.
    bool opened = false;
    QMap<QString, QString> generated;
    DecryptResult record;
};
