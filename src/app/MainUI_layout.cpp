// The main window's construction: widgets, menus, the activity log and the footer.
#include "app/HealthReportFlow.h"
#include "app/MainUI.h"
#include "app/TaskStatusLine.h"
#include "app/ThemeMenu.h"
#include "app/VaultFlows.h"

#include "app/ClipboardClearer.h"
#include "app/EntryPanel.h"
#include "app/GuideStatusFile.h"
#include "app/HelpMenu.h"
#include "app/ScreenFit.h"
#include "app/ToolDialogs.h"
#include "app/UpdateCheckWiring.h"

#include "app/SingleInstanceManager.h"
#include "assets/ImageBase64.h"
#include "prompts/Config.h"
#include "prompts/Prompts.h"
#include "vault/base/Identity.h"
#include "vault/session/WorkerThread.h"
#include "vault/settings/SettingsFolder.h"
#include "views/PasswordListPanel.h"

#include <QApplication>
#include <QDateTime>
#include <QGroupBox>
#include <QLabel>
#include <QMenuBar>
#include <QScrollArea>
#include <QSplitter>
#include <QTabWidget>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdlib>

// Builds the main window in order of dependence. The constructor settles the options, creates the
// session and the helpers, lets init_ui make the widgets and connect their signals, and only then
// connects the session and loads the configuration. The helpers get lambdas that look up the
// window's members when called, so they can be made before the widgets those lambdas use.
// log_message and append_plain write to a pane that init_ui creates, so nothing may be logged
// earlier. The destructor cuts the session off before the widgets go.
MainUI::MainUI() : MainUI(Options()) {}

MainUI::MainUI(Options opts) : QMainWindow(), options(std::move(opts)) {
    // Checked before anything else is created, so a second start touches neither settings nor
    // session. std::exit ends the process even when no event loop is running yet for quit() to
    // stop.
    if (options.single_instance_guard &&
        !single_instance::check_single_instance_with_file(identity::name)) {
        single_instance::show_single_instance_notification(qApp, identity::name, identity::version);
        QCoreApplication::quit();
        std::exit(0);
    }
    // The window's own prompts: its dialogs' notices reach its status line.
    if (options.prompts)
        options.prompts->setParent(this);
    else
        new Prompts(this);
    // Filled in only when the caller gave none. clear_config_and_exit calls it without a test, and
    // calling an empty std::function throws.
    if (!options.quit_application)
        options.quit_application = [] { QCoreApplication::quit(); };
    // Qt must know a custom type before a queued signal can carry it from one thread to another,
    // so this precedes the session.
    register_vault_meta_types();
    session = new VaultSession(this);
    // Before the first setting is read: a folder of an earlier release moves to its place.
    const auto settings_moved = settings_folder::move_earlier();
    init_flows();
    init_updates();
    // Reads log_text at the time of the call. The helpers below may keep it, but must not call it
    // before init_ui has made the log pane.
    const auto log = [this](const QString& line) { log_message(line); };
    help = new HelpMenu(this, log, this);
    guide_status_file = new GuideStatusFile(
        log, [this](const QString& failure, auto& save) { keep_setting(failure, save); }, this);
    themes = new ThemeMenu({this, log, [this](const QString& text) { status_label->setText(text); },
                            [this](const QString& theme) { save_theme_config(theme); },
                            [this] { refresh_fixed_colours(); }},
                           this);
    init_ui();
    // The move happened before the log pane existed, so its message was kept until now. It is
    // empty when there is nothing to report.
    if (settings_moved)
        log_message(*settings_moved);
    connect_session();
    load_config();
}

// The session is a child of the window and is deleted by the base class destructors, after
// MainUI's own members such as task_status are gone. The disconnect therefore has to happen here.
MainUI::~MainUI() {
    // The session lets a running task end; nothing it still reports reaches the widgets.
    disconnect(session, nullptr, this, nullptr);
}

void MainUI::show_about_info() {
    help->show_about();
}

// Runs once, from the constructor. The menus come first because later steps, such as
// init_keyboard_and_clipboard, take the actions made here. The help and theme helpers must already
// exist, as their fill calls add the entries.
void MainUI::init_ui() {
    setWindowTitle(identity::title_text());
    // Comes before the layout because the height test for low screens further down reads the
    // window's size.
    screen_fit::fit_and_center(*this);
    setWindowIcon(assets::icon());
    apply_theme(load_theme_config());

    // Menus.
    QMenuBar* bar = menuBar();
    bar->setStyleSheet(
        QStringLiteral("QMenu::item { padding: 0px; max-height: 20px; min-width: 100px; }"));
    QMenu* file_menu = bar->addMenu(QStringLiteral("&File"));
    configure_paths_action = file_menu->addAction(QStringLiteral("Configure File Paths"));
    connect(configure_paths_action, &QAction::triggered, this, &MainUI::configure_paths);
    new_file_action = file_menu->addAction(QStringLiteral("New Password File"));
    connect(new_file_action, &QAction::triggered, this, &MainUI::create_new_password_file);
    import_csv_action = file_menu->addAction(QStringLiteral("Import CSV..."));
    connect(import_csv_action, &QAction::triggered, flows, &VaultFlows::import_csv);
    export_csv_action = file_menu->addAction(QStringLiteral("Export CSV..."));
    connect(export_csv_action, &QAction::triggered, flows, &VaultFlows::export_csv);
    file_menu->addSeparator();
    versions_action = file_menu->addAction(QStringLiteral("Earlier Versions..."));
    connect(versions_action, &QAction::triggered, flows, &VaultFlows::show_earlier_versions);
    merge_action = file_menu->addAction(QStringLiteral("Merge From Another File..."));
    connect(merge_action, &QAction::triggered, flows, &VaultFlows::merge_from_file);
    file_menu->addSeparator();
    lock_action = file_menu->addAction(QStringLiteral("Lock"));
    file_menu->addSeparator();
    // Quit keeps the settings; the safe exit deletes them.
    quit_action = file_menu->addAction(QStringLiteral("Quit"));
    // Goes through close() and so through closeEvent, which can still refuse. The safe exit below
    // has its own path and its own question.
    connect(quit_action, &QAction::triggered, this, &QWidget::close);
    exit_action = file_menu->addAction(QStringLiteral("Logout and Exit Safely"));
    connect(exit_action, &QAction::triggered, this, &MainUI::exit_application);
    QMenu* tools_menu = bar->addMenu(QStringLiteral("&Tools"));
    connect(tools_menu->addAction(QStringLiteral("Generate RSA Keys")), &QAction::triggered, this,
            &MainUI::generate_rsa_keys);
    connect(tools_menu->addAction(QStringLiteral("Set Password List Width")), &QAction::triggered,
            this, &MainUI::set_column_widths);
    connect(tools_menu->addAction(QStringLiteral("Password Health Report")), &QAction::triggered,
            health_flow, &HealthReportFlow::start);
    themes->fill(tools_menu);
    tools_menu->addSeparator();
    // Only the entry is made here. ClipboardOption receives it in init_keyboard_and_clipboard.
    clear_clipboard_action =
        tools_menu->addAction(QStringLiteral("Clear Clipboard After 30 Seconds"));
    lock_idle_menu = tools_menu->addMenu(QStringLiteral("Lock When Idle"));
    QMenu* help_menu = bar->addMenu(QStringLiteral("&Help"));
    help->fill(help_menu, [this](QMenu* menu) { update_check->add_actions(menu); });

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
    // The panel is resized to the frame's width, which is fixed at 500, so only the vertical
    // direction ever needs a bar.
    left_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    left_scroll->setWidgetResizable(true);
    // Tab goes to the panel's controls, not to the frame that scrolls them.
    left_scroll->setFocusPolicy(Qt::NoFocus);
    left_scroll->setFixedWidth(500);
    entry_panel = new EntryPanel(left_scroll);
    // Must stand between the creation of the panel and the connections below that name tools as
    // receiver, since connect needs an existing object.
    init_tools();
    connect(entry_panel, &EntryPanel::read_requested, this, &MainUI::decrypt_file);
    connect(entry_panel, &EntryPanel::save_requested, this, &MainUI::encrypt_file);
    connect(entry_panel, &EntryPanel::close_requested, this, &MainUI::clear_password_data);
    connect(entry_panel, &EntryPanel::refresh_requested, this, &MainUI::load_password_list);
    connect(entry_panel, &EntryPanel::clear_requested, this, &MainUI::clear_input_fields);
    connect(entry_panel, &EntryPanel::add_requested, this, &MainUI::add_password);
    connect(entry_panel, &EntryPanel::add_and_write_requested, this,
            &MainUI::add_and_write_password);
    connect(entry_panel, &EntryPanel::status_requested, this, &MainUI::manage_password);
    connect(entry_panel, &EntryPanel::delete_requested, this, &MainUI::delete_password);
    connect(entry_panel, &EntryPanel::decrypt_requested, this, &MainUI::decrypt_text);
    connect(entry_panel, &EntryPanel::generate_requested, tools, &ToolDialogs::generate_password);
    connect(entry_panel, &EntryPanel::advanced_requested, tools,
            &ToolDialogs::advanced_password_generation);
    connect(entry_panel, &EntryPanel::log, this, &MainUI::log_message);

    // Right panel: the password list.
    auto* right = new QWidget(splitter);
    auto* right_layout = new QVBoxLayout(right);
    right_layout->setContentsMargins(0, 0, 0, 0);
    right_layout->setSpacing(5);
    // Handed over as a function, not as a value, so the panel can ask for the stored widths again
    // after set_column_widths has saved new ones.
    list_panel = new PasswordListPanel([this] { return load_column_widths_config(); }, right);
    connect(list_panel, &PasswordListPanel::entry_opened, this, &MainUI::open_entry);
    right_layout->addWidget(list_panel);
    // The scroll area takes over ownership of the panel here and, being resizable, keeps it as
    // wide as its viewport.
    left_scroll->setWidget(entry_panel);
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
    // Stretch 2 against 7 for the tab and 0 for the footer: of 900 free pixels the tab gets about
    // 700 and the panes about 200, as far as their minimum heights allow.
    central_layout->addWidget(lower, 2);
    // Tested once, during construction. Resizing the window later does not bring these limits back
    // or lift them.
    if (height() < 920) {
        // A low screen: the log panes give up their height first.
        log_text->setMinimumHeight(40);
        // A sixth of the window, but not below 110: a height of 900 gives 150, while 600 would
        // give 100 and is raised to 110.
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
    // Works on the label itself, so the label must exist first. As a member it is destroyed before
    // the base class deletes the child widgets, so the label outlives it.
    task_status = std::make_unique<TaskStatusLine>(*status_label);
    copyright_status_layout->addWidget(copyright_label);
    copyright_status_layout->addStretch();
    copyright_status_layout->addWidget(status_label);
    central_layout->addWidget(footer, 0);

    // These steps use the widgets and actions made above. name_parts follows them because
    // clipboard_clearer is only set by the first.
    init_keyboard_and_clipboard();
    init_unlock();
    init_lock();
    name_parts();
    update_check->set_footer(copyright_status_layout);
    update_check->start();
}

// Gives the parts object names, by which findChild can reach them, for example
// findChild<QLabel*>("status_label"). The table copies the pointers as they are now, so a part
// added to it must have been created before this call.
void MainUI::name_parts() {
    const std::pair<QObject*, const char*> parts[] = {
        {main_tab_widget, "main_tab_widget"},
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
        {quit_action, "quit_action"},
        {clear_clipboard_action, "clear_clipboard_action"},
        {lock_action, "lock_action"},
        {update_check->consent_action(), "auto_update_check_action"},
        {lock_idle_menu, "lock_idle_menu"},
        {session, "session"},
        {flows, "flows"},
        {update_check->controller(), "updates"},
        {locker, "locker"},
        {clipboard_clearer, "clipboard_clearer"},
    };
    for (const auto& [part, name] : parts)
        if (part) // the update entries are not there in a build without the update check
            part->setObjectName(QLatin1String(name));
}

// Both placeholders are filled in one pass, so a message that itself contains %1, say from a file
// name, is shown as it is. The time is local and carries no date.
void MainUI::log_message(const QString& message) {
    const QString timestamp = QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
    append_plain(log_text, QStringLiteral("[%1] %2").arg(timestamp, message));
}

// Adds one line at the end of a pane. QTextEdit::append would guess whether the text is markup, so
// the text goes in through a cursor instead.
void MainUI::append_plain(QTextEdit* edit, const QString& text) {
    // Plain text only: paths and account names must never be read as markup.
    if (edit->document()->isEmpty()) {
        // The first line replaces the empty document. insertBlock would leave a blank line above
        // it.
        edit->setPlainText(text);
        return;
    }
    // A cursor of its own on the document, so inserting does not depend on where the user has
    // clicked or what is selected in the pane.
    QTextCursor cursor(edit->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertBlock();
    cursor.insertText(text);
    // Moves the visible cursor as well, which scrolls the pane to the newest line.
    edit->moveCursor(QTextCursor::End);
}

void MainUI::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // A resize can arrive before init_ui has made the panel, or while there is no list to lay out.
    // The zero timer lets the pending layout work finish, so the widths are computed from the new
    // size; with the panel as context, the call is dropped if the panel is deleted first.
    if (list_panel && list_panel->has_list())
        QTimer::singleShot(0, list_panel, &PasswordListPanel::apply_column_widths);
}
