// The notice of long work: its size from the text, the stay-on-top flag, and
// no second paint for the same text.
#include "shell/FormTopMessage.h"

#include <QApplication>
#include <QDir>
#include <QFrame>
#include <QLabel>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// The size the notice must take for a text: measured at point size 24.
QSize Expected(const TFormTopMessage& form, const QString& text)
{
    // Mirrors the sizing rule under test: the label's font at point size 24, the text width plus
    // 15 and the line height plus 10.
    QFont font = form.Label()->font();
    font.setPointSize(24);
    const QFontMetrics metrics(font);
    const int w = metrics.horizontalAdvance(text) + 15, h = metrics.height() + 10;
    // Text wider than 20 lines' heights wraps into two lines of half the width plus 30. For
    // example, with h = 40 the limit is 800; a width of 1000 gives 530 × 80, while a width of 700
    // stays 700 × 40.
    return 20 * h < w ? QSize(w / 2 + 30, 2 * h) : QSize(w, h);
}

void SaveShot(QWidget& widget, const QString& name)
{
    // Shots are saved only when KESTRUNE_VIEW_SHOTS names a folder; otherwise the helper does
    // nothing.
    const QString dir = qEnvironmentVariable("KESTRUNE_VIEW_SHOTS");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    widget.grab().save(dir + "/" + name + ".png");
}

} // namespace

TEST(FormTopMessage, ShowsTheTextOnTopOnceAndPaintsAtOnce)
{
    TFormTopMessage form;
    form.ShowText("Deleting threads...", true);
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(form.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(form.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(form.Label()->text(), QStringLiteral("Deleting threads..."));
    EXPECT_EQ(form.size(), Expected(form, "Deleting threads..."));
    EXPECT_GT(form.PaintCount(), 0);
    EXPECT_EQ(form.Panel()->frameShadow(), QFrame::Sunken);
    EXPECT_EQ(form.Panel()->lineWidth(), 2);
    EXPECT_EQ(form.Label()->font().pixelSize(), 32);
    SaveShot(form, "top-message");

    const QRect geometry = form.geometry();
    // Showing the same text again must keep the geometry and add no paint, even after pending
    // events are processed.
    const int paints = form.PaintCount();
    form.ShowText("Deleting threads...", true);
    QApplication::processEvents();
    EXPECT_EQ(form.geometry(), geometry);
    EXPECT_EQ(form.PaintCount(), paints);

    // Another text: not on top when not asked.
    form.ShowText("Saving", false);
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(form.windowFlags() & Qt::WindowStaysOnTopHint);
    // A different text must repaint, and passing false drops the stay-on-top flag.
    EXPECT_GT(form.PaintCount(), paints);
}

TEST(FormTopMessage, LongTextsWrapIntoTwoLines)
{
    TFormTopMessage form;
    // Three cases: 200 'W's cross the two-line limit, while "Busy" and the empty text stay on one
    // line.
    const QString texts[] = {QString(200, QChar('W')), QStringLiteral("Busy"), QString()};
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        const QSize size = form.SizeFor(text);
        EXPECT_EQ(size, Expected(form, text));
        QFont font = form.Label()->font();
        font.setPointSize(24);
        const QFontMetrics metrics(font);
        const int w = metrics.horizontalAdvance(text) + 15, h = metrics.height() + 10;
        if (text.size() == 200) {
            // Guards the case choice: if the font made 200 'W's narrower than 20 line heights, the
            // two-line branch would not be tested.
            ASSERT_LT(20 * h, w);
            EXPECT_EQ(size, QSize(w / 2 + 30, 2 * h));
        } else {
            EXPECT_EQ(size, QSize(w, h));
        }
    }
    form.ShowText(std::string(200, 'W'), false);
    EXPECT_EQ(form.size(), Expected(form, QString(200, QChar('W'))));
}

TEST(FormTopMessage, TheNetworkNoticeComesAndGoes)
{
    // The free function with a text must leave exactly one visible top-level notice that stays on
    // top; the empty text must leave none.
    ShowTopMessage(nullptr, "Deleting threads...");
    TFormTopMessage* shown = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* form = qobject_cast<TFormTopMessage*>(w))
            shown = form;
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->isVisible());
    EXPECT_TRUE(shown->windowFlags() & Qt::WindowStaysOnTopHint);
    ShowTopMessage(nullptr, "");
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_EQ(qobject_cast<TFormTopMessage*>(w), nullptr);
}

TEST(FormTopMessage, EveryTextCentresTheNoticeOnTheMainWindowAgain)
{
    QWidget main;
    // The main window's frame is the reference for centring; it is moved before the second text to
    // show that each ShowText centres again.
    main.setGeometry(100, 120, 800, 600);
    main.show();
    TFormTopMessage form(&main);
    // Within a pixel: the halves of odd sizes round down.
    const auto centred = [&] {
        const QPoint delta = form.geometry().center() - main.frameGeometry().center();
        return std::abs(delta.x()) <= 1 && std::abs(delta.y()) <= 1;
    };
    form.ShowText("Deleting threads...", true);
    EXPECT_TRUE(centred()) << form.geometry().center().x() << "," << form.geometry().center().y();
    main.move(400, 300);
    form.ShowText(std::string(200, 'W'), true);
    EXPECT_TRUE(centred()) << form.geometry().center().x() << "," << form.geometry().center().y();
}
