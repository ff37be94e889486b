// Saves PNG pictures of the real windows for review: `make screenshots` runs it in a
// temporary home folder under a virtual display. Not part of the program.
#include "app/MainUI.h"
#include "app/Prompts.h"
#include "guide/HelpGuideDialog.h"
#include "keys/RSAKeyGeneration.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QScreen>
#include <QTimer>
#include <cstdio>

namespace {

// Answers nothing: every modal is skipped so the pictures show the windows themselves.
class SilentPrompts : public Prompts {
public:
    using Prompts::Prompts;
    QMessageBox::StandardButton message(QWidget*, Icon, const QString&, const QString&,
                                        QMessageBox::StandardButtons,
                                        QMessageBox::StandardButton) override {
        return QMessageBox::Cancel;
    }
    int run_dialog(QDialog&) override { return 0; }
};

void save(QWidget& widget, const QString& path) {
    widget.grab().save(path);
    std::printf("saved %s\n", qPrintable(path));
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
    QDir().mkpath(out);
    MainUI::Options options;
    options.single_instance_guard = false;
    options.automatic_update_check = false;
    options.prompts = new SilentPrompts();
    MainUI window(options);
    window.show();
    QTimer::singleShot(500, &app, [&] {
        save(window, out + "/main_window_dark_blue.png");
        window.apply_theme("light_blue.xml");
        QTimer::singleShot(300, &app, [&] {
            save(window, out + "/main_window_light_blue.png");
            window.apply_theme("dark_blue.xml");
            RSAKeyGenerationDialog keys(&window);
            keys.show();
            HelpGuideDialog guide(window.guide_actions(), "Tessarin", "7.2.3",
                                  "https://tessarin.app/help", &window);
            guide.show();
            QTimer::singleShot(300, &app, [&] {
                save(keys, out + "/key_generation_dialog.png");
                save(guide, out + "/guide_first_page.png");
                app.quit();
            });
            QEventLoop wait;
            QTimer::singleShot(500, &wait, &QEventLoop::quit);
            wait.exec();
        });
    });
    return app.exec();
}
