#pragma once

#include <QMessageBox>
#include <QObject>
#include <QString>
#include <optional>

class QDialog;
class QWidget;

// The one seam through which the program shows message boxes, file dialogs and its own modal
// dialogs. The real one shows them; tests put a scripted one beside the window that answers
// at once and records what was shown, so no test ever blocks on a modal.
class Prompts : public QObject {
    Q_OBJECT
public:
    enum class Icon { Information, Warning, Critical, Question };

    explicit Prompts(QObject* parent = nullptr);

    virtual QMessageBox::StandardButton
    message(QWidget* parent, Icon icon, const QString& title, const QString& text,
            QMessageBox::StandardButtons buttons = QMessageBox::Ok,
            QMessageBox::StandardButton default_button = QMessageBox::NoButton);
    // A message box with buttons of its own (caption and role); the index of the button
    // pressed, or -1 when the box was closed otherwise (Escape, title bar).
    virtual int choose(QWidget* parent, Icon icon, const QString& title, const QString& text,
                       const QList<QPair<QString, QMessageBox::ButtonRole>>& buttons,
                       int default_index, int escape_index = -1);
    // An existing file to open, or empty when cancelled. A name whose bytes are not valid text
    // (it would name another file) is refused with a warning, and empty returned.
    QString open_file(QWidget* parent, const QString& caption, const QString& dir,
                      const QString& filter);
    // A file to save to, or empty when cancelled; names that are not valid text as above.
    QString save_file(QWidget* parent, const QString& caption, const QString& dir,
                      const QString& filter);
    // A secret typed into a small prompt that does not show it; nothing when cancelled.
    virtual std::optional<QString> ask_secret(QWidget* parent, const QString& title,
                                              const QString& label);
    // Opens a web address in the default browser; false when that failed.
    virtual bool open_url(const QString& url);
    // Runs a dialog modally and returns its result code.
    virtual int run_dialog(QDialog& dialog);

    // The prompts for a widget: the nearest Prompts object among the children of the widget
    // or of its ancestors; the real prompts when there is none.
    static Prompts& of(const QObject* context);

    // Shorthands.
    static void warning(QWidget* parent, const QString& title, const QString& text);
    static void critical(QWidget* parent, const QString& title, const QString& text);
    static void information(QWidget* parent, const QString& title, const QString& text);
    static QMessageBox::StandardButton question(QWidget* parent, const QString& title,
                                                const QString& text,
                                                QMessageBox::StandardButtons buttons,
                                                QMessageBox::StandardButton default_button);
    // The "Confirm Deletion" question for the entry with this sequence number; true on Yes.
    bool confirm_deletion(QWidget* parent, const QString& index);

    // Every copy the program makes: puts the text on the system clipboard and announces it
    // (without the text). False when there is no clipboard.
    bool copy_text(const QString& text);
    // A short word after an action (a copy): a tray balloon where the desktop has a tray,
    // otherwise `notice`, which the window shows in its status line. Never a box to click away.
    virtual void notify(QWidget* parent, const QString& message);

signals:
    void text_copied();
    void notice(const QString& message);

protected:
    virtual bool has_tray() const;
    // The file dialogs themselves.
    virtual QString pick_open_file(QWidget* parent, const QString& caption, const QString& dir,
                                   const QString& filter);
    virtual QString pick_save_file(QWidget* parent, const QString& caption, const QString& dir,
                                   const QString& filter);

private:
    QString usable_name(QWidget* parent, const QString& chosen);
};
