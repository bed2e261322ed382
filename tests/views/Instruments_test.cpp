// The dashboard's instruments apart from the items: scale arithmetic (no
// division by an empty span, ticks capped at the pixels), value texts through
// the format masks, hints, painting at the edges, the LED and the shared
// flash timer, and user input on the sliders, dial and switch.
#include "views/dashboard/instruments/Bars.h"
#include "views/dashboard/instruments/FlashTimer.h"
#include "views/dashboard/instruments/FloatDial.h"
#include "views/dashboard/instruments/FloatSlider.h"
#include "views/dashboard/instruments/InstrumentScale.h"
#include "views/dashboard/instruments/Led.h"
#include "views/dashboard/instruments/Meters.h"
#include "views/dashboard/instruments/RoundGauges.h"
#include "views/dashboard/instruments/ToggleSwitch.h"
#include "views/dashboard/instruments/ValueInd.h"

#include "tree/DbNumbers.h"

#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QPixmapCache>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

// Not-a-number and infinity feed the range and value cases below, where a range that is not finite
// must give an empty position or no ticks, and a user value that is not a number must be refused.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Saves a picture for a look when KESTRUNE_SCREENSHOT_DIR names a folder.
void SaveShot(const QImage& image, const QString& name)
{
    // The picture is written only when the variable holds a folder name; the result of save is not
    // checked, so a write that fails does not fail the test.
    const QString dir = qEnvironmentVariable("KESTRUNE_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        image.save(dir + "/" + name);
}

// How many pixels of the picture have exactly this colour.
int CountColor(const QImage& image, const QColor& color)
{
    // Converting to RGB32 gives every pixel in one layout, and comparing only the low 24 bits
    // ignores alpha. Anti-aliased edge pixels blend colours and are not counted, so a count is a
    // lower bound on the area drawn in that colour.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    const QRgb want = color.rgb();
    int n = 0;
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x)
            n += (rgb.pixel(x, y) & 0xFFFFFF) == (want & 0xFFFFFF);
    return n;
}

// Every range carries the name "Speed" and the unit "km/h", which is why the hint texts end in "
// km/h". An empty format selects the default text, which the format-mask cases below pin down.
TInstrumentSettings Range(double from, double to, int steps = 5, const std::string& format = "")
{
    TInstrumentSettings s;
    s.Name1 = "Speed";
    s.ValueFrom = from;
    s.ValueTo = to;
    s.ValueUnit = "km/h";
    s.ValueFormat = format;
    s.Steps = steps;
    s.ShowValue = true;
    return s;
}

// ShowsHint marks the kinds whose tooltip is expected to carry the value text; for the others the
// tooltip must stay empty.
struct TInstrumentKind {
    const char* Name;
    std::function<TInstrument*()> Create;
    bool ShowsHint;
};

const std::vector<TInstrumentKind>& InstrumentKinds()
{
    // Built once on first use. Each Create returns a new widget that the caller owns: the tests
    // wrap it in a unique_ptr or hand it to a layout. The order of the eleven kinds sets their
    // places in the screenshot grid.
    static const std::vector<TInstrumentKind> kinds = {
        {"Bar", [] { return new TInstrumentBar; }, true},
        {"HBar", [] { return new TInstrumentHBar; }, true},
        {"VBar", [] { return new TInstrumentVBar; }, true},
        {"HMeter", [] { return new TInstrumentHMeter; }, true},
        {"VMeter", [] { return new TInstrumentVMeter; }, true},
        {"Gauge270", [] { return new TInstrumentGauge270; }, true},
        {"Compass", [] { return new TInstrumentCompass; }, true},
        {"ValueInd", [] { return new TInstrumentValueInd; }, false},
        {"HSlider", [] { return new TFloatSlider(Qt::Horizontal); }, false},
        {"VSlider", [] { return new TFloatSlider(Qt::Vertical); }, false},
        {"Dial", [] { return new TFloatDial; }, false},
    };
    return kinds;
}

} // namespace

// ---- Scale arithmetic ----------------------------------------------------------------

TEST(InstrumentScale, PositionNeverDividesByAnEmptySpan)
{
    struct TCase {
        double From, To, Value;
        double Fraction;
        bool Empty, Below, Above;
    };
    // Zero-width, infinite or NaN bounds give an empty scale at fraction 0. A reversed range
    // counts from From, so 100..0 at 25 gives (25 - 100) / (0 - 100) = 0.75. A NaN value on a good
    // range gives fraction 0 with neither overflow flag set.
    const TCase cases[] = {
        {0, 0, 0, 0, true, false, false},       // a new item's range
        {0, 0, 5, 0, true, false, false},
        {7, 7, -3, 0, true, false, false},
        {0, kInf, 5, 0, true, false, false},    // a range that is not finite
        {kNaN, 10, 5, 0, true, false, false},
        {0, 100, 25, 0.25, false, false, false},
        {0, 100, 150, 1, false, false, true},   // clamped, with the overflow
        {0, 100, -1, 0, false, true, false},
        {100, 0, 25, 0.75, false, false, false}, // a reversed range
        {-50, 50, 0, 0.5, false, false, false},
        {0, 100, kNaN, 0, false, false, false},
    };
    for (const TCase& c : cases) {
        const TScalePosition p = ScalePosition(c.From, c.To, c.Value);
        // The trace names the failing case, since every case shares the same four checks.
        SCOPED_TRACE(testing::Message() << c.From << ".." << c.To << " at " << c.Value);
        EXPECT_DOUBLE_EQ(p.Fraction, c.Fraction);
        EXPECT_EQ(p.Empty, c.Empty);
        EXPECT_EQ(p.Below, c.Below);
        EXPECT_EQ(p.Above, c.Above);
    }
}

TEST(InstrumentScale, TicksFollowStepsAndSubSteps)
{
    // Each of the 5 steps is split into 5 parts by 4 sub-ticks, so 25 parts give 26 ticks spaced 4
    // apart. Majors fall at 0, 20, ..., 100, which is 6 of them, and ticks[5] is the first major
    // after 0.
    const std::vector<TScaleTick> ticks = ScaleTicks(0, 100, 5, 4, 500);
    ASSERT_EQ(ticks.size(), 26u);
    int majors = 0;
    for (const TScaleTick& t : ticks)
        majors += t.Major;
    EXPECT_EQ(majors, 6);
    EXPECT_DOUBLE_EQ(ticks.front().Value, 0);
    EXPECT_DOUBLE_EQ(ticks[5].Value, 20);
    EXPECT_TRUE(ticks[5].Major);
    EXPECT_FALSE(ticks[6].Major);
    EXPECT_DOUBLE_EQ(ticks.back().Value, 100);
    EXPECT_DOUBLE_EQ(ticks.back().Fraction, 1);

    // No steps stored: the two ends only.
    const std::vector<TScaleTick> ends = ScaleTicks(-10, 10, 0, 4, 300);
    // Zero stored steps count as a single step, still split by the 4 sub-ticks: 5 parts and 6
    // ticks running from -10 to 10.
    ASSERT_EQ(ends.size(), 6u); // one step of 5 parts
    EXPECT_DOUBLE_EQ(ends.back().Value, 10);
}

TEST(InstrumentScale, TicksAreCappedAtThePixelsAndEmptyWithoutASpan)
{
    struct TCase {
        double From, To;
        int Steps, SubSteps, Pixels;
        std::size_t MaxTicks;
    };
    // The bound is at most one tick per pixel plus one. In the third case, 60 steps with sub-ticks
    // would need 301 ticks on 200 pixels, so the sub-ticks are dropped and 61 majors remain. On 1
    // pixel only the two ends are left.
    const TCase cases[] = {
        {0, 100, 1000000000, 4, 200, 201},            // stored 10^9 steps
        {0, 100, std::numeric_limits<int>::max(), 4, 50, 51},
        {0, 100, 60, 4, 200, 61},                     // sub-steps dropped first
        {0, 100, 10, 4, 1, 2},
    };
    for (const TCase& c : cases) {
        const std::vector<TScaleTick> ticks = ScaleTicks(c.From, c.To, c.Steps, c.SubSteps, c.Pixels);
        SCOPED_TRACE(testing::Message() << c.Steps << " steps on " << c.Pixels << " pixels");
        EXPECT_LE(ticks.size(), c.MaxTicks);
        // Whatever the cap removes, both ends stay, at fractions 0 and 1.
        ASSERT_GE(ticks.size(), 2u);
        EXPECT_DOUBLE_EQ(ticks.front().Fraction, 0);
        EXPECT_DOUBLE_EQ(ticks.back().Fraction, 1);
    }
    // An empty span, zero pixels or an infinite bound yields no ticks at all, even when 10^9 steps
    // are stored.
    EXPECT_TRUE(ScaleTicks(0, 0, 10, 4, 200).empty());
    EXPECT_TRUE(ScaleTicks(5, 5, 1000000000, 4, 200).empty());
    EXPECT_TRUE(ScaleTicks(0, 100, 10, 4, 0).empty());
    EXPECT_TRUE(ScaleTicks(0, kInf, 10, 4, 200).empty());
}

TEST(InstrumentScale, LabelsKeepApartAndTheEndsStay)
{
    struct TCase {
        std::vector<double> Centres, Extents;
        std::vector<bool> Draw;
    };
    // Labels are kept from the left unless they collide with a kept neighbour, and the last label
    // takes priority over whatever sits next to it. With widths of 30 at spacing 20, labels 20 and
    // 60 collide with 0 and 40, and 80 gives way to the end at 100. Two overlapping labels keep
    // only the second.
    const TCase cases[] = {
        {{0, 50, 100}, {20, 20, 20}, {true, true, true}},
        {{0, 20, 40, 60, 80, 100}, {30, 30, 30, 30, 30, 30}, {true, false, true, false, false, true}},
        {{0, 85, 100}, {20, 20, 20}, {true, false, true}}, // the end wins over its neighbour
        {{0, 5}, {20, 20}, {false, true}},                 // two on top of each other
        {{7}, {20}, {true}},
        {{}, {}, {}},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(LabelsToDraw(c.Centres, c.Extents, 4), c.Draw) << c.Centres.size();
}

TEST(InstrumentScale, ValueTextsGoThroughTheFormatMasks)
{
    struct TCase {
        const char* Format;
        double Value;
        char Separator;
        const char* Text;
    };
    // The separator applies only to the decimal point: "#,##0" still groups with a comma. A float
    // 37.9 widened to double must print as "37.9", so the default text works at float precision.
    // Values beyond 7 digits switch to the "1E9" form, and a printf mask is returned unchanged.
    const TCase cases[] = {
        {"##0.0", 37.94, '.', "37.9"},
        {"##0.0", 0.04, '.', "0.0"},
        {"##0.0", 37.94, ',', "37,9"},
        {"0", 37.5, '.', "38"},
        {"#,##0", 12345, '.', "12,345"},
        {"0.00", -2.675, '.', "-2.68"},
        {"", static_cast<float>(37.9), '.', "37.9"}, // a 32-bit value, not 37.9000015...
        {"", 1234567, '.', "1234567"},
        {"", 1e9, '.', "1E9"},                     // beyond 7 digits: scientific
        {"", kNaN, '.', "NAN"},
        {"%d", 5, '.', "%d"},                        // no printf: text as it is
    };
    // The separator is global state, so it is saved and put back. EXPECT does not leave the loop
    // on failure, so the restore always runs.
    const char before = DecimalSeparator();
    for (const TCase& c : cases) {
        SetDecimalSeparator(c.Separator);
        EXPECT_EQ(InstrumentValueText(c.Format, c.Value), c.Text) << c.Format << " " << c.Value;
    }
    SetDecimalSeparator(before);
}

// ---- Painting and hints ----------------------------------------------------------------------

TEST(Instruments, PaintAtTheEdgesOfTheirSettings)
{
    // A new item's range, a stored 10^9 steps, values beyond and not a
    // number, and a size below the texts: every instrument paints.
    const TInstrumentSettings settings[] = {
        Range(0, 0, 0), Range(0, 100, 1000000000, "##0.0"), Range(100, 0, 7), Range(0, 1e30, 5),
    };
    // The values include one far beyond every range and a float NaN, so painting must clamp or
    // ignore them.
    const float values[] = {0.0f, 50.0f, -1e30f, std::numeric_limits<float>::quiet_NaN()};
    for (const TInstrumentKind& kind : InstrumentKinds()) {
        std::unique_ptr<TInstrument> w(kind.Create());
        // The 12x12 size is smaller than the texts, so layout code must cope with negative room.
        for (const QSize size : {QSize(160, 160), QSize(12, 12)}) {
            w->resize(size);
            for (const TInstrumentSettings& s : settings)
                for (float v : values) {
                    // The settings are applied again before each value, so each combination starts
                    // from the same settings. The only check is that painting returns an image:
                    // the real point is that 10^9 steps or a 1e30 span neither hangs nor crashes.
                    w->SetSettings(s);
                    w->SetValue(v);
                    const QImage image = w->grab().toImage();
                    EXPECT_FALSE(image.isNull()) << kind.Name;
                }
        }
    }
}

TEST(Instruments, HintShowsTheValueOnEveryChange)
{
    // This sets the global separator without restoring it; the expected hints are written with a
    // point.
    SetDecimalSeparator('.'); // the expected texts are written with a point
    for (const TInstrumentKind& kind : InstrumentKinds()) {
        std::unique_ptr<TInstrument> w(kind.Create());
        w->SetSettings(Range(0, 100, 5, "##0.0"));
        // With mask "##0.0", 37.94 becomes "37.9", and the hint is the value text, a space and the
        // unit.
        w->SetValue(37.94f);
        if (kind.ShowsHint) {
            EXPECT_EQ(w->toolTip(), QStringLiteral("37.9 km/h")) << kind.Name;
            w->SetValue(12.0f);
            EXPECT_EQ(w->toolTip(), QStringLiteral("12.0 km/h")) << kind.Name;
            // Settings() hands back a copy; only the format is changed, and setting it back must
            // refresh the hint for the current value 12, giving "12".
            TInstrumentSettings s = w->Settings();
            s.ValueFormat = "0";
            w->SetSettings(s);
            EXPECT_EQ(w->toolTip(), QStringLiteral("12 km/h")) << kind.Name;
        } else {
            EXPECT_TRUE(w->toolTip().isEmpty()) << kind.Name;
        }
    }
}

TEST(Instruments, BarFillsToTheValueAndNotAtAll)
{
    TInstrumentBar bar;
    bar.resize(200, 20);
    bar.SetSettings(Range(0, 100));
    bar.SetValue(50);
    const QImage half = bar.grab().toImage();
    // The fill colour is read from the picture rather than assumed. At value 50 on a 200-pixel
    // bar, x = 40 lies inside the fill and x = 160 lies on the white background.
    const QColor fill = half.pixelColor(40, 3);
    EXPECT_NE(fill, QColor(Qt::white));
    EXPECT_EQ(half.pixelColor(160, 3), QColor(Qt::white));

    bar.SetSettings(Range(0, 0));
    const QImage empty = bar.grab().toImage();
    // An empty range must leave no pixel of the fill colour, while the minimum size still holds.
    EXPECT_EQ(CountColor(empty, fill), 0);
    EXPECT_GE(bar.minimumWidth(), 25);
    EXPECT_GE(bar.minimumHeight(), 12);
}

TEST(Instruments, VBarIsLimeOnBlackWithAnOverflowMark)
{
    TInstrumentVBar bar;
    bar.resize(60, 160);
    bar.SetSettings(Range(0, 100));
    bar.SetValue(50);
    // Each grab repaints, so the lime and red counts come from the same state.
    EXPECT_GT(CountColor(bar.grab().toImage(), QColor(0, 255, 0)), 100);
    EXPECT_EQ(CountColor(bar.grab().toImage(), QColor(255, 0, 0)), 0);
    EXPECT_FALSE(bar.Overflow());
    // Any value above To sets the overflow flag and adds a red mark. A later empty range clears
    // both the flag and the lime fill.
    bar.SetValue(101);
    EXPECT_TRUE(bar.Overflow());
    EXPECT_GT(CountColor(bar.grab().toImage(), QColor(255, 0, 0)), 0);
    bar.SetSettings(Range(0, 0));
    EXPECT_FALSE(bar.Overflow());
    EXPECT_EQ(CountColor(bar.grab().toImage(), QColor(0, 255, 0)), 0);
}

TEST(Instruments, MetersAndGaugeDrawTheirTicksAtMost)
{
    TInstrumentHMeter h;
    h.resize(220, 70);
    h.SetSettings(Range(0, 100, 5));
    // This is the same 26 as the scale arithmetic: 5 steps with 4 sub-ticks each.
    EXPECT_EQ(h.Ticks().size(), 26u); // 5 steps of 4 sub-steps
    h.SetSettings(Range(0, 100, 1000000000));
    // With 10^9 steps the meter keeps at most one tick per pixel of its width, plus one.
    EXPECT_LE(h.Ticks().size(), static_cast<std::size_t>(h.width()) + 1);
    h.SetSettings(Range(0, 0, 5));
    EXPECT_TRUE(h.Ticks().empty());
    // The sector count does not depend on the range: it stays 3 on an empty scale.
    EXPECT_EQ(h.Sectors().size(), 3u);
    TInstrumentVMeter v;
    EXPECT_EQ(v.Sectors().size(), 2u);
    EXPECT_EQ(v.Sectors()[0].Color, QColor(0, 255, 0));
    EXPECT_EQ(v.Sectors()[1].Color, QColor(255, 255, 0));

    TInstrumentGauge270 g;
    g.resize(150, 150);
    g.SetSettings(Range(0, 100, 1000000000));
    EXPECT_LE(g.Ticks().size(), 400u);
    g.SetSettings(Range(0, 100, 4));
    // On the gauge, 4 steps of 5 parts give 21 ticks.
    EXPECT_EQ(g.Ticks().size(), 21u);
    const struct {
        float Value;
        double Angle;
    } needles[] = {{0, 225}, {50, 90}, {100, -45}, {150, -45}, {-5, 225}};
    for (const auto& n : needles) {
        g.SetValue(n.Value);
        EXPECT_DOUBLE_EQ(g.NeedleAngle(), n.Angle) << n.Value;
    }
    g.SetSettings(Range(0, 0));
    g.SetValue(50);
    // An empty range puts the needle at fraction 0, which is 225 degrees.
    EXPECT_DOUBLE_EQ(g.NeedleAngle(), 225);
}

TEST(Instruments, CompassRoseAndHeading)
{
    TInstrumentCompass c;
    // Without SetRose the compass shows eight points joined by ';'.
    EXPECT_EQ(c.Rose().join(';'), QStringLiteral("N;NE;E;SE;S;SW;W;NW"));
    const struct {
        float Value;
        double Heading;
    } cases[] = {{0, 0}, {90, 90}, {359.5f, 359.5}, {360, 0}, {720, 0}, {-90, 270},
                 {std::numeric_limits<float>::quiet_NaN(), 0}, {std::numeric_limits<float>::infinity(), 0}};
    for (const auto& h : cases) {
        c.SetValue(h.Value);
        EXPECT_DOUBLE_EQ(c.Heading(), h.Heading) << h.Value;
    }
}

TEST(Instruments, ValueIndicatorIsLimeOnBlack)
{
    TInstrumentValueInd ind;
    ind.resize(140, 50);
    // The value indicator shows text even on an empty range. Mask "0" rounds 1234.4 to "1234".
    TInstrumentSettings s = Range(0, 0, 0, "0");
    ind.SetSettings(s);
    ind.SetValue(1234.4f);
    EXPECT_EQ(ind.ValueText(), QStringLiteral("1234"));
    const QImage image = ind.grab().toImage();
    EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::black));
    EXPECT_GT(CountColor(image, QColor(0, 255, 0)), 20);
}

// The round instruments keep their face (scale, labels, texts) between
// values: after every kind of change the picture is the one a new instrument
// paints in the same state, never a face left from before.
TEST(Instruments, KeptFacesFollowEveryChange)
{
    using TStep = std::function<void(TInstrument&)>;
    // Each step changes one input the kept face depends on: value, range, texts, size, font or
    // colour.
    const std::vector<TStep> common = {
        [](TInstrument& i) { i.SetValue(70); },
        [](TInstrument& i) { i.SetSettings(Range(0, 200, 4)); },
        [](TInstrument& i) {
            TInstrumentSettings s = i.Settings();
            s.Name1 = "Oil";
            s.ValueUnit = "bar";
            i.SetSettings(s);
        },
        [](TInstrument& i) { i.resize(120, 140); },
        [](TInstrument& i) {
            QFont f = i.font();
            f.setPixelSize(9);
            i.setFont(f);
        },
        [](TInstrument& i) {
            QPalette p = i.palette();
            p.setColor(QPalette::WindowText, QColor(Qt::red));
            i.setPalette(p);
        },
    };
    struct TCase {
        const char* Name;
        std::function<TInstrument*()> Create;
        std::vector<TStep> Steps;
    };
    std::vector<TStep> compassSteps = common;
    // The cast holds because this list is used only with the compass case.
    compassSteps.push_back([](TInstrument& i) { static_cast<TInstrumentCompass&>(i).SetRose("A;B;C;D"); });
    const TCase cases[] = {
        {"Gauge270", [] { return new TInstrumentGauge270; }, common},
        {"Compass", [] { return new TInstrumentCompass; }, compassSteps},
    };
    for (const TCase& c : cases) {
        // start builds the same initial state for both the kept and the fresh instrument.
        auto start = [&c] {
            std::unique_ptr<TInstrument> i(c.Create());
            i->resize(150, 150);
            i->SetSettings(Range(0, 100));
            i->SetValue(40);
            return i;
        };
        const std::unique_ptr<TInstrument> kept = start();
        (void)kept->grab();
        // After step n the kept instrument has had steps 0..n applied one at a time, while the
        // fresh one replays them from scratch. The two images must match pixel for pixel.
        for (std::size_t n = 0; n < c.Steps.size(); ++n) {
            c.Steps[n](*kept);
            const std::unique_ptr<TInstrument> fresh = start();
            for (std::size_t k = 0; k <= n; ++k)
                c.Steps[k](*fresh);
            EXPECT_TRUE(kept->grab().toImage() == fresh->grab().toImage()) << c.Name << " step " << n;
        }
    }
}

// ---- LED and the flash timer -------------------------------------------------------------

TEST(Led, LitDarkAndCaptionRightOfTheLamp)
{
    TLed led;
    led.SetCaption("Engine");
    // A caption makes the size hint wider than tall, with the lamp at the left. The point (h/2,
    // h/2) therefore lies inside the lamp.
    led.resize(led.sizeHint());
    EXPECT_GT(led.width(), led.height());
    led.SetColor(QColor(0, 255, 0));
    led.SetColorOff(QColor(0xF0, 0xF0, 0xF0));
    const QPoint lamp(led.height() / 2, led.height() / 2);
    // A new lamp is not lit and shows its off colour.
    EXPECT_FALSE(led.Shown());
    EXPECT_EQ(led.ShownColor(), QColor(0xF0, 0xF0, 0xF0));
    led.SetLit(true);
    EXPECT_TRUE(led.Shown());
    const QImage lit = led.grab().toImage();
    EXPECT_GT(lit.pixelColor(lamp).green(), 200);
    EXPECT_LT(lit.pixelColor(lamp).red(), 160);
    led.SetLit(false);
    const QImage dark = led.grab().toImage();
    // The dark lamp shows the light grey off colour, so its red channel is high, unlike the lit
    // green one.
    EXPECT_GT(dark.pixelColor(lamp).red(), 200);

    // Without an off colour the lamp goes a dark shade of its on colour.
    TLed plain;
    plain.SetColor(QColor(Qt::yellow));
    // Without an off colour the shown colour is the on colour darkened by a factor of 350. Without
    // a caption the size hint is 18 square.
    EXPECT_EQ(plain.ShownColor(), QColor(Qt::yellow).darker(350));
    EXPECT_EQ(plain.sizeHint(), QSize(18, 18));
}

// Lamps of one look share one picture; every change of colour, state or
// size shows as a new lamp in that state would.
TEST(Led, SharedLampPicturesFollowEveryChange)
{
    using TStep = std::function<void(TLed&)>;
    const std::vector<TStep> steps = {
        [](TLed& l) { l.SetColor(QColor(Qt::red)); },
        [](TLed& l) { l.SetLit(false); },
        [](TLed& l) { l.SetColorOff(QColor(0x30, 0x30, 0xC0)); },
        [](TLed& l) { l.resize(31, 25); },
        [](TLed& l) { l.SetLit(true); },
        [](TLed& l) { l.SetCaption("Fan"); },
        [](TLed& l) { l.resize(90, 40); },
    };
    // Every lamp starts green, lit and 24 square before its steps are applied.
    auto start = [] {
        auto led = std::make_unique<TLed>();
        led->resize(24, 24);
        led->SetColor(QColor(Qt::green));
        led->SetLit(true);
        return led;
    };
    const auto kept = start();
    (void)kept->grab();
    for (std::size_t n = 0; n < steps.size(); ++n) {
        steps[n](*kept);
        const QImage shown = kept->grab().toImage();
        // The new lamp paints its picture anew.
        QPixmapCache::clear();
        const auto fresh = start();
        for (std::size_t k = 0; k <= n; ++k)
            steps[k](*fresh);
        EXPECT_TRUE(shown == fresh->grab().toImage()) << "step " << n;
    }
    // The lamp in the picture is the lamp's colour.
    const QImage lit = kept->grab().toImage();
    // After all the steps the lamp is red and lit at 90x40, and the pixel (20, 20) falls inside
    // the lamp.
    EXPECT_GT(lit.pixelColor(20, 20).red(), 200);
    EXPECT_LT(lit.pixelColor(20, 20).green(), 150);
}

TEST(Led, FlashesOnTheSharedTimerAndTheTimerCanBeReleased)
{
    // Releasing first keeps a timer left by earlier tests from hiding whether these lamps create
    // one.
    ReleaseFlashTimer();
    TLed a, b;
    a.SetLit(true);
    b.SetLit(true);
    // Dark lamps and steady lamps need no timer.
    a.SetFlashing(false);
    EXPECT_FALSE(FlashTimerExists());
    a.SetFlashing(true);
    b.SetFlashing(true);
    ASSERT_TRUE(FlashTimerExists());
    // Both flashing lamps rely on this one timer, so there is one phase for all of them.
    QTimer* timer = FlashTimer();
    EXPECT_EQ(timer->interval(), FlashInterval);
    EXPECT_TRUE(timer->isActive());

    // Both lamps take the same phase and see it turn.
    const bool first = a.Shown();
    EXPECT_EQ(a.Shown(), b.Shown());
    // qWaitFor processes events for up to 30 seconds until the phase turns, so a timer that never
    // fires fails here rather than hanging.
    ASSERT_TRUE(QTest::qWaitFor([&] { return a.Shown() != first; }, 30000));
    EXPECT_EQ(a.Shown(), b.Shown());
    // A lamp that is not lit never shows, whatever the phase.
    b.SetLit(false);
    EXPECT_FALSE(b.Shown());

    // After the release lamp a is still set to flash, but it must show steadily and paint without
    // a timer.
    ReleaseFlashTimer();
    EXPECT_FALSE(FlashTimerExists());
    // After the release a lit lamp shows steadily; a new flash makes a new timer.
    EXPECT_TRUE(a.Shown());
    EXPECT_FALSE(a.grab().isNull());
    TLed c;
    // Setting flashing before lit must still create the timer once the lamp is lit.
    c.SetFlashing(true);
    c.SetLit(true);
    EXPECT_TRUE(FlashTimerExists());
    // Releasing again leaves no timer behind for later tests.
    ReleaseFlashTimer();
}

// ---- Input instruments ---------------------------------------------------------------------

TEST(FloatInputs, KeysMoveTheValueAndOnlyUserInputEmits)
{
    struct TKey {
        int Key;
        float Expected;
    };
    // From 20 to 120: a small step is 1, a large one 10.
    const TKey keys[] = {{Qt::Key_Right, 51}, {Qt::Key_Up, 51},     {Qt::Key_Left, 49}, {Qt::Key_Down, 49},
                         {Qt::Key_PageUp, 60}, {Qt::Key_PageDown, 40}, {Qt::Key_Home, 20}, {Qt::Key_End, 120}};
    for (const TInstrumentKind& kind : InstrumentKinds()) {
        std::unique_ptr<TInstrument> w(kind.Create());
        // Only the sliders and the dial are inputs; every other kind is skipped.
        auto* input = qobject_cast<TFloatInput*>(w.get());
        if (!input)
            continue;
        input->SetSettings(Range(20, 120));
        QSignalSpy changed(input, &TFloatInput::ValueChanged);
        for (const TKey& k : keys) {
            // A value set by the program emits nothing, so the count must still be 0 before the
            // key.
            input->SetValue(50);
            EXPECT_EQ(changed.count(), 0) << kind.Name;
            QTest::keyClick(input, static_cast<Qt::Key>(k.Key));
            EXPECT_FLOAT_EQ(input->Value(), k.Expected) << kind.Name << " key " << k.Key;
            // Each key press that changes the value emits exactly once.
            EXPECT_EQ(changed.count(), 1) << kind.Name;
            changed.clear();
        }
        // At the end already: nothing changes, nothing is emitted.
        input->SetValue(120);
        QTest::keyClick(input, Qt::Key_End);
        EXPECT_EQ(changed.count(), 0) << kind.Name;
        // A new item's range takes no input.
        input->SetSettings(Range(0, 0));
        input->SetValue(0);
        for (const TKey& k : keys)
            QTest::keyClick(input, static_cast<Qt::Key>(k.Key));
        EXPECT_EQ(changed.count(), 0) << kind.Name;
        EXPECT_FLOAT_EQ(input->Value(), 0) << kind.Name;
    }
}

TEST(FloatInputs, UserValuesStayInsideTheRange)
{
    TFloatSlider slider(Qt::Horizontal);
    // User values are clamped into the range, whichever end is larger.
    slider.SetSettings(Range(100, 0)); // a reversed range
    EXPECT_TRUE(slider.UserSetValue(150));
    EXPECT_FLOAT_EQ(slider.Value(), 100);
    // A fraction counts from From: 100 + 0.25 * (0 - 100) = 75.
    EXPECT_TRUE(slider.UserSetFraction(0.25));
    EXPECT_FLOAT_EQ(slider.Value(), 75);
    // NaN is refused and returns false.
    EXPECT_FALSE(slider.UserSetValue(kNaN));
    // The program may set any value; it is shown at the end of the track.
    slider.SetValue(1000);
    // SetValue stores 1000 as given; only user input is clamped.
    EXPECT_FLOAT_EQ(slider.Value(), 1000);
}

TEST(FloatInputs, MouseSetsTheSliderAlongItsTrack)
{
    for (Qt::Orientation o : {Qt::Horizontal, Qt::Vertical}) {
        TFloatSlider slider(o);
        slider.resize(o == Qt::Horizontal ? QSize(220, 60) : QSize(70, 220));
        slider.SetSettings(Range(0, 100));
        QSignalSpy changed(&slider, &TFloatInput::ValueChanged);
        const QRect t = slider.Track();
        // The start of the track is left, or at the bottom of a vertical slider.
        const QPoint end = o == Qt::Horizontal ? QPoint(t.right() + 5, t.top()) : QPoint(t.left(), t.top() - 5);
        QTest::mouseClick(&slider, Qt::LeftButton, Qt::NoModifier, end);
        EXPECT_FLOAT_EQ(slider.Value(), 100);
        const QPoint middle = t.center();
        QTest::mouseClick(&slider, Qt::LeftButton, Qt::NoModifier, middle);
        // Whole pixels limit precision, so the middle is allowed to be 1.5 away from 50.
        EXPECT_NEAR(slider.Value(), 50, 1.5);
        EXPECT_EQ(changed.count(), 2);
        // The thumb must land within 2 pixels, in Manhattan distance, of where the click was.
        EXPECT_LE(std::abs(slider.ThumbCentre().x() - middle.x()) + std::abs(slider.ThumbCentre().y() - middle.y()), 2);
    }
}

TEST(FloatInputs, DialTurnsWithTheMouse)
{
    TFloatDial dial;
    dial.resize(150, 160);
    dial.SetSettings(Range(0, 100, 10));
    QSignalSpy changed(&dial, &TFloatInput::ValueChanged);
    const QPointF c = dial.Centre();
    const double r = dial.KnobRadius();
    const struct {
        QPointF At;
        float Value;
    } cases[] = {
        {c + QPointF(0, -r), 50},                 // straight up: the middle
        {c + QPointF(r, r * 1.001), 100},         // bottom right, just past the end
        {c + QPointF(-r, r * 1.001), 0},          // bottom left, just past the start
        {c + QPointF(2, r), 100},                 // the dead zone, right of the bottom
        {c + QPointF(-2, r), 0},
    };
    for (const auto& k : cases) {
        // Starting each click from 33 makes every click a change, so there are 5 emissions.
        dial.SetValue(33);
        QTest::mouseClick(&dial, Qt::LeftButton, Qt::NoModifier, k.At.toPoint());
        EXPECT_NEAR(dial.Value(), k.Value, 1.0) << k.At.x() << "," << k.At.y();
    }
    EXPECT_EQ(changed.count(), 5);
    dial.SetValue(25);
    // 25 on 0..100 is fraction 0.25, and 225 - 270 * 0.25 = 157.5.
    EXPECT_DOUBLE_EQ(dial.PointerAngle(), 157.5);
    EXPECT_EQ(TFloatDial::PointerSize, 8);
}

TEST(ToggleSwitch, FlipsForTheUserOnly)
{
    TToggleSwitch sw;
    sw.resize(40, 80);
    QSignalSpy changed(&sw, &TToggleSwitch::StatusChanged);
    // SetOn from the program emits nothing.
    sw.SetOn(true);
    EXPECT_TRUE(sw.On());
    EXPECT_EQ(changed.count(), 0);
    // A click at the centre flips the switch and Space flips it back, which gives two emissions.
    QTest::mouseClick(&sw, Qt::LeftButton, Qt::NoModifier, QPoint(20, 40));
    EXPECT_FALSE(sw.On());
    QTest::keyClick(&sw, Qt::Key_Space);
    EXPECT_TRUE(sw.On());
    EXPECT_EQ(changed.count(), 2);
    // The lever stands up when on: the top half is lighter than the bottom.
    const QImage on = sw.grab().toImage();
    sw.SetOn(false);
    const QImage off = sw.grab().toImage();
    EXPECT_NE(on, off);
    // (20, 30) lies in the top half, where the raised lever is lighter than when it is down.
    EXPECT_GT(on.pixelColor(20, 30).lightness(), off.pixelColor(20, 30).lightness());
}

// ---- A look at all of them ------------------------------------------------------------

TEST(Instruments, ScreenshotOfEveryInstrument)
{
    // Row 0: a middle value on 0..100 in 5 steps; row 1: the range 0 to 0.
    QWidget page;
    // The layout and every widget added to it belong to the page, which deletes them, so none are
    // deleted here.
    auto* grid = new QGridLayout(&page);
    std::vector<TInstrument*> all;
    for (int row = 0; row < 2; ++row) {
        int col = 0;
        for (const TInstrumentKind& kind : InstrumentKinds()) {
            TInstrument* w = kind.Create();
            TInstrumentSettings s = row == 0 ? Range(0, 100, 5, "##0.0") : Range(0, 0, 0);
            s.Name1 = kind.Name;
            w->SetSettings(s);
            w->SetValue(row == 0 ? 55.5f : 0.0f);
            // Without this the grid could squeeze the instruments below their size hints.
            w->setMinimumSize(w->sizeHint());
            // The 11 kinds fill columns 0-5 of grid row row*2 and columns 0-4 of row row*2+1. That
            // leaves column 5 of grid rows 1 and 3 free for the LED and the switch.
            grid->addWidget(w, row * 2 + (col / 6), col % 6);
            all.push_back(w);
            ++col;
        }
    }
    auto* led = new TLed;
    led->SetCaption("Engine");
    led->SetColor(QColor(0, 255, 0));
    led->SetLit(true);
    grid->addWidget(led, 1, 5);
    auto* sw = new TToggleSwitch;
    sw->SetOn(true);
    grid->addWidget(sw, 3, 5);
    page.resize(page.sizeHint());
    const QImage image = page.grab().toImage();
    SaveShot(image, "instruments.png");
    // In row 0, the VBar and the value indicator contribute the lime pixels counted below.
    EXPECT_GT(image.width(), 600);
    // Lime of the VBar and the value indicator is on the page.
    EXPECT_GT(CountColor(image, QColor(0, 255, 0)), 100);
}
