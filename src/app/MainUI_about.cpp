// The About box and the open-source notices.
#include "app/MainUI.h"

#include "app/Config.h"
#include "app/Prompts.h"
#include "assets/ImageBase64.h"
#include "guide/OpenSourceComponentsNotice.h"
#include "vault/Identity.h"

#include <QDate>
#include <QDialog>
#include <QLabel>
#include <QTextBrowser>
#include <QVBoxLayout>

int config::_year() {
    static const int year = QDate::currentDate().year(); // taken once, when the program starts
    return year;
}

void MainUI::show_about_info() {
    const QString link_style = QStringLiteral("color: #888888; text-decoration: underline;");
    const QString button_style =
        QStringLiteral("color: #4a90e2; text-decoration: none; font-size: 10pt; padding: 10px "
                       "20px; border: 1px solid #4a90e2; border-radius: 5px;");
    auto link = [](const QString& url, const QString& text, const QString& style) {
        return QStringLiteral("<a href=\"%1\" style=\"%2\">%3</a>")
            .arg(url.toHtmlEscaped(), style, text);
    };
    const QString html =
        QStringLiteral("<div style=\"text-align: center; margin: 10px 0;\"><img src=\"%1\" "
                       "alt=\"Software Logo\" "
                       "width=\"100\"></div>")
            .arg(QString::fromLatin1(assets::icon_image)) +
        QStringLiteral(
            "<h2 style=\"text-align: center; color: #4a90e2; margin-bottom: 10px;\">%1</h2>")
            .arg(identity::title_text()) +
        QStringLiteral("<div style=\"border: 1px solid #e9ecef; border-radius: 10px; "
                       "margin-bottom: 10px;\"><p style=\"font-size: "
                       "10pt; color: #7f8c8d;\">Tessarin is committed to providing secure and "
                       "reliable password management "
                       "services for enterprises, institutions, and individual users. Utilizing "
                       "industry-standard RSA and AES "
                       "hybrid encryption technology, it ensures high security of user data during "
                       "storage and supports "
                       "complete offline usage.</p></div>") +
        QStringLiteral("<div style=\"text-align: center; padding: 20px; margin: 20px "
                       "0;\">%1&nbsp;&nbsp;%2</div>")
            .arg(link(config::HOME_PAGE, QString::fromUtf8(u8"\U0001F310 Official Website"),
                      button_style),
                 link(QStringLiteral("mailto:") + config::SUPPORT_EMAIL,
                      QString::fromUtf8(u8"\U0001F4E7 Email"), button_style)) +
        QStringLiteral("<p style=\"text-align: center; font-size: 9pt;\">Copyright \u00a9 %1-%2 "
                       "%3. All rights reserved.</p>")
            .arg(config::first_year)
            .arg(config::_year())
            .arg(identity::name) +
        QStringLiteral("<p style=\"text-align: center; font-size: 9pt; margin-top: "
                       "5px;\">%1&nbsp;&nbsp;%2&nbsp;&nbsp;%3</p>")
            .arg(link(config::RELEASE_URL, QStringLiteral("Release Notes"), link_style),
                 link(config::USER_AGREEMENT, QStringLiteral("User Agreement"), link_style),
                 link(config::PRIVACY_POLICY, QStringLiteral("Privacy Policy"), link_style)) +
        QStringLiteral("<p style=\"text-align: center; font-size: 9pt; margin-top: "
                       "5px;\">%1&nbsp;&nbsp;%2</p>")
            .arg(link(config::Open_Source_Weak_Password,
                      QStringLiteral("Open Source Weak Password"), link_style),
                 link(QStringLiteral("opensource://"), QStringLiteral("Open Source Components"),
                      link_style));

    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("About"));
    dialog.setFixedSize(500, 450);
    dialog.setWindowFlags(dialog.windowFlags() & ~Qt::WindowContextHelpButtonHint);
    auto* layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(15);
    auto* browser = new QTextBrowser(&dialog);
    browser->setObjectName(QStringLiteral("about_browser"));
    browser->setOpenLinks(false);
    browser->setOpenExternalLinks(false);
    browser->setHtml(html);
    connect(browser, &QTextBrowser::anchorClicked, this, &MainUI::handle_about_link_click);
    layout->addWidget(browser);
    Prompts::of(this).run_dialog(dialog);
}

void MainUI::handle_about_link_click(const QUrl& url) {
    if (url.toString() == QLatin1String("opensource://")) {
        show_open_source_info();
        return;
    }
    if (!Prompts::of(this).open_url(url.toString()))
        log_message(QStringLiteral("Failed to open link: the system could not open %1")
                        .arg(url.toString()));
}

void MainUI::show_open_source_info() {
    QDialog dialog(this);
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
    browser->setOpenExternalLinks(true);
    browser->setHtml(
        QStringLiteral("<div style=\"color: #88888888;\">%1</div>").arg(open_source_notice()));
    layout->addWidget(browser);
    Prompts::of(this).run_dialog(dialog);
}
