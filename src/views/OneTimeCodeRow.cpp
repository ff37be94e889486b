/*
 * Shows a one-time code that a timer recomputes every second from the seed and a replaceable
 * clock. One refresh step sets both the stored values and the labels, so what the accessors return
 * matches what is on screen. The copy button runs that same step before it hands the code on.
 */
#include "views/OneTimeCodeRow.h"

#include "prompts/Accessible.h"
#include "vault/base/TimeText.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

OneTimeCodeRow::OneTimeCodeRow(otp::Totp seed, std::function<void(const QString&)> copy_code,
                               QWidget* parent, std::function<qint64()> now)
    : QWidget(parent), totp(std::move(seed)), copy(std::move(copy_code)), clock(std::move(now)) {
    // Has to be settled before the refresh() at the end, since calling an empty std::function
    // throws.
    if (!clock)
        clock = [] { return now_seconds(); };
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(QStringLiteral("One-Time Code:"), this));
    code_label = new QLabel(this);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(mono.pointSizeF() * 1.4);
    mono.setBold(true);
    code_label->setFont(mono);
    code_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(code_label);
    left_label = new QLabel(this);
    layout->addWidget(left_label);
    layout->addStretch(1);
    copy_btn = new QPushButton(QStringLiteral("Copy"), this);
    copy_btn->setAutoDefault(false);
    copy_btn->setMinimumHeight(30);
    accessible::describe(copy_btn, QStringLiteral("Copy one-time code"),
                         QStringLiteral("Copies the current one-time code to the clipboard"));
    connect(copy_btn, &QPushButton::clicked, this, [this] {
        refresh(); // the code of the moment of the click
        copy(shown_code);
    });
    layout->addWidget(copy_btn);
    ticker.setInterval(1000);
    connect(&ticker, &QTimer::timeout, this, &OneTimeCodeRow::refresh);
    ticker.start();
    // Fills the labels at once; the timer's first tick comes only a second later.
    refresh();
}

void OneTimeCodeRow::refresh() {
    // The clock is read once for both values. Two reads could straddle the end of a period and
    // pair the old code with the new countdown.
    const qint64 now = clock();
    shown_code = otp::code(totp, now);
    shown_left = otp::seconds_left(totp, now);
    // Grouped in threes (or fours) for reading; copied without the blank.
    const int half = shown_code.size() / 2;
    code_label->setText(shown_code.left(half) + QLatin1Char(' ') + shown_code.mid(half));
    left_label->setText(QStringLiteral("%1 s left").arg(shown_left));
}
