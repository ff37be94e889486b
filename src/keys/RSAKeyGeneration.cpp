/*
 * Lets the user create an RSA key pair on disk without blocking the interface. The dialog proposes
 * file names, and generate_keys() checks the input, asks for the needed confirmations and starts a
 * worker thread. The worker calls keyfiles::generate_key_files() and ends with either
 * finished_signal or error_signal, which lead to on_generation_finished() or
 * on_generation_error(). During a run start_time holds a value, running_length and running_custom
 * keep what the run was started with, and a timer refreshes the status text; both end handlers
 * undo this running state.
 */
#include "keys/RSAKeyGeneration.h"

#include "assets/Ink.h"
#include "prompts/Accessible.h"
#include "prompts/Prompts.h"
#include "vault/base/FileHelpers.h"
#include "vault/base/TaskError.h"
#include "vault/crypto/KeyFiles.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

// Takes seconds and picks the largest unit that fits: 45.5 gives "45.5 seconds", 75.5 gives "1
// minutes 15.5 seconds". For 3725.5 the hours are int(3725.5 / 3600) = 1, the minutes int(125.5 /
// 60) = 2 and the seconds 5.5. Whole units are cut off rather than rounded, as the rest is shown
// in the next smaller unit.
QString format_elapsed_time(double t) {
    if (t < 60)
        return QStringLiteral("%1 seconds").arg(QString::number(t, 'f', 1));
    if (t < 3600)
        return QStringLiteral("%1 minutes %2 seconds")
            .arg(int(t / 60))
            .arg(QString::number(std::fmod(t, 60), 'f', 1));
    return QStringLiteral("%1 hours %2 minutes %3 seconds")
        .arg(int(t / 3600))
        .arg(int(std::fmod(t, 3600) / 60))
        .arg(QString::number(std::fmod(t, 60), 'f', 1));
}

// ---- worker ------------------------------------------------------------------------------

RSAKeyGenerationWorker::RSAKeyGenerationWorker(int length, const QString& pri, const QString& pub,
                                               const QString& pass, QObject* parent)
    : QThread(parent), key_length(length), private_key_path(pri), public_key_path(pub),
      passphrase(pass) {}

// Destroying a QThread that still runs aborts the program, so the destructor blocks until run()
// has returned. When deletion comes from the finished signal, the wait is short.
RSAKeyGenerationWorker::~RSAKeyGenerationWorker() {
    wait();
}

// Runs in the new thread and starts a second one, the ticker, that reports time while the
// generation blocks this one. The mutex, the condition variable and the flag are locals the ticker
// uses by reference, so it must be joined before run() returns.
void RSAKeyGenerationWorker::run() {
    QElapsedTimer started;
    started.start();
    std::mutex mutex;
    std::condition_variable wake;
    bool done = false;
    // The ticker reports the elapsed time every half second and stops at once when the work ends.
    std::thread ticker([&] {
        // wait_for() returns the value of done: false after 500 ms without an end, which emits one
        // more report, and true once the work is over, which leaves the loop. As done is tested
        // before sleeping too, a very quick end that comes before the first wait is still seen.
        std::unique_lock<std::mutex> lock(mutex);
        while (!wake.wait_for(lock, std::chrono::milliseconds(500), [&] { return done; }))
            emit progress_signal(format_elapsed_time(started.elapsed() / 1000.0));
    });
    QString error;
    // Failures are turned into text instead of leaving the block, because the ticker has to be
    // stopped and joined either way: destroying a std::thread that is still joinable ends the
    // program.
    try {
        keyfiles::generate_key_files(size_t(key_length), private_key_path, public_key_path,
                                     passphrase);
    } catch (const TaskError& e) {
        error = e.text();
    } catch (const std::exception& e) {
        error = QString::fromStdString(e.what());
    }
    {
        // The flag is set under the mutex so the change cannot fall between the ticker's test and
        // its sleep, where the notification would be lost and the ticker would sleep out its half
        // second.
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    wake.notify_all();
    // Joined before the last signals are sent, so no elapsed-time report can follow the completion
    // or error message.
    ticker.join();
    if (!error.isEmpty()) {
        emit error_signal(error);
        return;
    }
    emit progress_signal(QStringLiteral("Completed, total time: %1")
                             .arg(format_elapsed_time(started.elapsed() / 1000.0)));
    emit finished_signal(private_key_path, public_key_path);
}

// ---- dialog ------------------------------------------------------------------------------

RSAKeyGenerationDialog::RSAKeyGenerationDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("RSA Key Generation"));
    setModal(true);
    setFixedSize(520, 520);
    // Removes the help button from the title bar, before the window is first shown.
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    auto* layout = new QVBoxLayout(this);

    auto* heading = new QLabel(QStringLiteral("RSA Key Generation"), this);
    heading->setAlignment(Qt::AlignCenter);
    heading->setStyleSheet(QStringLiteral("font-size: 16px; margin: 10px;"));
    layout->addWidget(heading);
    // One length proposed; the others wait behind "Other Lengths".
    auto* length_row = new QHBoxLayout();
    length_row->addWidget(new QLabel(QStringLiteral("Key Length:"), this));
    proposed_length_label = new QLabel(QStringLiteral("2048 bit (recommended)"), this);
    length_row->addWidget(proposed_length_label, 1);
    key_length_combo = new QComboBox(this);
    key_length_combo->setMinimumHeight(25);
    key_length_combo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Each item carries its bit count as data, which selected_length() reads back, so the visible
    // text can change without affecting the length used.
    for (int bits : {1024, 2048, 3072, 4096, 5120, 6144, 7168, 8192, 9216, 10240, 12288})
        key_length_combo->addItem(QStringLiteral("%1 bit").arg(bits), bits);
    // Index 1 is 2048, the length named by the label above. The length is read from the combo even
    // while it is hidden, so a change to the list or to the label must keep the two in step.
    key_length_combo->setCurrentIndex(1);
    key_length_combo->hide();
    length_row->addWidget(key_length_combo, 1);
    other_lengths_btn = new QPushButton(QStringLiteral("Other Lengths"), this);
    other_lengths_btn->setCheckable(true);
    // Keeps Generate Keys as the button that Enter presses, even after this one was clicked and
    // has the focus.
    other_lengths_btn->setAutoDefault(false);
    connect(other_lengths_btn, &QPushButton::toggled, this, [this](bool shown) {
        key_length_combo->setVisible(shown);
        proposed_length_label->setVisible(!shown);
        if (shown)
            key_length_combo->setFocus(Qt::OtherFocusReason);
    });
    length_row->addWidget(other_lengths_btn);
    layout->addLayout(length_row);

    // Builds one path row. The edit is a reference to the member pointer and is set here, so
    // private_key_path and public_key_path must not be used before their calls; the Browse button
    // is returned for the caller to connect.
    auto path_row = [this, layout](const QString& label, QLineEdit*& edit,
                                   const QString& placeholder) {
        auto* row = new QHBoxLayout();
        row->addWidget(new QLabel(label, this));
        edit = new QLineEdit(this);
        edit->setMinimumHeight(25);
        edit->setPlaceholderText(placeholder);
        row->addWidget(edit);
        auto* browse = new QPushButton(QStringLiteral("Browse"), this);
        browse->setMinimumHeight(25);
        // Enter in a field generates the keys; only a focused Browse opens its file dialog.
        browse->setAutoDefault(false);
        row->addWidget(browse);
        layout->addLayout(row);
        return browse;
    };
    QPushButton* browse_private = path_row(QStringLiteral("Private Key:"), private_key_path,
                                           QStringLiteral("Please select private key save path"));
    connect(browse_private, &QPushButton::clicked, this,
            &RSAKeyGenerationDialog::browse_private_key);
    QPushButton* browse_public = path_row(QStringLiteral("Public Key:"), public_key_path,
                                          QStringLiteral("Please select public key save path"));
    connect(browse_public, &QPushButton::clicked, this, &RSAKeyGenerationDialog::browse_public_key);
    accessible::describe(browse_private, QStringLiteral("Browse for private key"),
                         QStringLiteral("Chooses where the private key file is saved"));
    accessible::describe(browse_public, QStringLiteral("Browse for public key"),
                         QStringLiteral("Chooses where the public key file is saved"));

    auto* pass_row = new QHBoxLayout();
    pass_row->addWidget(new QLabel(QStringLiteral("Key Passphrase:"), this));
    passphrase_input = new QLineEdit(this);
    passphrase_input->setMinimumHeight(25);
    passphrase_input->setEchoMode(QLineEdit::Password);
    passphrase_input->setPlaceholderText(QStringLiteral("Please enter custom key passphrase"));
    pass_row->addWidget(passphrase_input);
    layout->addLayout(pass_row);
    auto* confirm_row = new QHBoxLayout();
    confirm_row->addWidget(new QLabel(QStringLiteral("Confirm Passphrase:"), this));
    confirm_input = new QLineEdit(this);
    confirm_input->setMinimumHeight(25);
    confirm_input->setEchoMode(QLineEdit::Password);
    confirm_input->setPlaceholderText(QStringLiteral("Please enter the passphrase again"));
    confirm_row->addWidget(confirm_input);
    layout->addLayout(confirm_row);

    progress_bar = new QProgressBar(this);
    progress_bar->setMinimumHeight(25);
    progress_bar->hide();
    layout->addWidget(progress_bar);
    status_label = new QLabel(QString(), this);
    status_label->setAlignment(Qt::AlignCenter);
    status_label->setMinimumHeight(25);
    layout->addWidget(status_label);

    auto* note =
        new QLabel(QStringLiteral("Public key: encrypt passwords | Private key: decrypt passwords\n"
                                  "Keep private key safe - lost keys = permanent data loss!\n"
                                  "Military-grade RSA/AES encryption - no known vulnerabilities"),
                   this);
    note->setAlignment(Qt::AlignCenter);
    note->setWordWrap(true);
    note->setStyleSheet(
        QStringLiteral("color: %1; margin-bottom: 20px;").arg(ink::css(ink::Use::KeyNote)));
    layout->addWidget(note);

    auto* buttons = new QHBoxLayout();
    generate_btn = new QPushButton(QStringLiteral("Generate Keys"), this);
    generate_btn->setMinimumHeight(30);
    generate_btn->setDefault(true);
    close_btn = new QPushButton(QStringLiteral("Close"), this);
    close_btn->setAutoDefault(false);
    close_btn->setMinimumHeight(30);
    buttons->addWidget(generate_btn);
    buttons->addWidget(close_btn);
    layout->addLayout(buttons);
    connect(generate_btn, &QPushButton::clicked, this, &RSAKeyGenerationDialog::generate_keys);
    connect(close_btn, &QPushButton::clicked, this, &QDialog::close);

    accessible::name_from_labels(this);
    accessible::describe(progress_bar, QStringLiteral("Key generation progress"),
                         QStringLiteral("Busy while the key pair is generated"));

    timer = new QTimer(this);
    // The timer is only prepared here; generate_keys() starts it and the two end handlers stop it.
    timer->setInterval(500);
    connect(timer, &QTimer::timeout, this, &RSAKeyGenerationDialog::update_elapsed_time);
    // At this point the edits and the remembered suggestions are both empty, so suggest_paths()
    // takes the fields as its own and fills them in.
    suggest_paths();
    // The paths are proposed: typing starts with the passphrase.
    passphrase_input->setFocus(Qt::OtherFocusReason);
    // Connected after the combo is filled and its index set, since those steps also emit this
    // signal and would have called suggest_paths() before the path edits existed. From here on, a
    // new length renews the proposed names.
    connect(key_length_combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &RSAKeyGenerationDialog::suggest_paths);
}

// Proposes a pair of file names for the selected length. A field is replaced only while it still
// holds the previous suggestion, decided for each field on its own, so a typed or browsed path
// survives a change of length. The comparison has to come first, because the remembered
// suggestions are overwritten below.
void RSAKeyGenerationDialog::suggest_paths() {
    const bool private_ours = private_key_path->text() == suggested_private;
    const bool public_ours = public_key_path->text() == suggested_public;
    // A pair of names neither of which exists yet, so nothing asks to overwrite.
    // The Desktop, where the browse dialogs start; the home folder where there is none.
    QString folder = desktop_folder();
    if (!QFileInfo(folder).isDir())
        folder = QDir::homePath();
    const QString base = folder + QStringLiteral("/RSA-%1").arg(selected_length());
    QString stem = base;
    // If either file of a pair exists, the stem is refused for both, which keeps the two names
    // alike. With RSA-2048.tskey on the desktop the loop moves on to RSA-2048-2, then RSA-2048-3,
    // until neither file is there.
    for (int n = 2; QFileInfo::exists(stem + QStringLiteral(".tskey")) ||
                    QFileInfo::exists(stem + QStringLiteral(".tspem"));
         ++n)
        stem = base + QStringLiteral("-%1").arg(n);
    suggested_private = stem + QStringLiteral(".tskey");
    suggested_public = stem + QStringLiteral(".tspem");
    if (private_ours)
        private_key_path->setText(suggested_private);
    if (public_ours)
        public_key_path->setText(suggested_public);
}

int RSAKeyGenerationDialog::selected_length() const {
    return key_length_combo->currentData().toInt();
}

// A path chosen here normally differs from the suggestion, so suggest_paths() then leaves it
// alone.
void RSAKeyGenerationDialog::browse_private_key() {
    QString path = Prompts::of(this).save_file(
        this, QStringLiteral("Save Private Key"),
        desktop_folder() + QStringLiteral("/RSA-%1.tskey").arg(selected_length()),
        QStringLiteral("Private Key Files (*.tskey)"));
    if (path.isEmpty())
        return;
    // The test is case-sensitive: "my.tskey" stays as it is, while "my" becomes "my.tskey". The
    // longer name may belong to a file the save dialog did not see; generate_keys() looks for
    // existing files again before it starts.
    if (!path.endsWith(QLatin1String(".tskey")))
        path += QStringLiteral(".tskey");
    private_key_path->setText(path);
}

// Mirrors browse_private_key() with the public key's extension, and likewise keeps the field when
// nothing is chosen.
void RSAKeyGenerationDialog::browse_public_key() {
    QString path = Prompts::of(this).save_file(
        this, QStringLiteral("Save Public Key"),
        desktop_folder() + QStringLiteral("/RSA-%1.tspem").arg(selected_length()),
        QStringLiteral("Public Key Files (*.tspem)"));
    if (path.isEmpty())
        return;
    if (!path.endsWith(QLatin1String(".tspem")))
        path += QStringLiteral(".tspem");
    public_key_path->setText(path);
}

// Checks everything before touching the running state, so an early return leaves the dialog ready
// for another try. The length, paths and passphrase are read once into locals, and those values
// are what the worker gets.
void RSAKeyGenerationDialog::generate_keys() {
    const int length = selected_length();
    // Of the lengths offered, 8192 and above ask first, while 7168 goes straight on. No is the
    // preset answer, so pressing Enter out of habit does not start a long run.
    if (length >= 8000) {
        const auto answer = Prompts::question(
            this, QStringLiteral("Extra Long Key Warning"),
            QString::fromUtf8(u8"You have selected to generate a %1-bit key,\nwhich can provide "
                              u8"fortress-like security for "
                              u8"your data \U0001F6E1\n\nHowever, this will result in:\n\n\u2022 "
                              u8"Generation process taking a "
                              u8"long time (tens of minutes)\n\u2022 Significantly increased data "
                              u8"encryption/decryption "
                              u8"time (seconds to minutes)\n\nAre you sure you want to continue?")
                .arg(length),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return;
    }
    // The trimmed texts are the ones tested, checked for existing files and given to the worker,
    // so a field holding nothing but spaces counts as empty.
    const QString pri = private_key_path->text().trimmed();
    const QString pub = public_key_path->text().trimmed();
    const QString passphrase = passphrase_input->text().trimmed();
    // An empty text means the passphrase is acceptable; otherwise the text is the message to show.
    if (const QString problem = keyfiles::passphrase_problem(passphrase); !problem.isEmpty()) {
        Prompts::warning(this, QStringLiteral("Warning"), problem);
        return;
    }
    // A mistyped passphrase would lock its owner out of every vault the key protects.
    if (confirm_input->text().trimmed() != passphrase) {
        Prompts::warning(this, QStringLiteral("Warning"), keyfiles::passphrase_mismatch_text());
        return;
    }
    if (pri.isEmpty() || pub.isEmpty()) {
        Prompts::warning(this, QStringLiteral("Warning"),
                         QStringLiteral("Please specify both private and public key save paths"));
        return;
    }
    // Asked after the comparison with the second field, so both fields are known to be blank here
    // and a passphrase typed in just one of them has already been refused.
    if (passphrase.isEmpty() && !confirm_no_passphrase())
        return;
    // Proposed names were free when suggested, but a file may have appeared since, or the path may
    // have been typed by hand. One question covers both files.
    if (QFileInfo::exists(pri) || QFileInfo::exists(pub)) {
        const auto answer = Prompts::question(
            this, QStringLiteral("Confirm Overwrite"),
            QStringLiteral("The specified file already exists. Do you want to overwrite it?"),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return;
    }
    // A disabled button keeps a second run from starting while this one shares the timer and the
    // running fields. Both end handlers enable it again.
    generate_btn->setEnabled(false);
    // An empty range turns the bar into a busy indicator, since the generation reports no
    // percentage.
    progress_bar->setRange(0, 0);
    progress_bar->show();
    // emplace() creates a timer that is not yet valid; start() must follow before elapsed() is
    // read.
    start_time.emplace();
    start_time->start();
    // Kept apart from the widgets because the length and passphrase fields stay editable during
    // the run; the status and the closing message must describe the run that was started.
    running_length = length;
    running_custom = !passphrase.isEmpty();
    timer->start(500);
    status_label->setText(QStringLiteral("Generating %1-bit RSA key...").arg(length));
    // The worker owns itself: it outlives a closed dialog or window and deletes itself when done.
    auto* worker = new RSAKeyGenerationWorker(length, pri, pub, passphrase);
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    // The worker emits from its own thread while the dialog belongs to the interface thread, so Qt
    // queues these calls and the handlers may touch widgets. Qt also drops the connections when
    // the dialog is destroyed, so a late result finds no dead receiver. They are made before
    // start(), so no result can be missed.
    connect(worker, &RSAKeyGenerationWorker::finished_signal, this,
            &RSAKeyGenerationDialog::on_generation_finished);
    connect(worker, &RSAKeyGenerationWorker::error_signal, this,
            &RSAKeyGenerationDialog::on_generation_error);
    worker_thread = worker;
    worker->start();
}

// Returns true only on a clear Yes. Otherwise the focus goes to the passphrase field, where the
// user can type one, and generate_keys() stops.
bool RSAKeyGenerationDialog::confirm_no_passphrase() {
    const auto answer = Prompts::question(
        this, QStringLiteral("No Key Passphrase"),
        QStringLiteral("No passphrase was typed. The private key would then be protected only by "
                       "the program's built-in passphrase: anyone who gets hold of the private "
                       "key file can open every password file it protects.\n\nGenerate the "
                       "keys without a passphrase of your own?"),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer == QMessageBox::Yes)
        return true;
    passphrase_input->setFocus(Qt::OtherFocusReason);
    return false;
}

void RSAKeyGenerationDialog::update_elapsed_time() {
    // There is a start time only during a run; without one there is nothing to measure.
    if (!start_time)
        return;
    status_label->setText(QStringLiteral("Generating %1-bit RSA key... (Elapsed: %2)")
                              .arg(running_length)
                              .arg(format_elapsed_time(start_time->elapsed() / 1000.0)));
    status_label->setStyleSheet(
        QStringLiteral("color: %1;").arg(ink::css(ink::Use::ElapsedStatus)));
}

void RSAKeyGenerationDialog::on_generation_finished(const QString& pri, const QString& pub) {
    // Read before start_time is reset below, with 0 as the fallback when no start time is held.
    const double seconds = start_time ? start_time->elapsed() / 1000.0 : 0.0;
    generate_btn->setEnabled(true);
    progress_bar->hide();
    // Without this, the next tick would go on firing after the run; the text set below is then the
    // one that stays.
    timer->stop();
    status_label->setText(QStringLiteral("Key generation completed! Total time: %1")
                              .arg(format_elapsed_time(seconds)));
    start_time.reset();
    // Said where the user looks next, without a box to click away.
    Prompts::of(this).notify(
        this, running_custom
                  ? QStringLiteral("RSA key pair generated; the private key opens only with its "
                                   "passphrase")
                  : QStringLiteral("RSA key pair generated without a passphrase"));
    // The receiver gets the paths first and then the general end signal, both before accept()
    // closes the dialog. generation_ended is also emitted on failure, so it alone does not tell
    // that keys were made.
    emit keys_generated(pri, pub);
    emit generation_ended();
    // Nothing is left to do here: whoever opened the dialog goes on with the keys.
    accept();
}

// Puts the controls back before the message appears and, unlike the successful end, leaves the
// dialog open: the paths and passphrase are still in their fields for another attempt.
// keys_generated is not emitted here.
void RSAKeyGenerationDialog::on_generation_error(const QString& error_text) {
    generate_btn->setEnabled(true);
    progress_bar->hide();
    timer->stop();
    status_label->setText(QStringLiteral("Key generation failed"));
    status_label->setStyleSheet(QStringLiteral("color: %1;").arg(ink::css(ink::Use::FailedStatus)));
    start_time.reset();
    Prompts::critical(this, QStringLiteral("Error"),
                      QStringLiteral("Key generation failed: %1").arg(error_text));
    emit generation_ended();
}
