#include "e2e_fixture.h"

#include "support/cardimage.h"

using testsupport::UnitWorld;
using testsupport::waitUntil;

namespace {

class InspectionScenario : public e2e::UnitScenario
{
};

}  // namespace

// (e) The inspector opens the inspection view: a card presented is inspected, not validated,
// and nothing is written to it or reported to the OBU; closing the view brings validation back.
TEST_F(InspectionScenario, InspectionModeOnAndOffWithACardInspected)
{
    ASSERT_TRUE(world->startRoute());
    const auto boarded = world->tap("VaxoDESv3");
    ASSERT_TRUE(boarded.valid) << boarded.line.toStdString();
    const QJsonObject card = world->writtenCard(boarded.result["ticket"].toObject()["uid"].toString());
    ASSERT_FALSE(card.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return peers().ui->screen == 1; }));
    ASSERT_TRUE(world->waitSettled());

    const int frames = peers().lcd->frames.size();
    ASSERT_TRUE(world->inspectionView(true));
    EXPECT_TRUE(waitUntil([&] { return peers().lcd->frames.size() > frames; }));
    ASSERT_TRUE(world->waitSettled());
    const int writes = peers().reader->reader.writes().size();
    const int reports = peers().obu->reportedCards().size();
    const int validations = peers().deviceSide->count("vaxo/zol/rfid/scanned");

    // The passenger who just boarded holds a good card.
    const auto inspected = world->inspect(card);
    ASSERT_TRUE(inspected.answered);
    EXPECT_TRUE(inspected.valid) << inspected.line.toStdString();
    EXPECT_EQ(inspected.result["fareProductId"].toInt(), 301);
    // One with a card of another carrier does not.
    const auto unvalidated =
        world->inspect(testsupport::withChange(UnitWorld::tripCard("VaxoDESv3"), "data/info/carrierId", 9));
    ASSERT_TRUE(unvalidated.answered);
    EXPECT_FALSE(unvalidated.valid) << unvalidated.line.toStdString();
    EXPECT_EQ(unvalidated.denyReason, 200);

    ASSERT_TRUE(world->waitSettled());
    EXPECT_EQ(peers().reader->reader.writes().size(), writes);
    EXPECT_EQ(peers().obu->reportedCards().size(), reports);
    EXPECT_EQ(peers().deviceSide->count("vaxo/zol/rfid/scanned"), validations);

    ASSERT_TRUE(world->inspectionView(false));
    ASSERT_TRUE(world->waitSettled());
    const int inspections = peers().deviceSide->count("vaxo/zol/card/inspection/scanned");
    const auto next = world->tap("VaxoDESv2");
    EXPECT_TRUE(next.valid) << next.line.toStdString();
    EXPECT_EQ(peers().deviceSide->count("vaxo/zol/card/inspection/scanned"), inspections);
}
