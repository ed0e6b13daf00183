/*
 * Checks that getProjectVersion returns exactly the expected release text.
 */
#include <gtest/gtest.h>

#include "app/version.h"

TEST(Version, IsTheReleaseText)
{
    EXPECT_STREQ(getProjectVersion(), "1.1.33");
}
