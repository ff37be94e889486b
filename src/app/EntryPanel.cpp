// The left panel of the main window: the vault's buttons (Read, Save, Close, Refresh), the
// inputs of a new entry with the strength meter, the operations on one entry by number and the
// quick generator. It says what was asked for through its signals and hands out what was typed.
#include "app/EntryPanel.h"

#include "app/UnlockRow.h"
#include "prompts/Accessible.h"

#include "assets/Ink.h"
#include "tools/PasswordStrengthChecker.h"
#include "vault/base/SecureRandom.h"
#include "views/KeyFileLoad.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

// Builds the panel from top to bottom and connects each group as it is made. Showing, generating
// and loading the new entry's password are handled here; the other buttons only pass their click
// on as a signal, and the receiver fetches what was typed through the getters. Naming and
// describing come last because they use the pointers filled in on the way.
EntryPanel::EntryPanel(QWidget* parent)
    : QWidget(parent), checker(std::make_unique<PasswordStrengthChecker>(6, 128)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);

    // The owner passed in becomes the Qt parent and deletes the control, so the panel's plain
    // pointers to its controls own nothing.
    auto button = [](const QString& caption, QWidget* owner, int min_height) {
        auto* b = new QPushButton(caption, owner);
        b->setMinimumHeight(min_height);
        return b;
    };
    auto line_edit = [](QWidget* owner, int min_height, const QString& placeholder) {
        auto* e = new QLineEdit(owner);
        e->setMinimumHeight(min_height);
        e->setPlaceholderText(placeholder);
        return e;
    };

    auto* file_row = new QHBoxLayout();
    // The captions differ from the member names: decrypt_file_btn is Read, encrypt_file_btn is
    // Save and clear_data_btn is Close.
    decrypt_file_btn = button(QStringLiteral("Read"), this, 35);
    encrypt_file_btn = button(QStringLiteral("Save"), this, 35);
    clear_data_btn = button(QStringLiteral("Close"), this, 35);
    refresh_password_btn = button(QStringLiteral("Refresh"), this, 35);
    for (QPushButton* b :
         {decrypt_file_btn, encrypt_file_btn, clear_data_btn, refresh_password_btn})
        file_row->addWidget(b);
    connect(decrypt_file_btn, &QPushButton::clicked, this, &EntryPanel::read_requested);
    connect(encrypt_file_btn, &QPushButton::clicked, this, &EntryPanel::save_requested);
    connect(clear_data_btn, &QPushButton::clicked, this, &EntryPanel::close_requested);
    connect(refresh_password_btn, &QPushButton::clicked, this, &EntryPanel::refresh_requested);
    layout->addLayout(file_row);
    unlock_row = new UnlockRow(this);
    layout->addWidget(unlock_row);

    // Group "Add Password".
    auto* add_group = new QGroupBox(QStringLiteral("Add Password"), this);
    auto* add_outer = new QVBoxLayout(add_group);
    add_outer->setContentsMargins(5, 5, 5, 5);
    add_outer->setSpacing(5);
    auto* grid = new QGridLayout();
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(5);
    account_input = line_edit(add_group, 25, QStringLiteral("Please enter account"));
    grid->addWidget(new QLabel(QStringLiteral("Account:"), add_group), 0, 0);
    grid->addWidget(account_input, 0, 1);
    auto* password_row = new QHBoxLayout();
    password_input = line_edit(add_group, 25, QStringLiteral("Please enter password"));
    // Masked like every secret on screen; "Show" reveals it while checked.
    password_input->setEchoMode(QLineEdit::Password);
    key_file_load::fit_for_key_files(*password_input);
    show_password_btn = button(QStringLiteral("Show"), add_group, 25);
    show_password_btn->setCheckable(true);
    show_password_btn->setToolTip(QStringLiteral("Show or hide the password as it is typed"));
    generate_random_btn = button(QStringLiteral("Generate"), add_group, 25);
    password_row->addWidget(password_input);
    password_row->addWidget(show_password_btn);
    password_row->addWidget(generate_random_btn);
    // A key file's text, many lines, into the field (the field keeps line ends as they come,
    // pasted too).
    load_key_file_btn = key_file_load::button(add_group, [this](const QString& text) {
        // setText() emits textChanged, so the loaded text is rated by show_strength() without a
        // call here.
        password_input->setText(text);
        // If the password was being shown, unchecking runs the toggled handler below, which masks
        // the field again, so a loaded key does not stay readable on screen.
        show_password_btn->setChecked(false);
    });
    password_row->addWidget(load_key_file_btn);
    // After the masked start, the echo mode and the caption change only here. Other code sets the
    // button's check state and lets this handler follow, which keeps the three in step.
    connect(show_password_btn, &QPushButton::toggled, this, [this](bool shown) {
        password_input->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
        show_password_btn->setText(shown ? QStringLiteral("Hide") : QStringLiteral("Show"));
    });
    grid->addWidget(new QLabel(QStringLiteral("Password:"), add_group), 1, 0);
    grid->addLayout(password_row, 1, 1);
    auto* strength_row = new QHBoxLayout();
    strength_label = new QLabel(QStringLiteral("Strength:"), add_group);
    strength_bar = new QProgressBar(add_group);
    strength_bar->setRange(0, 100);
    strength_bar->setValue(0);
    // %v stands for the bar's value, so a score of 72 reads "72/100".
    strength_bar->setFormat(QStringLiteral("%v/100"));
    strength_bar->setFixedHeight(20);
    // This sheet holds until show_strength() first runs; a new style sheet replaces the whole of
    // the old one.
    strength_bar->setStyleSheet(QStringLiteral(
        "QProgressBar { border: 1px solid grey; border-radius: 3px; text-align: center; }"
        "QProgressBar::chunk { background-color: #ff0000; }"));
    strength_status = new QLabel(QStringLiteral("None"), add_group);
    strength_row->addWidget(strength_label);
    strength_row->addWidget(strength_bar);
    strength_row->addWidget(strength_status);
    // Row 2, one row high and two columns wide: the meter has its own label inside the row, so it
    // takes the label column as well. The buttons in row 5 do the same.
    grid->addLayout(strength_row, 2, 0, 1, 2);
    purpose_input = line_edit(
        add_group, 25, QStringLiteral("Please enter purpose, recommended as account website"));
    grid->addWidget(new QLabel(QStringLiteral("Purpose:"), add_group), 3, 0);
    grid->addWidget(purpose_input, 3, 1);
    remark_input = line_edit(add_group, 25, QStringLiteral("Please enter remarks"));
    grid->addWidget(new QLabel(QStringLiteral("Remarks:"), add_group), 4, 0);
    grid->addWidget(remark_input, 4, 1);
    auto* add_buttons = new QHBoxLayout();
    clear_input_btn = button(QStringLiteral("Clear Input"), add_group, 30);
    add_password_btn = button(QStringLiteral("Add Password"), add_group, 30);
    add_and_write_btn = button(QStringLiteral("Add and Write"), add_group, 30);
    for (QPushButton* b : {clear_input_btn, add_password_btn, add_and_write_btn})
        add_buttons->addWidget(b);
    grid->addLayout(add_buttons, 5, 0, 1, 2);
    add_outer->addLayout(grid);
    connect(generate_random_btn, &QPushButton::clicked, this,
            &EntryPanel::generate_random_password);
    // textChanged is emitted for text set by the program as well as for typing, so generated,
    // loaded and cleared passwords reach the meter too. textEdited would miss them.
    connect(password_input, &QLineEdit::textChanged, this, &EntryPanel::show_strength);
    connect(clear_input_btn, &QPushButton::clicked, this, &EntryPanel::clear_requested);
    connect(add_password_btn, &QPushButton::clicked, this, &EntryPanel::add_requested);
    connect(add_and_write_btn, &QPushButton::clicked, this, &EntryPanel::add_and_write_requested);
    layout->addWidget(add_group);

    // Group "Password Operations".
    auto* ops_group = new QGroupBox(QStringLiteral("Password Operations"), this);
    auto* ops_layout = new QVBoxLayout(ops_group);
    ops_layout->setContentsMargins(5, 5, 5, 5);
    ops_layout->setSpacing(5);
    auto* status_row = new QHBoxLayout();
    status_row->setSpacing(5);
    manage_index_input = line_edit(ops_group, 30, QStringLiteral("Please enter index"));
    // Without bounds of its own the validator admits whole numbers of the int range, 0 and
    // negative ones included. Whether an entry has that number is left to whoever handles the
    // signal.
    manage_index_input->setValidator(new QIntValidator(manage_index_input));
    enable_combo = new QComboBox(ops_group);
    enable_combo->setMinimumHeight(30);
    enable_combo->setFixedWidth(120);
    // The order carries meaning: status_action() hands out the position, 0 for Select, 1 for
    // Enable and 2 for Disable, and clear_status_inputs() returns to 0. A new choice belongs at
    // the end.
    enable_combo->addItems(
        {QStringLiteral("Select"), QStringLiteral("Enable"), QStringLiteral("Disable")});
    manage_password_btn = button(QStringLiteral("Execute"), ops_group, 30);
    auto* status_label = new QLabel(QStringLiteral("Status:"), ops_group);
    // The label names the choice beside it (a screen reader takes a list box's name from its
    // label); the number field is named on its own.
    status_label->setBuddy(enable_combo);
    status_row->addWidget(status_label);
    status_row->addWidget(manage_index_input);
    status_row->addWidget(enable_combo);
    status_row->addWidget(manage_password_btn);
    ops_layout->addLayout(status_row);
    auto* delete_row = new QHBoxLayout();
    delete_row->setSpacing(5);
    delete_index_input = line_edit(ops_group, 25, QStringLiteral("Please enter index"));
    delete_index_input->setValidator(new QIntValidator(delete_index_input));
    delete_password_btn = button(QStringLiteral("Delete"), ops_group, 30);
    delete_row->addWidget(new QLabel(QStringLiteral("Delete:"), ops_group));
    delete_row->addWidget(delete_index_input);
    delete_row->addWidget(delete_password_btn);
    ops_layout->addLayout(delete_row);
    auto* decrypt_row = new QHBoxLayout();
    decrypt_row->setSpacing(5);
    decrypt_index_input = new QSpinBox(ops_group);
    decrypt_index_input->setMinimumHeight(30);
    // The lower bound keeps 0 and negative numbers out. The upper one is only a start:
    // set_entry_count() raises it for a longer list.
    decrypt_index_input->setRange(1, 9999);
    decrypt_index_input->setValue(1);
    decrypt_index_input->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    decrypt_text_btn = button(QStringLiteral("Decrypt"), ops_group, 30);
    decrypt_row->addWidget(new QLabel(QStringLiteral("Decrypt:"), ops_group));
    decrypt_row->addWidget(decrypt_index_input);
    decrypt_row->addWidget(decrypt_text_btn);
    ops_layout->addLayout(decrypt_row);
    connect(manage_password_btn, &QPushButton::clicked, this, &EntryPanel::status_requested);
    connect(delete_password_btn, &QPushButton::clicked, this, &EntryPanel::delete_requested);
    connect(decrypt_text_btn, &QPushButton::clicked, this, &EntryPanel::decrypt_requested);
    layout->addWidget(ops_group);

    // Group "Generate Password".
    auto* gen_group = new QGroupBox(QStringLiteral("Generate Password"), this);
    auto* gen_layout = new QVBoxLayout(gen_group);
    gen_layout->setContentsMargins(5, 5, 5, 5);
    gen_layout->setSpacing(5);
    auto* length_row = new QHBoxLayout();
    password_length_input = new QSpinBox(gen_group);
    password_length_input->setMinimumHeight(25);
    // generate_random_password() takes its length from this box unchecked, so these bounds are the
    // bounds of the passwords it makes.
    password_length_input->setRange(4, 128);
    // The same 16 is the fallback in shown_password_length() for an emptied box; change both
    // together.
    password_length_input->setValue(16);
    password_length_input->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    length_row->addWidget(new QLabel(QStringLiteral("Password Length:"), gen_group));
    length_row->addWidget(password_length_input);
    gen_layout->addLayout(length_row);
    auto* type_row = new QHBoxLayout();
    password_type_combo = new QComboBox(gen_group);
    password_type_combo->setMinimumHeight(25);
    // Position 0 must stay the type with special characters, because generate_random_password()
    // tests for that index and password_type() hands the bare index out.
    password_type_combo->addItems(
        {QStringLiteral("Special Character Type"), QStringLiteral("Numbers & Letters Type")});
    password_type_combo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    type_row->addWidget(new QLabel(QStringLiteral("Password Type:"), gen_group));
    type_row->addWidget(password_type_combo);
    gen_layout->addLayout(type_row);
    auto* gen_buttons = new QHBoxLayout();
    gen_buttons->setSpacing(5);
    generate_password_btn = button(QStringLiteral("Generate"), gen_group, 30);
    advanced_password_btn = button(QStringLiteral("Advanced"), gen_group, 30);
    gen_buttons->addWidget(generate_password_btn);
    gen_buttons->addWidget(advanced_password_btn);
    gen_layout->addLayout(gen_buttons);
    // This button only emits a signal. The Generate button beside the password field fills that
    // field itself, and it too takes its length and type from this group.
    connect(generate_password_btn, &QPushButton::clicked, this, &EntryPanel::generate_requested);
    connect(advanced_password_btn, &QPushButton::clicked, this, &EntryPanel::advanced_requested);
    layout->addWidget(gen_group);
    // The stretch takes up spare height, so the groups stay together at the top of a tall window.
    layout->addStretch();

    // Enter adds the entry; Ctrl+Enter adds and writes it at once.
    for (QLineEdit* field : {account_input, password_input, purpose_input, remark_input}) {
        // Going through click() respects the button's state: while set_state() keeps it disabled,
        // Enter does nothing.
        connect(field, &QLineEdit::returnPressed, add_password_btn, &QPushButton::click);
        // Qt reports the main Return key and the keypad's Enter as two different keys, so each
        // needs a shortcut of its own.
        for (const int key : {Qt::Key_Return, Qt::Key_Enter}) {
            // The shortcut is confined to the field with the focus. With the window-wide default
            // the same keys would be registered once for each of the four fields, and Qt activates
            // none of several ambiguous shortcuts.
            auto* write = new QShortcut(QKeySequence(int(Qt::CTRL) | key), field, nullptr, nullptr,
                                        Qt::WidgetShortcut);
            connect(write, &QShortcut::activated, add_and_write_btn, &QPushButton::click);
        }
    }
    name_parts();
    describe_for_screen_readers();
}

// Defined here, where PasswordStrengthChecker is a complete type, because the unique_ptr needs
// that to delete it.
EntryPanel::~EntryPanel() = default;

// Gives the listed controls their member names as Qt object names, by which findChild() and style
// sheet selectors can reach them. Renaming a member means changing its text here too, since
// nothing ties the two together.
void EntryPanel::name_parts() {
    const std::pair<QObject*, const char*> parts[] = {
        {decrypt_file_btn, "decrypt_file_btn"},
        {encrypt_file_btn, "encrypt_file_btn"},
        {clear_data_btn, "clear_data_btn"},
        {refresh_password_btn, "refresh_password_btn"},
        {account_input, "account_input"},
        {password_input, "password_input"},
        {show_password_btn, "show_password_btn"},
        {generate_random_btn, "generate_random_btn"},
        {strength_label, "strength_label"},
        {strength_bar, "strength_bar"},
        {strength_status, "strength_status"},
        {purpose_input, "purpose_input"},
        {remark_input, "remark_input"},
        {clear_input_btn, "clear_input_btn"},
        {add_password_btn, "add_password_btn"},
        {add_and_write_btn, "add_and_write_btn"},
        {manage_index_input, "manage_index_input"},
        {enable_combo, "enable_combo"},
        {manage_password_btn, "manage_password_btn"},
        {delete_index_input, "delete_index_input"},
        {delete_password_btn, "delete_password_btn"},
        {decrypt_index_input, "decrypt_index_input"},
        {decrypt_text_btn, "decrypt_text_btn"},
        {password_length_input, "password_length_input"},
        {password_type_combo, "password_type_combo"},
        {generate_password_btn, "generate_password_btn"},
        {advanced_password_btn, "advanced_password_btn"},
    };
    for (const auto& [part, name] : parts)
        part->setObjectName(QLatin1String(name));
}

// Only returns the order, which follows the screen from the top row down and left to right within
// a row; setting it is up to the caller. The unlock field comes between the file buttons and the
// new entry. A control added to the constructor needs its place here as well.
QList<QWidget*> EntryPanel::tab_order() const {
    return {
        decrypt_file_btn,      encrypt_file_btn,     clear_data_btn,        refresh_password_btn,
        unlock_row->field(),   account_input,        password_input,        show_password_btn,
        generate_random_btn,   load_key_file_btn,    purpose_input,         remark_input,
        clear_input_btn,       add_password_btn,     add_and_write_btn,     manage_index_input,
        enable_combo,          manage_password_btn,  delete_index_input,    delete_password_btn,
        decrypt_index_input,   decrypt_text_btn,     password_length_input, password_type_combo,
        generate_password_btn, advanced_password_btn};
}

// The flags are independent: Read and Save have one each, and the third covers the buttons that
// work on an open vault. With true, false, false only Read is enabled among them. The input fields
// and both generators are not touched, so an entry can be filled in while adding is disabled.
void EntryPanel::set_state(bool can_read, bool can_save, bool open_and_idle) {
    decrypt_file_btn->setEnabled(can_read);
    encrypt_file_btn->setEnabled(can_save);
    for (QPushButton* b : {clear_data_btn, refresh_password_btn, decrypt_text_btn, add_password_btn,
                           add_and_write_btn, manage_password_btn, delete_password_btn})
        b->setEnabled(open_and_idle);
}

// Works through the button, so a save asked for this way is dropped while Save is disabled and
// otherwise emits save_requested just as a click does.
void EntryPanel::press_save() {
    encrypt_file_btn->click();
}

// ---- what was typed ------------------------------------------------------------------------

QStringList EntryPanel::typed_entry() const {
    // Callers take these by position: account, password, purpose, remarks. The texts are handed
    // out as typed, neither trimmed nor checked, so each may be empty.
    return {account_input->text(), password_input->text(), purpose_input->text(),
            remark_input->text()};
}

// setText rather than clear(): clear() keeps what was typed in the field's undo history. The
// password goes back to being masked.
void EntryPanel::clear_entry() {
    // Emptying a filled password field emits textChanged, which also takes the strength meter back
    // to None.
    for (QLineEdit* input : {account_input, password_input, purpose_input, remark_input})
        input->setText(QString());
    show_password_btn->setChecked(false);
}

void EntryPanel::focus_account() {
    account_input->setFocus(Qt::OtherFocusReason);
}

// Returns text, not a number: the field may be empty or hold an unfinished entry such as a lone
// minus sign, so the caller has to convert and check it.
QString EntryPanel::status_index() const {
    return manage_index_input->text();
}

int EntryPanel::status_action() const {
    return enable_combo->currentIndex();
}

void EntryPanel::clear_status_inputs() {
    // Plain clear() will do here, since an entry number left in the undo history is no secret.
    manage_index_input->clear();
    enable_combo->setCurrentIndex(0);
}

QString EntryPanel::delete_index() const {
    return delete_index_input->text();
}

void EntryPanel::clear_delete_index() {
    delete_index_input->clear();
}

int EntryPanel::decrypt_index() const {
    return decrypt_index_input->value();
}

void EntryPanel::set_entry_count(int count) {
    // The limit never falls below 9999: 20 entries leave it there, 12000 raise it to 12000. A
    // number within the limit may therefore still have no entry. When the limit drops, Qt lowers a
    // larger value in the box to fit it.
    decrypt_index_input->setMaximum(std::max(9999, count));
}

bool EntryPanel::choose_decrypt_index(int id) {
    // setValue() would silently clamp a number outside the range: 12000 with a maximum of 9999
    // would select 9999, a different entry. The test leaves the box alone and tells the caller
    // instead.
    if (id < decrypt_index_input->minimum() || id > decrypt_index_input->maximum())
        return false;
    decrypt_index_input->setValue(id);
    return true;
}

int EntryPanel::password_length() const {
    return password_length_input->value();
}

// Reads the length as it stands in the box, even in the middle of typing. On the way to 12 the box
// shows 1, which is below the minimum of 4: value() still gives the previous length while this
// gives 1. Callers must therefore expect numbers outside the box's range.
int EntryPanel::shown_password_length() const {
    const QString text = password_length_input->cleanText();
    // The empty case is caught first because toInt() would turn it into 0.
    return text.isEmpty() ? 16 : text.toInt();
}

int EntryPanel::password_type() const {
    return password_type_combo->currentIndex();
}

void EntryPanel::describe_for_screen_readers() {
    // What each field holds, not only the caption of its row.
    accessible::describe(password_input, QStringLiteral("Password"),
                         QStringLiteral("The password of the entry to add"));
    accessible::describe(manage_index_input, QStringLiteral("Entry number to enable or disable"));
    accessible::describe(enable_combo, QStringLiteral("Enable or disable"));
    accessible::describe(delete_index_input, QStringLiteral("Entry number to delete"));
    accessible::describe(decrypt_index_input, QStringLiteral("Entry number to decrypt"));
    accessible::name_from_labels(this);
    accessible::describe(show_password_btn, QStringLiteral("Show password"),
                         QStringLiteral("Shows or hides the password typed in the field"));
    accessible::describe(generate_random_btn, QStringLiteral("Generate password"),
                         QStringLiteral("Fills the password field with a random password"));
    // The starting description, "None, 0 of 100", in the wording say_level uses in
    // show_strength(). That method first runs when the password changes, so until then the bar
    // would have no description. It reads strength_status, which must exist by now.
    accessible::describe(strength_bar, QStringLiteral("Password strength"),
                         QStringLiteral("%1, 0 of 100").arg(strength_status->text()));
}

// ---- the strength meter and the random password -------------------------------------------

void EntryPanel::show_strength(const QString& password) {
    // The level in words for a screen reader, not only in the bar's colour.
    const auto say_level = [this] {
        // Reads the level and the score back from the widgets, so it has to be called after both
        // are set, at the end of either path.
        strength_bar->setAccessibleDescription(QStringLiteral("%1, %2 of 100")
                                                   .arg(strength_status->text())
                                                   .arg(strength_bar->value()));
    };
    // An empty field is not rated: it shows None instead of the level the checker would give to no
    // text.
    if (password.isEmpty()) {
        strength_bar->setValue(0);
        strength_status->setText(QStringLiteral("None"));
        // Removes the colour left by the last rated password, so the label returns to its ordinary
        // text colour.
        strength_status->setStyleSheet(QString());
        strength_bar->setStyleSheet(QStringLiteral("QProgressBar::chunk { background-color: %1; }")
                                        .arg(ink::css(ink::Use::StrengthBarEmpty)));
        say_level();
        return;
    }
    const PasswordValidationResult result = checker->validate(password);
    // Red, orange, yellow, green; each in the shade that reads on the theme.
    std::pair<ink::Use, ink::Use> colours;
    // The two lowest levels share one colour and are told apart by the word alone. The default
    // branch takes every level not named above it, so a new level would appear as strong until it
    // gets a case.
    switch (result.strength_level) {
    case PasswordStrengthLevel::VERY_WEAK:
    case PasswordStrengthLevel::WEAK:
        colours = {ink::Use::StrengthWeak, ink::Use::StrengthBarWeak};
        break;
    case PasswordStrengthLevel::FAIR:
        colours = {ink::Use::StrengthFair, ink::Use::StrengthBarFair};
        break;
    case PasswordStrengthLevel::GOOD:
        colours = {ink::Use::StrengthGood, ink::Use::StrengthBarGood};
        break;
    default:
        colours = {ink::Use::StrengthStrong, ink::Use::StrengthBarStrong};
    }
    strength_bar->setValue(result.score);
    strength_status->setText(display_text(result.strength_level));
    // The first colour of the pair is for the word and the second for the filled part of the bar.
    strength_status->setStyleSheet(QStringLiteral("color: %1;").arg(ink::css(colours.first)));
    strength_bar->setStyleSheet(QStringLiteral("QProgressBar::chunk { background-color: %1; }")
                                    .arg(ink::css(colours.second)));
    say_level();
}

// The colours are written into the style sheets as fixed values and do not follow a change of
// theme by themselves. Rating the same password again writes them anew; with an empty field
// nothing is done.
void EntryPanel::refresh_colours() {
    if (!password_input->text().isEmpty())
        show_strength(password_input->text());
}

void EntryPanel::generate_random_password() {
    const int length = password_length_input->value();
    static const QString letters_digits =
        QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
    // The 62 letters and digits grow to 88 characters with the 26 special ones when the first type
    // is chosen.
    const QString alphabet = password_type_combo->currentIndex() == 0
                                 ? letters_digits + QStringLiteral("!@#$%^&*()_+-=[]{}|;:,.<>?")
                                 : letters_digits;
    QString password;
    // Each character is drawn on its own, so repeats are possible and no kind of character is
    // guaranteed: a password of length 4 may hold no digit. The index must stay below the
    // alphabet's size, as at() requires.
    for (int i = 0; i < length; ++i)
        password += alphabet.at(int(secure_uniform(quint32(alphabet.size()))));
    // Replaces whatever was typed and leaves the echo mode alone, so the new password is readable
    // only while Show is checked.
    password_input->setText(password);
    show_strength(password);
    // Only the length goes to the log, never the password.
    emit log(QStringLiteral("Generated %1-character random password").arg(length));
}
