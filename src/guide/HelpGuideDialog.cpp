/*
 * Shows the user guide as five pages in one fixed-size modal dialog, with current_step (0 to 4) as
 * the state that decides everything on screen. A change of page sets current_step and then calls
 * update_step(), which swaps the page and sets the buttons, the tab order, the default button and
 * the focus to match. Pages are built when first shown and kept until the dialog goes. Work
 * outside the guide, such as making keys, writing a vault or saving the status, is done by the
 * callbacks in `actions`, which are tested before they are called.
 */
#include "guide/HelpGuideDialog.h"

#include "assets/Ink.h"
#include "prompts/Config.h"
#include "prompts/Prompts.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// One paragraph per line of text, 1.5 lines high; the line height already parts them, so
// they keep only a small gap instead of rich text's default paragraph margins.
QString paragraphs_html(const QStringList& paragraphs) {
    QString html;
    // The paragraphs go in as HTML without escaping, so callers escape what they insert, as the
    // pages do with the product name and version.
    for (const QString& p : paragraphs)
        html += QStringLiteral(
                    "<p style=\"line-height: 150%; margin-top: 0px; margin-bottom: 4px;\">%1</p>")
                    .arg(p);
    return html;
}

QLabel* title_label(const QString& text, QWidget* parent) {
    auto* title = new QLabel(text, parent);
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    title->setStyleSheet(
        QStringLiteral("font-size: 16px; font-weight: bold; margin: 4px 10px 4px 10px;"));
    return title;
}

QLabel* tip_label(const QString& text, QWidget* parent) {
    auto* tip = new QLabel(text, parent);
    tip->setAlignment(Qt::AlignCenter);
    tip->setWordWrap(true);
    tip->setStyleSheet(QStringLiteral("font-size: 12px; color: %1; margin-top: 10px;")
                           .arg(ink::css(ink::Use::GuideTip)));
    return tip;
}

// Controls go below the text and above the stretch that keeps the page at the top.
void insert_before_stretch(QWidget* page, QWidget* widget) {
    // The page must have a QVBoxLayout whose last item is the stretch; the cast does not check
    // this. With a title, a text and the stretch, count() is 3 and the widget goes in at index 2.
    // The next one goes in at 3, so controls appear in the order of the calls.
    auto* layout = static_cast<QVBoxLayout*>(page->layout());
    layout->insertWidget(layout->count() - 1, widget);
}

void insert_before_stretch(QWidget* page, QLayout* row) {
    auto* layout = static_cast<QVBoxLayout*>(page->layout());
    layout->insertLayout(layout->count() - 1, row);
}

QHBoxLayout* centred_link(QPushButton* link) {
    auto* row = new QHBoxLayout();
    row->addStretch();
    row->addWidget(link);
    row->addStretch();
    return row;
}

// Unlike centred_link(), this gives the button the 35 px minimum height that Previous and Next
// have.
QHBoxLayout* centred_button(QPushButton* button) {
    auto* row = new QHBoxLayout();
    row->addStretch();
    button->setMinimumHeight(35);
    row->addWidget(button);
    row->addStretch();
    return row;
}

} // namespace

// Lays out the frame that stays the same on every page: heading, step line, an empty content area,
// and two rows of buttons. The pages themselves come later, through get_step_widget().
HelpGuideDialog::HelpGuideDialog(GuideActions guide_actions, const QString& product,
                                 const QString& ver, const QString& url, QWidget* parent)
    : QDialog(parent), actions(std::move(guide_actions)), name(product), version(ver),
      help_url(url) {
    setWindowTitle(QStringLiteral("Help Guide"));
    setFixedSize(500, 460);
    setModal(true);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    // Tighter than the usual 15 px between the rows, so that every page keeps all of its text
    // within the fixed window size.
    layout->setSpacing(8);
    auto* heading = new QLabel(QStringLiteral("%1 v%2 - User Guide").arg(name, version), this);
    heading->setAlignment(Qt::AlignCenter);
    heading->setStyleSheet(QStringLiteral("font-size: 28px; font-weight: bold; color: %1;")
                               .arg(ink::css(ink::Use::GuideHeading)));
    layout->addWidget(heading);
    step_indicator = new QLabel(this);
    step_indicator->setAlignment(Qt::AlignCenter);
    step_indicator->setStyleSheet(
        QStringLiteral("font-size: 12px; color: %1;").arg(ink::css(ink::Use::GuideIndicator)));
    layout->addWidget(step_indicator);
    auto* content = new QWidget(this);
    content_layout = new QVBoxLayout(content);
    content_layout->setContentsMargins(10, 0, 10, 0);
    // The stretch factor gives the content area all the spare height, so the buttons stay at the
    // bottom whatever the length of the page.
    layout->addWidget(content, 1);

    auto* nav = new QHBoxLayout();
    prev_btn = new QPushButton(QStringLiteral("Previous"), this);
    next_btn = new QPushButton(QStringLiteral("Next"), this);
    prev_btn->setMinimumHeight(35);
    next_btn->setMinimumHeight(35);
    nav->addWidget(prev_btn);
    nav->addWidget(next_btn);
    layout->addLayout(nav);
    auto* bottom = new QHBoxLayout();
    skip_btn = new QPushButton(QStringLiteral("Skip Guide"), this);
    finish_btn = new QPushButton(QStringLiteral("Finish"), this);
    bottom->addWidget(skip_btn);
    bottom->addStretch();
    bottom->addWidget(finish_btn);
    layout->addLayout(bottom);
    connect(prev_btn, &QPushButton::clicked, this, &HelpGuideDialog::previous_step);
    connect(next_btn, &QPushButton::clicked, this, &HelpGuideDialog::next_step);
    connect(skip_btn, &QPushButton::clicked, this, &HelpGuideDialog::skip_guide);
    connect(finish_btn, &QPushButton::clicked, this, &HelpGuideDialog::finish_guide);
    // This has to come last: it uses the step line, content_layout and all four buttons, and shows
    // the first page.
    update_step();
}

// Makes the common form of a page: an optional title, the text, and a stretch at the end, which
// insert_before_stretch() relies on. An empty title adds no label at all, so no gap is left above
// the text.
QWidget* HelpGuideDialog::page(const QString& title, const QStringList& paragraphs, bool centred) {
    auto* w = new QWidget(this);
    auto* layout = new QVBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    if (!title.isEmpty())
        layout->addWidget(title_label(title, w));
    auto* body = new QLabel(paragraphs_html(paragraphs), w);
    body->setTextFormat(Qt::RichText);
    body->setWordWrap(true);
    body->setOpenExternalLinks(false);
    body->setStyleSheet(QStringLiteral("font-size: 14px;"));
    if (centred)
        body->setAlignment(Qt::AlignCenter);
    layout->addWidget(body);
    layout->addStretch();
    return w;
}

QPushButton* HelpGuideDialog::link_button(const QString& text, const QString& url, QWidget* page) {
    // A button drawn as a link: Tab reaches it, Enter or Space opens it.
    auto* link = new QPushButton(text, page);
    // Flat is more than looks: first_control() passes over flat buttons, so a link does not become
    // the page's default button.
    link->setFlat(true);
    link->setCursor(Qt::PointingHandCursor);
    link->setAutoDefault(false);
    link->setStyleSheet(QStringLiteral("QPushButton { color: %1; text-decoration: underline; "
                                       "border: none; min-height: 0px; }")
                            .arg(ink::css(ink::Use::GuideLink)));
    link->setToolTip(url);
    // The prompts are looked up at the click, not when the page is built; the address is copied
    // into the handler.
    connect(link, &QPushButton::clicked, this, [this, url] { Prompts::of(this).open_url(url); });
    insert_before_stretch(page, centred_link(link));
    return link;
}

// There is no title here, as the first paragraph does its work. Name and version are escaped
// because the text is shown as rich text.
QWidget* HelpGuideDialog::create_welcome_step() {
    QWidget* w = page(
        QString(),
        {QStringLiteral("Welcome to %1 v%2").arg(name.toHtmlEscaped(), version.toHtmlEscaped()),
         QStringLiteral("%1 uses industry-leading RSA and AES hybrid encryption technology to "
                        "provide you with "
                        "secure and reliable password management services.")
             .arg(name.toHtmlEscaped()),
         QStringLiteral("Next, we will introduce the basic usage of %1.")
             .arg(name.toHtmlEscaped())},
        true);
    link_button(QStringLiteral("View Release Notes"), config::RELEASE_URL, w);
    return w;
}

QWidget* HelpGuideDialog::create_rsa_step() {
    QWidget* w =
        page(QStringLiteral("Generate RSA Key Pair"),
             {QStringLiteral("Before using %1, you need to generate a pair of RSA keys:")
                  .arg(name.toHtmlEscaped()),
              QStringLiteral("Public Key: Used to encrypt and save password files"),
              QStringLiteral("Private Key: Used to decrypt and read password files"),
              QStringLiteral(
                  "Please keep your private key file secure. Once lost, encrypted data will be "
                  "permanently unrecoverable!")});
    auto* button = new QPushButton(QStringLiteral("Generate RSA Keys Now"), w);
    connect(button, &QPushButton::clicked, this, [this] {
        // With the keys made, the next page follows, and its step (the new vault that uses
        // them) starts at once.
        if (actions.generate_keys && actions.generate_keys() && current_step == 1) {
            // The order matters: next_step() takes the guide from 1 to 2, and the callback that
            // create_vault() passes on moves the guide only if it is on step 2.
            next_step();
            create_vault();
        }
    });
    insert_before_stretch(w, centred_button(button));
    insert_before_stretch(
        w, tip_label(
               QStringLiteral("Tip: It is recommended to choose 2048-bit or higher strength keys"),
               w));
    return w;
}

QWidget* HelpGuideDialog::create_config_step() {
    QWidget* w =
        page(QStringLiteral("Create New Password File"),
             {QStringLiteral(
                  "First, create a new password file and set the password storage location. Then, "
                  "configure the following file paths:"),
              QStringLiteral("1. Password File Path: File to store encrypted passwords"),
              QStringLiteral("2. Private Key Path: Private key file used for decryption"),
              QStringLiteral("3. Public Key Path: Public key file used for encryption")});
    auto* button = new QPushButton(QStringLiteral("Create New Password File"), w);
    connect(button, &QPushButton::clicked, this, &HelpGuideDialog::create_vault);
    insert_before_stretch(w, centred_button(button));
    insert_before_stretch(
        w, tip_label(QStringLiteral("Tip: Ensure you select the correct key files, otherwise data "
                                    "cannot be encrypted/decrypted properly"),
                     w));
    return w;
}

// Reached from the button of the third page and, right after the keys are made, from the second.
// Without a callback it does nothing, and the user goes on with Next.
void HelpGuideDialog::create_vault() {
    if (!actions.create_vault)
        return;
    // With the vault written, the guide moves on to its end (the overview stays one page back).
    actions.create_vault([guide = QPointer<HelpGuideDialog>(this)] {
        // The callback may run after the dialog is gone, in which case the QPointer is null. If
        // the user has moved to another page meanwhile, the step is no longer 2 and that page is
        // left alone.
        if (guide && guide->current_step == 2) {
            // Set directly, since next_step() would go only from 2 to 3 and show the usage page.
            guide->current_step = 4;
            guide->update_step();
        }
    });
}

QWidget* HelpGuideDialog::create_usage_step() {
    QWidget* w = page(
        QStringLiteral("Basic Usage Process"),
        {QStringLiteral("1. Read: type the key's passphrase in the field below 'Read' and press "
                        "Enter, or press 'Read'"),
         QStringLiteral("2. Add: fill in Account and Password under 'Add Password', then press "
                        "'Add Password' (Enter) or 'Add and Write' (Ctrl+Enter)"),
         QStringLiteral("3. Open: double-click an entry in the list, or select it and press Enter; "
                        "Ctrl+C copies its password"),
         QStringLiteral("4. Save: press 'Save' (Ctrl+S) to write your changes to the file")});
    link_button(QStringLiteral("View More Help"), help_url, w);
    return w;
}

// Built by hand rather than through page(), as its title is larger and coloured and its text has
// wider margins.
QWidget* HelpGuideDialog::create_complete_step() {
    auto* w = new QWidget(this);
    auto* layout = new QVBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* title = new QLabel(QStringLiteral("Congratulations! You have completed the guide"), w);
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    title->setStyleSheet(QStringLiteral("font-size: 26px; font-weight: bold; color: %1; margin: "
                                        "20px;")
                             .arg(ink::css(ink::Use::GuideCongratulations)));
    layout->addWidget(title);
    auto* body = new QLabel(
        paragraphs_html({QStringLiteral("Now you can start using %1").arg(name.toHtmlEscaped()),
                         QStringLiteral("For more help, please visit our help documentation")}),
        w);
    body->setAlignment(Qt::AlignCenter);
    body->setWordWrap(true);
    body->setStyleSheet(QStringLiteral("font-size: 14px; margin: 20px;"));
    layout->addWidget(body);
    // The box exists only when there is a callback to receive the answer; finish_guide() reads it.
    if (actions.update_check) {
        // Off until ticked: an offline program sends nothing without a yes.
        update_check_box = new QCheckBox(QStringLiteral("Check for updates automatically"), w);
        const QString about_check =
            QStringLiteral("Looks for a newer version 30 seconds after each start, sending only "
                           "the version number. Change it later in the Help menu.");
        update_check_box->setToolTip(about_check);
        update_check_box->setAccessibleDescription(about_check);
        auto* row = new QHBoxLayout();
        row->addStretch();
        row->addWidget(update_check_box);
        row->addStretch();
        layout->addLayout(row);
    }
    layout->addStretch();
    return w;
}

// Builds a page on first use and returns the same widget afterwards, so going back and forth keeps
// its state, such as a ticked update box. Any step other than 0 to 3 gives the closing page.
QWidget* HelpGuideDialog::get_step_widget(int step) {
    if (!step_widgets.contains(step)) {
        QWidget* w = step == 0   ? create_welcome_step()
                     : step == 1 ? create_rsa_step()
                     : step == 2 ? create_config_step()
                     : step == 3 ? create_usage_step()
                                 : create_complete_step();
        step_widgets.insert(step, w);
    }
    return step_widgets.value(step);
}

void HelpGuideDialog::update_step() {
    // Deleting a layout item does not delete its widget: the page stays in step_widgets for later
    // use. It must be hidden, or it would remain visible under the new page without a layout to
    // place it.
    while (QLayoutItem* item = content_layout->takeAt(0)) {
        if (item->widget())
            item->widget()->hide();
        delete item;
    }
    QWidget* w = get_step_widget(current_step);
    content_layout->addWidget(w);
    w->show();
    // Steps count from 0 inside and from 1 on screen: current_step 2 reads "Step 3 of 5".
    step_indicator->setText(QStringLiteral("Step %1 of 5").arg(current_step + 1));
    prev_btn->setEnabled(current_step > 0);
    next_btn->setVisible(current_step < 4);
    finish_btn->setVisible(current_step == 4);
    // Pages are built after the buttons below them: Tab still goes down the page first.
    QList<QWidget*> order;
    // Only what Tab can reach is collected, so labels without keyboard focus are left out.
    for (QWidget* control : w->findChildren<QWidget*>())
        if (control->focusPolicy() & Qt::TabFocus)
            order << control;
    order << prev_btn << next_btn << skip_btn << finish_btn;
    // setTabOrder() links two widgets at a time, so the list is chained pair by pair: the welcome
    // page's link and the four buttons make five widgets and four calls.
    for (int i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);
    // Enter goes on: the page's own button, else Next, and Finish on the last page.
    QWidget* first = first_control(w);
    // These four buttons are shared by all pages, so the default set for the page before is taken
    // off first.
    for (QPushButton* b : {prev_btn, next_btn, skip_btn, finish_btn})
        b->setDefault(false);
    if (auto* button = qobject_cast<QPushButton*>(first))
        button->setDefault(true);
    // The button just pressed may now be hidden or disabled, as Next is on the last page and
    // Previous on the first, so the focus is placed anew at each change.
    first->setFocus(Qt::OtherFocusReason);
}

// Picks the button that Enter presses and that gets the focus: Next on the first and fourth pages,
// whose only own button is a flat link, the page's own button on the second and third, and Finish
// on the last. It reads current_step, which must already be that of the page passed in.
QWidget* HelpGuideDialog::first_control(QWidget* page) const {
    if (current_step == 4)
        return finish_btn;
    for (QPushButton* b : page->findChildren<QPushButton*>())
        if (!b->isFlat())
            return b;
    return next_btn;
}

void HelpGuideDialog::next_step() {
    // The bound keeps current_step at 4 or below; at the last page the call changes nothing.
    if (current_step < 4) {
        ++current_step;
        update_step();
    }
}

void HelpGuideDialog::previous_step() {
    if (current_step > 0) {
        --current_step;
        update_step();
    }
}

void HelpGuideDialog::skip_guide() {
    // The two flags are the reverse of those finish_guide() passes. The status is saved before the
    // dialog closes.
    if (actions.save_status)
        actions.save_status(false, true);
    reject();
}

void HelpGuideDialog::finish_guide() {
    // The answer is passed on even when the box is not ticked, as false. The pointer is tested
    // before it is read, so a guide without the box also gives false.
    if (actions.update_check)
        actions.update_check(update_check_box && update_check_box->isChecked());
    if (actions.save_status)
        actions.save_status(true, false);
    accept();
}
