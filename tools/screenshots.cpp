// Saves PNG pictures of the real windows for review: `make screenshots` runs it in a
// temporary home folder under a virtual display. Not part of the program.
//
// For one dark and one light theme: the main window (with a copy's word in its status line),
// every page of the first-run guide, the About box, the open-source notices, the key
// generation dialog and the path dialog with a key pair just generated.
#include "app/MainUI.h"
#include "guide/HelpGuideDialog.h"
#include "keys/PathConfigDialog.h"
#include "keys/RSAKeyGeneration.h"
#include "prompts/Prompts.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <cstdio>

namespace {

// Lets the window system draw what was just shown.
void settle(int ms = 300) {
    QEventLoop wait;
    QTimer::singleShot(ms, &wait, &QEventLoop::quit);
    wait.exec();
}

void save(QWidget& widget, const QString& path) {
    widget.grab().save(path);
    std::printf("saved %s\n", qPrintable(path));
}

// Answers every message box with Cancel; the program's own dialogs are shown, pictured and
// closed. In the About box it follows the notices link, so the notices are pictured too.
class PicturingPrompts : public Prompts {
public:
    using Prompts::Prompts;
    QString out;
    QString theme;

    QMessageBox::StandardButton message(QWidget*, Icon, const QString&, const QString&,
                                        QMessageBox::StandardButtons,
                                        QMessageBox::StandardButton) override {
        return QMessageBox::Cancel;
    }
    int run_dialog(QDialog& dialog) override {
        const QString title = dialog.windowTitle();
        const bool about = title == QLatin1String("About");
        if (!about && title != QLatin1String("Open Source Components Declaration"))
            return QDialog::Rejected; // the start-up dialogs: pictured on their own
        dialog.show();
        settle(about ? 300 : 1500);
        save(dialog, QStringLiteral("%1/%2_%3.png")
                         .arg(out, about ? "about_box" : "open_source_notices", theme));
        if (about)
            for (QLabel* label : dialog.findChildren<QLabel*>())
                if (label->text().contains(QLatin1String("opensource://")))
                    emit label->linkActivated(QStringLiteral("opensource://"));
        dialog.hide();
        return QDialog::Rejected;
    }
};

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
    QDir().mkpath(out);
    auto* prompts = new PicturingPrompts();
    prompts->out = out;
    MainUI::Options options;
    options.single_instance_guard = false;
    // The guide's last page asks about the update check; the check itself never comes.
    options.automatic_update_check = true;
    options.update_check_delay_ms = 24 * 3600 * 1000;
    options.prompts = prompts;
    MainUI window(options);
    window.show();
    QTimer::singleShot(500, &app, [&] {
        for (const QString theme : {"dark_blue", "light_yellow"}) {
            prompts->theme = theme;
            window.apply_theme(theme + ".xml");
            emit prompts->notice(QStringLiteral("Password copied to clipboard!"));
            settle();
            save(window, QStringLiteral("%1/main_window_%2.png").arg(out, theme));
            {
                HelpGuideDialog guide(window.guide_actions(), "Tessarin", "7.2.3",
                                      "https://tessarin.app/help", &window);
                guide.show();
                for (int step = 0; step < 5; ++step) {
                    guide.current_step = step;
                    guide.update_step();
                    settle();
                    save(guide, QStringLiteral("%1/guide_page_%2_%3.png")
                                    .arg(out)
                                    .arg(step + 1)
                                    .arg(theme));
                }
            }
            window.show_about_info();
            RSAKeyGenerationDialog keys(&window);
            keys.show();
            settle();
            save(keys, QStringLiteral("%1/key_generation_dialog_%2.png").arg(out, theme));
            PathConfigDialog paths(QString(), keys.private_key_path->text(),
                                   keys.public_key_path->text(), &window);
            paths.show();
            settle();
            save(paths, QStringLiteral("%1/path_dialog_%2.png").arg(out, theme));
        }
        app.quit();
    });
    return app.exec();
}
