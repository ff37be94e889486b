// The About box and the open-source notices.
#include "guide/AboutDialog.h"

#include "assets/ImageBase64.h"
#include "assets/Ink.h"
#include "guide/OpenSourceComponentsNotice.h"
#include "prompts/Accessible.h"
#include "prompts/Config.h"
#include "prompts/Prompts.h"
#include "vault/base/Identity.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QScrollArea>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// The 100 x 100 logo from its data URL.
QPixmap logo() {
    // What follows the first comma is taken as the Base64 text. Without a comma indexOf() gives
    // -1, mid(0) keeps the whole string, and the text is decoded as it stands.
    const QByteArray url(assets::icon_image);
    QPixmap pixmap;
    pixmap.loadFromData(QByteArray::fromBase64(url.mid(url.indexOf(',') + 1)), "PNG");
    // Only a wider image is scaled, and its height follows in proportion: 200 x 200 becomes 100 x
    // 100, while 64 x 64 stays as it is. An image that failed to load has width 0 and is returned
    // as a null pixmap.
    return pixmap.width() > 100 ? pixmap.scaledToWidth(100, Qt::SmoothTransformation) : pixmap;
}

// The three values go into one arg() call, which does not search inserted text again, so a percent
// escape in a URL, such as %20, cannot be taken for a placeholder. Only the URL is escaped here:
// style and text must already be fit for HTML.
QString link(const QString& url, const QString& text, const QString& style) {
    return QStringLiteral("<a href=\"%1\" style=\"%2\">%3</a>")
        .arg(url.toHtmlEscaped(), style, text);
}

QLabel* centred_label(const QString& text, const QString& style, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setStyleSheet(style);
    return label;
}

} // namespace

// Builds the whole box once, as a scroll area around one column of widgets. `prompts` is kept as a
// reference and must outlive the dialog; `log` may be empty, since open() tests it before the
// call.
AboutDialog::AboutDialog(Prompts& prompts, std::function<void(const QString&)> log, QWidget* parent)
    : QDialog(parent), prompts_(prompts), log_(std::move(log)) {
    setWindowTitle(QStringLiteral("About"));
    setFixedSize(500, 450);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(15);
    // Widgets rather than one rich-text document: Qt's rich text draws neither borders nor
    // padding around text. The column scrolls only if a large font leaves no other way.
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content takes the width of the viewport, so the wrapped labels break their lines to fit
    // it and the horizontal bar can stay off.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    accessible::describe(scroll, QStringLiteral("About %1").arg(identity::name),
                         QStringLiteral("The program's version, links and notices"));
    auto* content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("about_content"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The labels leave external links off, so Qt hands the clicked address to linkActivated
    // instead of opening it. This one handler serves the links drawn as buttons and the small ones
    // alike.
    auto open_link = [this](const QString& url) { open(QUrl(url)); };

    auto* image = new QLabel(content);
    image->setPixmap(logo());
    image->setAccessibleName(QStringLiteral("Software Logo"));
    image->setAlignment(Qt::AlignCenter);
    image->setContentsMargins(0, 6, 0, 6);
    column->addWidget(image);

    column->addWidget(centred_label(identity::title_text(),
                                    QStringLiteral("font-size: 18px; font-weight: bold; color: "
                                                   "%1; margin-bottom: 10px;")
                                        .arg(ink::css(ink::Use::AboutHeading)),
                                    content));

    auto* block = new QFrame(content);
    block->setObjectName(QStringLiteral("about_block"));
    // The object name limits the rule to this frame: QLabel derives from QFrame, so a plain QFrame
    // selector would also draw the border around the text inside.
    block->setStyleSheet(
        QStringLiteral("#about_block { border: 1px solid %1; border-radius: 10px; }")
            .arg(ink::css(ink::Use::AboutBorder)));
    auto* block_layout = new QVBoxLayout(block);
    block_layout->setContentsMargins(10, 6, 10, 6);
    block_layout->addWidget(centred_label(
        QStringLiteral("Tessarin is committed to providing secure and reliable password "
                       "management services for enterprises, institutions, and individual "
                       "users. Utilizing industry-standard RSA and AES hybrid encryption "
                       "technology, it ensures high security of user data during storage and "
                       "supports complete offline usage."),
        QStringLiteral("font-size: 10pt; color: %1;").arg(ink::css(ink::Use::AboutText)), block));
    column->addWidget(block);
    column->addSpacing(10);

    // The two links drawn as buttons: padding and a rounded border around each.
    const QString button_colour = ink::css(ink::Use::AboutButtonLink);
    auto* buttons = new QHBoxLayout();
    buttons->setContentsMargins(20, 8, 20, 8);
    buttons->setSpacing(8);
    buttons->addStretch();
    const QList<QPair<QString, QString>> button_links = {
        {config::HOME_PAGE, QString::fromUtf8(u8"\U0001F310 Official Website")},
        {QStringLiteral("mailto:") + config::SUPPORT_EMAIL,
         QString::fromUtf8(u8"\U0001F4E7 Email")},
    };
    for (const auto& [url, text] : button_links) {
        auto* b = new QLabel(
            link(url, text, QStringLiteral("color: %1; text-decoration: none;").arg(button_colour)),
            content);
        b->setStyleSheet(QStringLiteral("QLabel { font-size: 10pt; padding: 10px 20px; border: "
                                        "1px solid %1; border-radius: 5px; }")
                             .arg(button_colour));
        b->setCursor(Qt::PointingHandCursor);
        connect(b, &QLabel::linkActivated, this, open_link);
        buttons->addWidget(b);
    }
    buttons->addStretch();
    column->addLayout(buttons);

    column->addWidget(
        centred_label(QStringLiteral("Copyright \u00a9 %1-%2 %3. All rights reserved.")
                          .arg(config::first_year)
                          .arg(config::_year())
                          .arg(identity::name),
                      QStringLiteral("font-size: 9pt;"), content));
    const QString small = QStringLiteral("color: %1; text-decoration: underline;")
                              .arg(ink::css(ink::Use::AboutSmallLink));
    const QString gap = QStringLiteral("&nbsp;&nbsp;");
    // Each string is one row with a label of its own: three links in the first, two in the second.
    // linkActivated carries the address of the link clicked, so a row needs only one connection.
    for (const QString& row :
         {link(config::RELEASE_URL, QStringLiteral("Release Notes"), small) + gap +
              link(config::USER_AGREEMENT, QStringLiteral("User Agreement"), small) + gap +
              link(config::PRIVACY_POLICY, QStringLiteral("Privacy Policy"), small),
          link(config::Open_Source_Weak_Password, QStringLiteral("Open Source Weak Password"),
               small) +
              gap +
              link(QStringLiteral("opensource://"), QStringLiteral("Open Source Components"),
                   small)}) {
        QLabel* links =
            centred_label(row, QStringLiteral("font-size: 9pt; margin-top: 5px;"), content);
        connect(links, &QLabel::linkActivated, this, open_link);
        column->addWidget(links);
    }
    // Spare height collects here, below the last row, instead of spreading between the rows.
    column->addStretch();
    scroll->setWidget(content);
    layout->addWidget(scroll);
}

void AboutDialog::open(const QUrl& url) {
    // The pseudo-address is caught before the system is asked to open it. The whole text must
    // match: an address with more after the slashes goes on to open_url() like an ordinary link.
    if (url.toString() == QLatin1String("opensource://")) {
        show_notices(prompts_, this);
        return;
    }
    // open_url() comes first in the condition, so the link is tried whether or not there is a log;
    // with an empty log_ a failure just adds no line here.
    if (!prompts_.open_url(url.toString()) && log_)
        log_(QStringLiteral("Failed to open link: the system could not open %1")
                 .arg(url.toString()));
}

// Static, with the prompts passed in, so that the notices can be shown without an About box. The
// dialog lives on the stack and owns its widgets, so all of them go once run_dialog() has
// returned.
void AboutDialog::show_notices(Prompts& prompts, QWidget* parent) {
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("Open Source Components Declaration"));
    dialog.setFixedSize(700, 600);
    dialog.setWindowFlags(dialog.windowFlags() & ~Qt::WindowContextHelpButtonHint);
    auto* layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(15);
    layout->addWidget(new QLabel(QStringLiteral("%1 sincerely thanks the authors and maintainers "
                                                "of the following open source projects:")
                                     .arg(identity::name),
                                 &dialog));
    auto* browser = new QTextBrowser(&dialog);
    browser->setObjectName(QStringLiteral("notice_browser"));
    // Links in the notices are opened by Qt itself and do not pass through open() or the prompts.
    browser->setOpenExternalLinks(true);
    // Both values go into a single arg() call, so a percent sign followed by a digit in the notice
    // text is not replaced.
    browser->setHtml(QStringLiteral("<div style=\"color: %1;\">%2</div>")
                         .arg(ink::css(ink::Use::NoticeText), open_source_notice()));
    layout->addWidget(browser);
    prompts.run_dialog(dialog);
}
