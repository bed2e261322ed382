// The dashboard's display items: what each shows on a refresh, the LED's
// lit state, the stored defaults and property order of every kind, units,
// and a look at a page of them.
#include "CanvasKindsFixture.h"

#include "views/dashboard/instruments/Bars.h"
#include "views/dashboard/instruments/FrameCanvasGauges.h"
#include "views/dashboard/instruments/FrameCanvasLED.h"
#include "views/dashboard/instruments/Led.h"
#include "views/dashboard/instruments/Meters.h"
#include "views/dashboard/instruments/RoundGauges.h"
#include "views/dashboard/instruments/ValueInd.h"

#include <QApplication>
#include <QImage>

#include <type_traits>

using namespace canvaskinds;

namespace {

const char* const kSpeed = "/DATA/MONITORING/Speed";

} // namespace

// Builds one item of each display kind on a page. It checks that every instrument shows its bound
// variable when the page starts, and again after a refresh with a nonzero argument.
TEST_F(CanvasKindsTest, GaugesShowTheBoundValueOnEveryRefresh)
{
    // Eight items in this order. The compass at index 4 reads Heading, which the fixture holds at
    // 90. The other seven read Speed at 80.
    StartPage(Item("TFrameCanvasBar", kSpeed) + Item("TFrameCanvasHBar", kSpeed) + Item("TFrameCanvasVBar", kSpeed) +
              Item("TFrameCanvasVMeter", kSpeed) + Item("TFrameCanvasCompass", "/DATA/MONITORING/Heading") +
              Item("TFrameCanvasValueInd", kSpeed) + Item("TFrameCanvasHMeter", kSpeed) +
              Item("TFrameCanvasGauge270", kSpeed));
    ASSERT_EQ(Page->SubItems.size(), 8u);
    // Indexed like the items above, so expected[4] belongs to the compass.
    const float expected[] = {80, 80, 80, 80, 90, 80, 80, 80};
    for (std::size_t i = 0; i < 8; ++i) {
        auto* gauge = ItemAt<TFrameCanvasGauge>(i);
        ASSERT_TRUE(gauge) << i;
        EXPECT_FLOAT_EQ(gauge->Instrument()->Value(), expected[i]) << gauge->ClassName();
    }
    // Periodic and full refreshes alike.
    SetFloat(kSpeed, 12.5);
    // Refresh(1234) is a periodic refresh, not the full one that Refresh(0) gives elsewhere.
    // Display items take the new values on it anyway: 270 for the compass and 12.5 for the speed
    // items.
    SetFloat("/DATA/MONITORING/Heading", 270);
    Page->Refresh(1234);
    for (std::size_t i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ(ItemAt<TFrameCanvasGauge>(i)->Instrument()->Value(), i == 4 ? 270.0f : 12.5f) << i;
    // The hint follows the value.
    EXPECT_EQ(ItemAt<TFrameCanvasGauge>(0)->Instrument()->toolTip(), QStringLiteral("12.5"));
    // Pins Value() to float, so the EXPECT_FLOAT_EQ checks in these tests compare floats rather
    // than doubles narrowed on the way.
    static_assert(std::is_same_v<decltype(std::declval<TInstrument>().Value()), float>);
}

TEST_F(CanvasKindsTest, Gauge270MultipliesByItsGain)
{
    struct TCase {
        const char* Gain; // stored text; null: no Gain node
        float Shown;
    };
    // Speed reads 80, so each Shown value is 80 times the parsed gain. "0.5" gives 40, the comma
    // form "2,5" is read as 2.5 and gives 200, and "0" gives 0. A missing node, empty text or an
    // unparsable "abc" all leave the gain at 1 and show 80.
    const TCase cases[] = {{"0.5", 40}, {nullptr, 80}, {"2,5", 200}, {"", 80}, {"abc", 80}, {"0", 0}};
    for (const TCase& c : cases) {
        // A null Gain writes no Gain element at all, which is a separate case from the empty
        // "<Gain></Gain>".
        const std::string gain = c.Gain ? std::string("<Gain>") + c.Gain + "</Gain>" : std::string();
        // Each case starts a fresh page, so no gain carries over and ItemAt(0) is always the new
        // gauge.
        StartPage(Item("TFrameCanvasGauge270", kSpeed, gain));
        auto* gauge = ItemAt<TFrameCanvasGauge270>(0);
        ASSERT_TRUE(gauge);
        EXPECT_FLOAT_EQ(gauge->Instrument()->Value(), c.Shown) << (c.Gain ? c.Gain : "none");
    }
}

TEST_F(CanvasKindsTest, UnresolvedSourceHMeterShowsZeroVMeterKeepsItsValue)
{
    // Set before the page starts, so both bound meters show 7 from their start-time load.
    SetFloat(kSpeed, 7);
    StartPage(Item("TFrameCanvasHMeter", kSpeed) + Item("TFrameCanvasVMeter", kSpeed) +
              Item("TFrameCanvasHMeter", "/DATA/MONITORING/Nothing"));
    auto* h = ItemAt<TFrameCanvasHMeter>(0);
    auto* v = ItemAt<TFrameCanvasVMeter>(1);
    // Bound to a path that names nothing, so it never had a value and shows 0 from the start.
    auto* never = ItemAt<TFrameCanvasHMeter>(2);
    ASSERT_TRUE(h && v && never);
    EXPECT_FLOAT_EQ(h->Instrument()->Value(), 7);
    EXPECT_FLOAT_EQ(v->Instrument()->Value(), 7);
    EXPECT_FLOAT_EQ(never->Instrument()->Value(), 0);

    // Both Sources stop resolving (edited to a path that names nothing).
    for (TFrameCanvas* item : {static_cast<TFrameCanvas*>(h), static_cast<TFrameCanvas*>(v)}) {
        // Rewriting Source and reloading the common properties rebinds the item. A path that
        // resolves to nothing clears BoundVar, as checked for the VMeter.
        item->WriteText("Source", "/DATA/MONITORING/Gone");
        item->LoadCommon();
    }
    EXPECT_EQ(v->BoundVar, nullptr);
    // After the rebind the two kinds part ways. The HMeter drops to 0 once it has no variable,
    // while the VMeter keeps the last value it showed.
    Page->Refresh(0);
    EXPECT_FLOAT_EQ(h->Instrument()->Value(), 0);
    EXPECT_FLOAT_EQ(v->Instrument()->Value(), 7);
}

TEST_F(CanvasKindsTest, LedLitByTheRawValue)
{
    struct TCase {
        const char* ValueOn;
        int Raw;
        bool Lit;
    };
    // An empty ValueOn lights on any nonzero raw value (0 stays dark, 2 lights). A numeric ValueOn
    // lights only on an exact match (3 lights, 1 does not). "abc" lights at 1 but not at 3. "-1"
    // does not light for a raw 255.
    const TCase cases[] = {
        {"", 0, false}, {"", 2, true},    {"3", 3, true},  {"3", 1, false},
        {"abc", 1, true}, {"abc", 3, false}, {"255", 255, true}, {"-1", 255, false},
    };
    for (const TCase& c : cases) {
        // The raw value is set before the page starts, so the lamp's state comes from the
        // start-time load.
        SetFloat("/DATA/MONITORING/Flags", c.Raw);
        StartPage(Item("TFrameCanvasLED", "/DATA/MONITORING/Flags",
                       std::string("<ValueOn>") + c.ValueOn + "</ValueOn><ValueOff>" + c.ValueOn + "</ValueOff>"));
        auto* led = ItemAt<TFrameCanvasLED>(0);
        ASSERT_TRUE(led);
        EXPECT_EQ(led->Led()->Lit(), c.Lit) << "ValueOn '" << c.ValueOn << "' raw " << c.Raw;
        // ValueOff plays no part: the same value as ValueOn changes nothing.
        EXPECT_EQ(led->LitBy(static_cast<std::uint64_t>(c.Raw)), c.Lit);
    }
    // Unbound: the lamp keeps its state.
    StartPage(Item("TFrameCanvasLED", "/DATA/MONITORING/Nothing"));
    auto* led = ItemAt<TFrameCanvasLED>(0);
    // Forced on by hand. With no bound variable, the refresh below must leave it on.
    led->Led()->SetLit(true);
    Page->Refresh(0);
    EXPECT_TRUE(led->Led()->Lit());
}

TEST_F(CanvasKindsTest, LedShowsItsCaptionHintAndColours)
{
    SetFloat("/DATA/MONITORING/Flags", 1);
    // The two colours use two prefixes: ColorOn has "0x" and ColorOff has "$", and both are read
    // as the same hex value. The placement gives the item a real size on the page.
    StartPage(Item("TFrameCanvasLED", "/DATA/MONITORING/Flags",
                   "<Caption>Pump</Caption><Hint>Fuel pump</Hint><ColorOn>0x0000FF</ColorOn><ColorOff>$FF0000</ColorOff>",
                   "<Left>10</Left><Top>10</Top><Width>100</Width><Height>24</Height>"));
    auto* item = ItemAt<TFrameCanvasLED>(0);
    ASSERT_TRUE(item);
    TLed* led = item->Led();
    EXPECT_EQ(led->Caption(), "Pump");
    EXPECT_EQ(led->toolTip(), QStringLiteral("Fuel pump"));
    EXPECT_EQ(led->Color(), QColor(255, 0, 0));     // 0x00BBGGRR
    EXPECT_EQ(led->ColorOff(), QColor(0, 0, 255));
    // The LED item is drawn transparent over the page.
    EXPECT_TRUE(item->Transparent);
    // 0x8000000F, the stored ColorOff default, is not read as RGB but as the application palette's
    // Button colour. A plain value such as 0x00FF00, the ColorOn default, is read as RGB.
    EXPECT_EQ(TFrameCanvas::ToColor(0x8000000F), QApplication::palette().color(QPalette::Button));
    EXPECT_EQ(TFrameCanvas::ToColor(0x00FF00), QColor(0, 255, 0));
}

// Each kind is added to an empty page. The test checks the SourceKind it gets, that its own
// properties come first in a fixed order followed by the common ones, and the defaults it stores.
TEST_F(CanvasKindsTest, GaugeKindsWriteTheirPropertiesInOrderWithDefaults)
{
    struct TCase {
        const char* Kind;
        std::vector<std::string> Own;
        std::vector<std::pair<std::string, std::string>> Values;
        std::uint8_t SourceKind;
    };
    // An empty expected value means ReadString must return its fallback for that name, even where
    // ChildNames lists the element. ValueInd alone gets SourceKind 3; every other kind here gets
    // 8.
    const TCase cases[] = {
        {"TFrameCanvasBar", {"From", "To", "Unit", "Format"}, {{"From", "0"}, {"To", "0"}, {"Format", ""}}, 8},
        {"TFrameCanvasHBar", {"Caption", "From", "To", "Unit", "Format", "ShowValue"}, {{"ShowValue", "false"}}, 8},
        {"TFrameCanvasVBar", {"Caption", "From", "To", "Unit", "Format", "ShowValue"}, {{"Caption", ""}}, 8},
        {"TFrameCanvasHMeter", {"Caption", "From", "To", "Unit", "Format", "Steps"}, {{"Steps", "0"}}, 8},
        {"TFrameCanvasVMeter", {"Caption", "From", "To", "Unit", "Format", "Steps"}, {{"Steps", "0"}}, 8},
        {"TFrameCanvasGauge270", {"Caption", "From", "To", "Unit", "Format", "Steps", "Gain"}, {{"Gain", "1"}}, 8},
        {"TFrameCanvasCompass", {"Caption"}, {{"Caption", ""}}, 8},
        {"TFrameCanvasValueInd", {"Caption", "Unit", "Format"}, {{"Format", "0"}}, 3},
        {"TFrameCanvasLED",
         {"Caption", "Hint", "ValueOn", "ValueOff", "ColorOn", "ColorOff"},
         {{"ColorOn", "0x00FF00"}, {"ColorOff", "0x8000000F"}, {"ValueOn", ""}},
         8},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Kind);
        StartPage(std::string());
        // Adds a fresh item of the named kind. Its property elements under Node are what the
        // checks below read.
        TFrameCanvas* item = Page->AddKindClick(c.Kind);
        ASSERT_TRUE(item);
        EXPECT_EQ(item->SourceKind, c.SourceKind);
        std::vector<std::string> expected = c.Own;
        expected.insert(expected.end(), CommonProperties().begin(), CommonProperties().end());
        EXPECT_EQ(ChildNames(item->Node), expected);
        for (const auto& [name, value] : c.Values)
            EXPECT_EQ(item->Node->ReadString(name, "<absent>"), value.empty() ? "<absent>" : value) << name;
    }
}

TEST_F(CanvasKindsTest, GaugesFollowTheImperialFlag)
{
    // A speed of 100 km/h gives a round figure to convert.
    SetFloat(kSpeed, 100);
    StartPage(Item("TFrameCanvasValueInd", kSpeed, "<Format>0.0</Format>") + Item("TFrameCanvasHMeter", kSpeed) +
              Item("TFrameCanvasGauge270", kSpeed));
    EXPECT_FLOAT_EQ(ItemAt<TFrameCanvasGauge>(0)->Instrument()->Value(), 100);
    // The flag is read on the next refresh. The start-time value above was still unconverted.
    ImperialUnits = true;
    Page->Refresh(1);
    // 100 km/h is 62.137 mph (100 / 1.609344), and every gauge must show exactly this float.
    const float mph = static_cast<float>(ConvertUnits("km/h", true, true, 100));
    EXPECT_NEAR(mph, 62.137, 0.001);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ(ItemAt<TFrameCanvasGauge>(i)->Instrument()->Value(), mph) << i;
    // The ValueInd's Format "0.0" rounds 62.137 to one decimal.
    EXPECT_EQ(ItemAt<TFrameCanvasGauge>(0)->Instrument()->ValueText(), QStringLiteral("62.1"));
}

TEST_F(CanvasKindsTest, ScreenshotOfAPageOfGauges)
{
    // Row one: 0 to 100 in 5 steps at 55.5; row two: the range of a new item.
    std::string elements;
    // Nine kinds, one per column, with the LED last at index 8.
    const char* kinds[] = {"TFrameCanvasBar",     "TFrameCanvasHBar",     "TFrameCanvasVBar",
                           "TFrameCanvasHMeter",  "TFrameCanvasVMeter",   "TFrameCanvasGauge270",
                           "TFrameCanvasCompass", "TFrameCanvasValueInd", "TFrameCanvasLED"};
    SetFloat(kSpeed, 55.5);
    SetFloat("/DATA/MONITORING/Flags", 1);
    // Two rows of nine: items 0 to 8 form row one and 9 to 17 form row two, so ItemAt(8) is row
    // one's LED.
    for (int row = 0; row < 2; ++row)
        for (int i = 0; i < 9; ++i) {
            // Columns step 150 with width 145, and rows step 170 with height 160 (30 for the LED).
            // The last column ends at 5 + 8*150 + 145 = 1350 and row two at 5 + 170 + 160 = 335,
            // both inside the 1360 by 350 page.
            const std::string place = "<Left>" + std::to_string(5 + i * 150) + "</Left><Top>" +
                                      std::to_string(5 + row * 170) + "</Top><Width>145</Width><Height>" +
                                      (i == 8 ? "30" : "160") + "</Height>";
            const std::string scale = row == 0 ? "<From>0</From><To>100</To><Steps>5</Steps><Format>##0.0</Format>"
                                                 "<ShowValue>true</ShowValue><Unit>km/h</Unit>"
                                               : "<Unit>km/h</Unit>";
            const std::string kind = kinds[i];
            const char* source = i == 8 ? "/DATA/MONITORING/Flags" : kSpeed;
            // substr(12) drops the twelve-character "TFrameCanvas" prefix, so the captions read
            // "Bar", "HBar" and so on.
            elements += Item(kind, source, "<Caption>" + kind.substr(12) + "</Caption>" + scale, place.c_str());
        }
    // The page is sized to hold both rows, and the grab must come out at exactly that size.
    StartPage(AddPageNode(elements), 1360, 350);
    const QImage image = Page->grab().toImage();
    frameviews::SaveShot(*Page, "canvas-gauges");
    EXPECT_EQ(image.size(), QSize(1360, 350));
    // Flags is 1 and ValueOn is left empty, so any nonzero value lights the LED.
    auto* lit = ItemAt<TFrameCanvasLED>(8);
    ASSERT_TRUE(lit);
    EXPECT_TRUE(lit->Led()->Lit());
}
