/*
 * Tests that boolean options are read from an OPTIONS element under the tree's root, with a fixed
 * default per key when no usable value is present. Each test builds its tree from markup text with
 * TreeFromText and checks ReadOption, in most checks against the kOptionCases table and
 * EcuLayout::OptionDefault.
 */
#include "modules/EcuLayout.h"
#include "TreeText.h"

#include <gtest/gtest.h>

namespace {

// One option key and the value it must give when the tree holds no overriding value.
struct TOptionCase {
    const char* Key;
    bool Default;
};

// The documented defaults, written out here so that a changed constant shows.
const TOptionCase kOptionCases[] = {
    {"UpdateChecksum", true}, {"ShowImportWarning", false}, {"CheckValuesRange", true},
    {"CompareFunction", true}, {"ShowPrint", true},         {"ShowExtOptions", true},
    {"DownAfterUpdate", true}, {"ShowFaultsFilter", true},
};

} // namespace

TEST(EcuLayout, OptionsWithoutOptionsNodeGiveTheDocumentedDefaults)
{
    auto tree = TreeFromText("<ECU><DATA></DATA></ECU>");
    for (const TOptionCase& c : kOptionCases) {
        // Both lookups must agree with the table, so a tree without OPTIONS yields exactly what
        // OptionDefault reports.
        EXPECT_EQ(ReadOption(*tree, c.Key), c.Default) << c.Key;
        EXPECT_EQ(EcuLayout::OptionDefault(c.Key), c.Default) << c.Key;
    }
    // A key with no documented default gives false.
    EXPECT_FALSE(EcuLayout::OptionDefault("NoSuchOption"));
}

TEST(EcuLayout, OptionValuesOverrideOnlyWhenTheyAreBooleans)
{
    for (const TOptionCase& c : kOptionCases) {
        const std::string key = c.Key;
        struct TValueCase {
            const char* Text;
            bool Expected;
        };
        // "0" and "yes" are no booleans: the default stays.
        const TValueCase values[] = {
            {"FALSE", false}, {"false", false}, {"fAlSe", false}, {"TRUE", true},
            {"0", c.Default}, {"yes", c.Default}, {"", c.Default},
        };
        for (const TValueCase& v : values) {
            // Each tree holds one option element whose text is the value under test; the empty
            // text gives an element with no content.
            auto tree = TreeFromText("<ECU><OPTIONS><" + key + ">" + v.Text + "</" + key + "></OPTIONS></ECU>");
            EXPECT_EQ(ReadOption(*tree, key), v.Expected) << key << " = '" << v.Text << "'";
        }
    }
}

TEST(EcuLayout, OptionIsReadFromTheRootWhateverNodeIsGiven)
{
    auto tree = TreeFromText("<ECU><OPTIONS><ShowPrint>false</ShowPrint></OPTIONS>"
                             "<DATA><CALIBRATION></CALIBRATION></DATA></ECU>");
    // CALIBRATION lies under DATA, not under OPTIONS, so reading from it shows ReadOption reaches
    // OPTIONS through the root.
    TDbNode* calibration = tree->Find(EcuLayout::kCalibration, false);
    ASSERT_NE(calibration, nullptr);
    EXPECT_FALSE(ReadOption(*calibration, EcuLayout::kOptShowPrint));
    // The third argument is the fallback for a key that OPTIONS lacks.
    EXPECT_TRUE(ReadOption(*calibration, "Missing", true));
}
