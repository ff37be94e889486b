#pragma once

#include <QDialog>
#include <functional>

class Prompts;
class QUrl;

// The About box: the logo, the program's title, what it is, its links and the copyright. A
// link opens through the prompt seam; "opensource://" opens the open-source notices.
class AboutDialog : public QDialog {
    Q_OBJECT
public:
    // `log` receives the line for a link the system could not open.
    AboutDialog(Prompts& prompts, std::function<void(const QString&)> log, QWidget* parent);

    // Opens a link of the box, as a click on it does.
    void open(const QUrl& url);
    // The open-source notices, in a dialog of their own.
    static void show_notices(Prompts& prompts, QWidget* parent);

private:
    Prompts& prompts_;
    std::function<void(const QString&)> log_;
};
