/*
 * Checks that the RFID validator factory maps each card-format name to the validator class for
 * that format, on the fixture's database link with an empty basket, and returns null for an
 * unknown name.
 */
#include "validator/rfidvalidatorfactory.h"
#include "validator/vaxodesvalidator_v2.h"
#include "validator/vaxodesvalidator_v3.h"
#include "validator/vaxodorvalidator.h"
#include "validator/vaxolucvalidator_v2.h"

#include "cardvalidator_fixture.h"

#include <gtest/gtest.h>

using CardValidatorFactoryTest = cardtest::CardValidatorTest;

TEST_F(CardValidatorFactoryTest, EachCardFormatGetsItsValidator)
{
    RfidValidatorFactory factory;
    auto basket = std::make_shared<Basket>();
    EXPECT_TRUE(std::dynamic_pointer_cast<VaxoDesValidator_v3>(factory.create("VaxoDESv3", *db, basket)));
    EXPECT_TRUE(std::dynamic_pointer_cast<VaxoDesValidator_v2>(factory.create("VaxoDESv2", *db, basket)));
    EXPECT_TRUE(std::dynamic_pointer_cast<VaxoDorValidator>(factory.create("VaxoDOR", *db, basket)));
    EXPECT_TRUE(std::dynamic_pointer_cast<VaxoDORValidator_v2>(factory.create("VaxoLUCv2", *db, basket)));
    // A lowercase spelling of a known format name gets no validator, so the test expects the name
    // match to be case-sensitive.
    EXPECT_FALSE(factory.create("vaxodesv3", *db, basket));
}
