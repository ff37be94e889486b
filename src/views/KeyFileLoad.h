#pragma once

#include <QString>
#include <functional>

class QLineEdit;
class QPushButton;
class QWidget;

// "Load Key File...": the button beside a password field that takes a key file's text (an SSH
// private key, many lines) into the field. The file is chosen through the prompts' file dialog
// and read on a worker through the checks every outside file gets (no link, no pipe, nobody
// else's file or folder, UTF-8 text of at most 64 kB); a refusal is said in a warning box. The
// text read is handed to `put` on the interface thread, unless the button has gone by then.
namespace key_file_load {

// The prompts are those of the button's window (Prompts::of) when it is pressed.
QPushButton* button(QWidget* parent, const std::function<void(const QString& text)>& put);
// A password field that holds whatever a key file may (a line edit keeps 32767 characters
// otherwise, and cuts the rest off without a word).
void fit_for_key_files(QLineEdit& field);

} // namespace key_file_load
