// In a process without Qt the controller is taken without asking, and the
// library brings no Qt in.
#include "network/VendorLibrary.h"
#include "network/vci2/ControllerChoice.h"
#include "platform/canbus/TempBus.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

TEST(ControllerChoiceWithoutQt, TakesTheFirstControllerAndLoadsNoQt)
{
    netlib::SetLibraryFolder(simtest::BinDir());  // the dialog library lies there
    EXPECT_EQ(netlib::ChooseController(2), 0);
    EXPECT_EQ(netlib::ChooseController(1), 0);
    EXPECT_EQ(dlopen("libQt6Widgets.so.6", RTLD_LAZY | RTLD_NOLOAD), nullptr);
    EXPECT_EQ(dlopen("libQt6Core.so.6", RTLD_LAZY | RTLD_NOLOAD), nullptr);
    netlib::SetLibraryFolder("");
}
