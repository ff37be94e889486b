// Saves PNG pictures of the real windows for review: `make screenshots` runs it in a
// temporary home folder under a virtual display. Not part of the program.
//
// For one dark and one light theme: the main window, every page of the first-run guide, the
// About box, the open-source notices and the key generation dialog.
#include "app/MainUI.h"
#include "guide/HelpGuideDialog.h"
#include "keys/RSAKeyGeneration.h"
#include "prompts/Prompts.h"
#include "views/EarlierVersionsDialog.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QLabel>
#include <QTimer>
#include <QTreeWidget>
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
    options.automatic_update_check = false;
    options.prompts = prompts;
    MainUI window(options);
    window.show();
    QTimer::singleShot(500, &app, [&] {
        for (const QString theme : {"dark_blue", "light_yellow"}) {
            prompts->theme = theme;
            window.apply_theme(theme + ".xml");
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
            {
                std::vector<versions::Version> found;
                const QDateTime now = QDateTime::currentDateTimeUtc();
                for (int i = 0; i < 5; ++i)
                    found.push_back(
                        {i + 1, QString(), now.addSecs(-3600 * (i * 19 + 1)), 48213 - i * 517});
                EarlierVersionsDialog versions_dialog(QStringLiteral("/home/user/Passwords.tsp"),
                                                      found, 20, &window);
                versions_dialog.list->setCurrentItem(versions_dialog.list->topLevelItem(1));
                versions_dialog.show();
                settle();
                save(versions_dialog,
                     QStringLiteral("%1/earlier_versions_dialog_%2.png").arg(out, theme));
            }
        }
        app.quit();
    });
    return app.exec();
}
