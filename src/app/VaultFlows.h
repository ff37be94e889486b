#pragma once

#include "vault/VaultSession.h"

#include <QObject>
#include <QStringList>
#include <functional>

class QWidget;

// The window's vault flows that span several tasks and questions: writing with the question
// about a file another program changed, saving before leaving, the unsaved-data question, Add
// and Write, and closing the window once a running task has ended. It owns no widgets: it works
// on the session, asks through the prompt seam of `dialog_parent` and tells the window what to
// show through its signals.
class VaultFlows : public QObject {
    Q_OBJECT
public:
    VaultFlows(VaultSession& session, QWidget* dialog_parent);

    static QString unsaved_data_question();

    // Writes the open vault. When another program changed the file since it was read, asks
    // whether to overwrite it, save to another file or write nothing. done(written).
    void write(const std::function<void(bool written)>& done,
               VaultSession::OnChange on_change = VaultSession::OnChange::Refuse);
    // Writes, then runs `then` only after a successful write; after a failed one the data
    // stays open (the error box has said why).
    void save_before_leaving(const std::function<void()>& then);
    // The unsaved-data question of the safe exit and the update: Yes writes first and goes on
    // only after a successful write, No goes on at once, Cancel stops.
    void settle_unsaved(const QString& title, const std::function<void()>& then);

    // Save: writes the vault, then closes it (vault_closed()); after a failed write it stays
    // open with every change. done(written), when given, runs after that.
    void save(const std::function<void(bool written)>& done = {});
    // Close: asks first, then closes the vault once no task holds the document.
    void close();

    // Add and Write with the four inputs: the entry added, the vault written, then
    // add_and_write_ended(true) to read it back, or (false) when it stays open unsaved.
    void add_and_write(const QStringList& inputs);

    // Whether the window may close now. When not, it asks (or waits for the running task) and
    // sends close_window() once the window may close.
    bool may_close();
    // The session has gone idle.
    void on_idle();

signals:
    void log(const QString& line);
    void status(const QString& text);
    // The vault path changed (a save to another file): the settings keep it.
    void paths_changed();
    void add_and_write_ended(bool read_back);
    // The vault was closed: nothing of it may stay on screen.
    void vault_closed();
    // The vault stays open after a failed write: buttons and titles may change.
    void state_changed();
    void close_window();

private:
    void add_and_write_written(bool written);
    void close_now();
    // Says why nothing can be written, or that the write starts; true when it may.
    bool start_saving();

    VaultSession& session_;
    QWidget* parent_;
    bool add_and_write_failed_ = false;
    bool closing_after_write_ = false;
    bool close_when_idle_ = false;
};
