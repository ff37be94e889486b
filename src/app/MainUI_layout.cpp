// The main window's construction: widgets, menus, the activity log and the footer.
#include "app/MainUI.h"
#include "app/ThemeEngine.h"
#include "app/VaultFlows.h"

#include "app/ClipboardClearer.h"
#include "guide/UpdateController.h"

#include "app/SingleInstanceManager.h"
#include "assets/ImageBase64.h"
#include "prompts/Config.h"
#include "prompts/Prompts.h"
#include "tools/PasswordStrengthChecker.h"
#include "vault/Identity.h"
#include "vault/WorkerThread.h"
#include "views/PasswordListPanel.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>
#include <cstdlib>

MainUI::MainUI() : MainUI(Options()) {}

MainUI::MainUI(Options opts) : QMainWindow(), options(std::move(opts)) {
    if (options.single_instance_guard &&
        !single_instance::check_single_instance_with_file(identity::name)) {
        single_instance::show_single_instance_notification(qApp, identity::name, identity::version);
        QCoreApplication::quit();
        std::exit(0);
    }
    if (options.prompts)
        options.prompts->setParent(this);
    if (!options.quit_application)
        options.quit_application = [] { QCoreApplication::quit(); };
    register_vault_meta_types();
    password_checker = std::make_unique<PasswordStrengthChecker>(6, 128);
    session = new VaultSession(this);
    init_flows();
    init_updates();
    init_ui();
    connect_session();
    load_config();
}

MainUI::~MainUI() {
    // The session lets a running task end; nothing it still reports reaches the widgets.
    disconnect(session, nullptr, this, nullptr);
}

void MainUI::init_ui() {
    setWindowTitle(identity::title_text());
    fit_to_screen();
    setWindowIcon(assets::icon());
    apply_theme(load_theme_config());

    // Menus.
    QMenuBar* bar = menuBar();
    bar->setStyleSheet(
        QStringLiteral("QMenu::item { padding: 0px; max-height: 20px; min-width: 100px; }"));
    QMenu* file_menu = bar->addMenu(QStringLiteral("File"));
    configure_paths_action = file_menu->addAction(QStringLiteral("Configure File Paths"));
    connect(configure_paths_action, &QAction::triggered, this, &MainUI::configure_paths);
    new_file_action = file_menu->addAction(QStringLiteral("New Password File"));
    connect(new_file_action, &QAction::triggered, this, &MainUI::create_new_password_file);
    import_csv_action = file_menu->addAction(QStringLiteral("Import CSV..."));
    connect(import_csv_action, &QAction::triggered, flows, &VaultFlows::import_csv);
    export_csv_action = file_menu->addAction(QStringLiteral("Export CSV..."));
    connect(export_csv_action, &QAction::triggered, flows, &VaultFlows::export_csv);
    lock_action = file_menu->addAction(QStringLiteral("Lock"));
    file_menu->addSeparator();
    exit_action = file_menu->addAction(QStringLiteral("Logout and Exit Safely"));
    connect(exit_action, &QAction::triggered, this, &MainUI::exit_application);
    QMenu* tools_menu = bar->addMenu(QStringLiteral("Tools"));
    connect(tools_menu->addAction(QStringLiteral("Generate RSA Keys")), &QAction::triggered, this,
            &MainUI::generate_rsa_keys);
    connect(tools_menu->addAction(QStringLiteral("Set Password List Width")), &QAction::triggered,
            this, &MainUI::set_column_widths);
    QMenu* theme_menu = tools_menu->addMenu(QStringLiteral("Switch Theme"));
    for (const ThemeInfo& theme : theme_catalogue()) {
        if (!theme.in_menu)
            continue;
        QAction* action = theme_menu->addAction(theme.display_name);
        action->setData(theme.display_name);
        connect(action, &QAction::triggered, this,
                [this, file = theme.file_name] { change_theme(file); });
    }
    tools_menu->addSeparator();
    clear_clipboard_action =
        tools_menu->addAction(QStringLiteral("Clear Clipboard After 30 Seconds"));
    lock_idle_menu = tools_menu->addMenu(QStringLiteral("Lock When Idle"));
    QMenu* help_menu = bar->addMenu(QStringLiteral("Help"));
    connect(help_menu->addAction(QStringLiteral("Help Documentation")), &QAction::triggered, this,
            [this] { show_openurl(config::HELP_URL); });
    connect(help_menu->addAction(QStringLiteral("Feedback Suggestions")), &QAction::triggered, this,
            [this] { show_openurl(config::FEEDBACK_URL); });
    help_menu->addSeparator();
    connect(help_menu->addAction(QStringLiteral("Check for Updates")), &QAction::triggered, this,
            &MainUI::check_for_updates);
    connect(help_menu->addAction(QStringLiteral("About")), &QAction::triggered, this,
            &MainUI::show_about_info);

    // Central area: the tab, the lower panes and the footer.
    auto* central = new QWidget(this);
    setCentralWidget(central);
    auto* central_layout = new QVBoxLayout(central);
    central_layout->setContentsMargins(5, 5, 5, 5);
    central_layout->setSpacing(5);

    main_tab_widget = new QTabWidget(central);
    auto* page = new QWidget(main_tab_widget);
    auto* page_layout = new QVBoxLayout(page);
    page_layout->setContentsMargins(5, 5, 5, 5);
    page_layout->setSpacing(5);
    auto* splitter = new QSplitter(Qt::Horizontal, page);
    page_layout->addWidget(splitter);
    main_tab_widget->addTab(page, QStringLiteral("Password Management"));

    // The left panel scrolls where the screen is too low for all of it.
    auto* left_scroll = new QScrollArea(splitter);
    left_scroll->setObjectName(QStringLiteral("left_panel_scroll"));
    left_scroll->setFrameShape(QFrame::NoFrame);
    left_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    left_scroll->setWidgetResizable(true);
    left_scroll->setFixedWidth(500);
    auto* left = new QWidget(left_scroll);
    auto* left_layout = new QVBoxLayout(left);
    left_layout->setContentsMargins(0, 0, 0, 0);
    left_layout->setSpacing(5);

    auto button = [](const QString& caption, QWidget* parent, int min_height) {
        auto* b = new QPushButton(caption, parent);
        b->setMinimumHeight(min_height);
        return b;
    };
    auto line_edit = [](QWidget* parent, int min_height, const QString& placeholder) {
        auto* e = new QLineEdit(parent);
        e->setMinimumHeight(min_height);
        e->setPlaceholderText(placeholder);
        return e;
    };

    auto* file_row = new QHBoxLayout();
    decrypt_file_btn = button(QStringLiteral("Read"), left, 35);
    encrypt_file_btn = button(QStringLiteral("Save"), left, 35);
    clear_data_btn = button(QStringLiteral("Close"), left, 35);
    refresh_password_btn = button(QStringLiteral("Refresh"), left, 35);
    for (QPushButton* b :
         {decrypt_file_btn, encrypt_file_btn, clear_data_btn, refresh_password_btn})
        file_row->addWidget(b);
    connect(decrypt_file_btn, &QPushButton::clicked, this, &MainUI::decrypt_file);
    connect(encrypt_file_btn, &QPushButton::clicked, this, &MainUI::encrypt_file);
    connect(clear_data_btn, &QPushButton::clicked, this, &MainUI::clear_password_data);
    connect(refresh_password_btn, &QPushButton::clicked, this, &MainUI::load_password_list);
    left_layout->addLayout(file_row);

    // Group "Add Password".
    auto* add_group = new QGroupBox(QStringLiteral("Add Password"), left);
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
    generate_random_btn = button(QStringLiteral("Generate"), add_group, 25);
    password_row->addWidget(password_input);
    password_row->addWidget(generate_random_btn);
    grid->addWidget(new QLabel(QStringLiteral("Password:"), add_group), 1, 0);
    grid->addLayout(password_row, 1, 1);
    auto* strength_row = new QHBoxLayout();
    strength_label = new QLabel(QStringLiteral("Strength:"), add_group);
    strength_bar = new QProgressBar(add_group);
    strength_bar->setRange(0, 100);
    strength_bar->setValue(0);
    strength_bar->setFormat(QStringLiteral("%v/100"));
    strength_bar->setFixedHeight(20);
    strength_bar->setStyleSheet(QStringLiteral(
        "QProgressBar { border: 1px solid grey; border-radius: 3px; text-align: center; }"
        "QProgressBar::chunk { background-color: #ff0000; }"));
    strength_status = new QLabel(QStringLiteral("None"), add_group);
    strength_row->addWidget(strength_label);
    strength_row->addWidget(strength_bar);
    strength_row->addWidget(strength_status);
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
    connect(generate_random_btn, &QPushButton::clicked, this, &MainUI::generate_random_for_input);
    connect(password_input, &QLineEdit::textChanged, this, &MainUI::check_password_strength);
    connect(clear_input_btn, &QPushButton::clicked, this, &MainUI::clear_input_fields);
    connect(add_password_btn, &QPushButton::clicked, this, &MainUI::add_password);
    connect(add_and_write_btn, &QPushButton::clicked, this, &MainUI::add_and_write_password);
    left_layout->addWidget(add_group);

    // Group "Password Operations".
    auto* ops_group = new QGroupBox(QStringLiteral("Password Operations"), left);
    auto* ops_layout = new QVBoxLayout(ops_group);
    ops_layout->setContentsMargins(5, 5, 5, 5);
    ops_layout->setSpacing(5);
    auto* status_row = new QHBoxLayout();
    status_row->setSpacing(5);
    manage_index_input = line_edit(ops_group, 30, QStringLiteral("Please enter index"));
    manage_index_input->setValidator(new QIntValidator(manage_index_input));
    enable_combo = new QComboBox(ops_group);
    enable_combo->setMinimumHeight(30);
    enable_combo->setFixedWidth(120);
    enable_combo->addItems(
        {QStringLiteral("Select"), QStringLiteral("Enable"), QStringLiteral("Disable")});
    manage_password_btn = button(QStringLiteral("Execute"), ops_group, 30);
    status_row->addWidget(new QLabel(QStringLiteral("Status:"), ops_group));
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
    decrypt_index_input->setRange(1, 9999);
    decrypt_index_input->setValue(1);
    decrypt_index_input->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    decrypt_text_btn = button(QStringLiteral("Decrypt"), ops_group, 30);
    decrypt_row->addWidget(new QLabel(QStringLiteral("Decrypt:"), ops_group));
    decrypt_row->addWidget(decrypt_index_input);
    decrypt_row->addWidget(decrypt_text_btn);
    ops_layout->addLayout(decrypt_row);
    connect(manage_password_btn, &QPushButton::clicked, this, &MainUI::manage_password);
    connect(delete_password_btn, &QPushButton::clicked, this, &MainUI::delete_password);
    connect(decrypt_text_btn, &QPushButton::clicked, this, &MainUI::decrypt_text);
    left_layout->addWidget(ops_group);

    // Group "Generate Password".
    auto* gen_group = new QGroupBox(QStringLiteral("Generate Password"), left);
    auto* gen_layout = new QVBoxLayout(gen_group);
    gen_layout->setContentsMargins(5, 5, 5, 5);
    gen_layout->setSpacing(5);
    auto* length_row = new QHBoxLayout();
    password_length_input = new QSpinBox(gen_group);
    password_length_input->setMinimumHeight(25);
    password_length_input->setRange(4, 128);
    password_length_input->setValue(16);
    password_length_input->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    length_row->addWidget(new QLabel(QStringLiteral("Password Length:"), gen_group));
    length_row->addWidget(password_length_input);
    gen_layout->addLayout(length_row);
    auto* type_row = new QHBoxLayout();
    password_type_combo = new QComboBox(gen_group);
    password_type_combo->setMinimumHeight(25);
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
    connect(generate_password_btn, &QPushButton::clicked, this, &MainUI::generate_password);
    connect(advanced_password_btn, &QPushButton::clicked, this,
            &MainUI::advanced_password_generation);
    left_layout->addWidget(gen_group);
    left_layout->addStretch();

    // Right panel: the password list.
    auto* right = new QWidget(splitter);
    auto* right_layout = new QVBoxLayout(right);
    right_layout->setContentsMargins(0, 0, 0, 0);
    right_layout->setSpacing(5);
    list_panel = new PasswordListPanel([this] { return load_column_widths_config(); }, right);
    connect(list_panel, &PasswordListPanel::entry_opened, this, &MainUI::open_entry);
    right_layout->addWidget(list_panel);
    left_scroll->setWidget(left);
    splitter->addWidget(left_scroll);
    splitter->addWidget(right);
    central_layout->addWidget(main_tab_widget, 7);

    // Lower panes.
    auto* lower = new QSplitter(Qt::Horizontal, central);
    auto* info_group = new QGroupBox(QStringLiteral("System Information"), lower);
    auto* info_layout = new QVBoxLayout(info_group);
    info_text = new QTextEdit(info_group);
    info_text->setReadOnly(true);
    info_layout->addWidget(info_text);
    auto* log_group = new QGroupBox(QStringLiteral("Operation Log"), lower);
    auto* log_layout = new QVBoxLayout(log_group);
    log_text = new QTextEdit(log_group);
    log_text->setReadOnly(true);
    log_text->setMinimumHeight(100);
    log_layout->addWidget(log_text);
    lower->addWidget(info_group);
    lower->addWidget(log_group);
    lower->setSizes({500, 500});
    central_layout->addWidget(lower, 2);
    if (height() < 920) {
        // A low screen: the log panes give up their height first.
        log_text->setMinimumHeight(40);
        lower->setMaximumHeight(std::max(110, height() / 6));
    }

    // Footer.
    auto* footer = new QWidget(central);
    copyright_status_layout = new QHBoxLayout(footer);
    copyright_status_layout->setContentsMargins(5, 5, 5, 5);
    copyright_status_layout->setSpacing(10);
    copyright_label = new QLabel(QStringLiteral("Copyright \u00a9 %1 %2. All rights reserved.")
                                     .arg(config::_year())
                                     .arg(identity::name),
                                 footer);
    status_label = new QLabel(QStringLiteral("Ready"), footer);
    copyright_status_layout->addWidget(copyright_label);
    copyright_status_layout->addStretch();
    copyright_status_layout->addWidget(status_label);
    central_layout->addWidget(footer, 0);

    init_keyboard_and_clipboard();
    init_lock();
    name_parts();
    if (options.automatic_update_check)
        QTimer::singleShot(30000, this, &MainUI::auto_check_for_updates);
}

void MainUI::name_parts() {
    const std::pair<QObject*, const char*> parts[] = {
        {main_tab_widget, "main_tab_widget"},
        {decrypt_file_btn, "decrypt_file_btn"},
        {encrypt_file_btn, "encrypt_file_btn"},
        {clear_data_btn, "clear_data_btn"},
        {refresh_password_btn, "refresh_password_btn"},
        {account_input, "account_input"},
        {password_input, "password_input"},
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
        {info_text, "info_text"},
        {log_text, "log_text"},
        {copyright_label, "copyright_label"},
        {status_label, "status_label"},
        {copyright_status_layout, "copyright_status_layout"},
        {configure_paths_action, "configure_paths_action"},
        {new_file_action, "new_file_action"},
        {import_csv_action, "import_csv_action"},
        {export_csv_action, "export_csv_action"},
        {exit_action, "exit_action"},
        {clear_clipboard_action, "clear_clipboard_action"},
        {lock_action, "lock_action"},
        {lock_idle_menu, "lock_idle_menu"},
        {session, "session"},
        {flows, "flows"},
        {updates, "updates"},
        {locker, "locker"},
        {clipboard_clearer, "clipboard_clearer"},
    };
    for (const auto& [part, name] : parts)
        part->setObjectName(QLatin1String(name));
}

// 1300 x 920, at least 1100 x 880, where the screen has room; on a smaller screen the window
// starts within the area the desktop leaves free and its minimum never exceeds it (room is
// kept for the title bar and borders the window manager adds).
void MainUI::fit_to_screen() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect room = screen ? screen->availableGeometry() : QRect(0, 0, 1300, 920);
    const int width_room = std::max(640, room.width() - 16);
    const int height_room = std::max(480, room.height() - 48);
    resize(std::min(1300, width_room), std::min(920, height_room));
    setMinimumSize(std::min(1100, width_room), std::min(880, height_room));
    center_window();
}

void MainUI::center_window() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect room = screen->availableGeometry();
    const int x = room.x() + std::max(0, int(std::floor((room.width() - width()) / 2.0)));
    const int y = room.y() + std::max(0, int(std::floor((room.height() - height()) / 2.0)));
    move(x, y);
}

void MainUI::log_message(const QString& message) {
    const QString timestamp = QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
    append_plain(log_text, QStringLiteral("[%1] %2").arg(timestamp, message));
}

void MainUI::append_plain(QTextEdit* edit, const QString& text) {
    // Plain text only: paths and account names must never be read as markup.
    if (edit->document()->isEmpty()) {
        edit->setPlainText(text);
        return;
    }
    QTextCursor cursor(edit->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertBlock();
    cursor.insertText(text);
    edit->moveCursor(QTextCursor::End);
}

void MainUI::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    if (list_panel && list_panel->has_list())
        QTimer::singleShot(0, list_panel, &PasswordListPanel::apply_column_widths);
}
