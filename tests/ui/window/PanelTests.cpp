/*
 * Tests three window parts. placePanel sizes a panel to cover its children's target rectangles
 * plus an optional extra one. The header bar enables a button only once its callback is set and
 * updateEnablement runs. The status line's banner shows a pointing-hand cursor only when it is
 * marked clickable. Button clicks reach their callbacks through the message loop, so the header
 * test pumps messages before checking them.
 */
#include "platform/Text.h"
#include "ui/common/Placement.h"
#include "ui/window/HeaderBar.h"
#include "ui/window/StatusLine.h"

#include "support/MessagePump.h"

#include <gtest/gtest.h>

namespace cue
{
namespace
{
    // Searches only the direct children of parent and returns the first button whose text matches
    // exactly, or nullptr if none does.
    juce::Button* buttonWithText (juce::Component& parent, const juce::String& text)
    {
        for (auto* child : parent.getChildren())
            if (auto* b = dynamic_cast<juce::Button*> (child); b != nullptr && b->getButtonText() == text)
                return b;
        return nullptr;
    }
} // namespace

TEST (PlacePanel, ThePanelCoversItsChildrenWhichKeepTheirPlaceInTheParent)
{
    juce::Component parent, panel, a, b, c;
    parent.setBounds (0, 0, 800, 600);
    parent.addAndMakeVisible (panel);
    for (auto* child : { &a, &b, &c })
        panel.addAndMakeVisible (child);

    // The panel becomes the union of the nonempty rectangles and the extra {90, 55, 5, 5}: left 90
    // from the extra, top 50 from a, right 320 from b and bottom 80 from a, giving 90, 50, 230 by
    // 30. Children are placed relative to the panel, which is why the panel position is added back
    // below, and c with an empty rectangle stays empty.
    const auto origin = placePanel (panel, { { &a, { 100, 50, 40, 30 } }, { &b, { 300, 60, 20, 10 } }, { &c, {} } },
                                    { 90, 55, 5, 5 });
    EXPECT_EQ (origin, juce::Point<int> (90, 50));
    EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (90, 50, 230, 30));
    EXPECT_EQ (a.getBounds() + panel.getPosition(), juce::Rectangle<int> (100, 50, 40, 30));
    EXPECT_EQ (b.getBounds() + panel.getPosition(), juce::Rectangle<int> (300, 60, 20, 10));
    EXPECT_TRUE (c.getBounds().isEmpty());

    // Nothing to place (the toolbar on the jingle page): the panel shrinks to nothing.
    placePanel (panel, { { &a, {} }, { &b, {} } });
    EXPECT_TRUE (panel.getBounds().isEmpty());
}

TEST (HeaderBar, AButtonWorksOnceItsFeatureIsWiredAndThePageSwitchReportsItsState)
{
    HeaderBar header;
    auto* close = buttonWithText (header, CUE_TEXT ("✕"));
    auto* page = buttonWithText (header, "PLAYER");
    ASSERT_NE (close, nullptr);
    ASSERT_NE (page, nullptr);
    EXPECT_FALSE (close->isEnabled());
    EXPECT_FALSE (page->isEnabled());

    int closes = 0;
    std::vector<bool> pages;
    header.onClose = [&] { ++closes; };
    header.onPageChanged = [&] (bool jingles) { pages.push_back (jingles); };
    // Buttons stay disabled until their callback is set and this call is made; Settings has no
    // callback here, so it stays off.
    header.updateEnablement();
    EXPECT_TRUE (close->isEnabled());
    EXPECT_FALSE (buttonWithText (header, juce::translate ("Settings"))->isEnabled()) << "no menu yet";

    // triggerClick delivers asynchronously, so closes and pages are only checked after pumping.
    close->triggerClick();
    page->triggerClick();
    ASSERT_TRUE (test::pumpUntil ([&] { return closes == 1 && pages.size() == 1; }));
    EXPECT_TRUE (pages[0]);

    header.showPage (false);
    EXPECT_FALSE (page->getToggleState());
    EXPECT_EQ (page->getButtonText(), "PLAYER");
    EXPECT_EQ (pages.size(), 1u) << "showing a page fires nothing";
}

TEST (StatusLine, TheBannerIsClickableOnlyWhenItLeadsSomewhere)
{
    StatusLine line;
    line.place ({ 0, 0, 100, 26 }, { 100, 0, 300, 26 });
    int clicks = 0;
    line.onBannerClicked = [&] { ++clicks; };

    auto& banner = const_cast<juce::Label&> (line.getBannerLabel()); // the framework's cursor getter is not const

    line.setBanner ("card missing", juce::Colours::red, true);
    EXPECT_EQ (banner.getText(), "card missing");
    EXPECT_EQ (banner.findColour (juce::Label::textColourId), juce::Colours::red);
    EXPECT_EQ (banner.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));

    line.setBanner ({}, juce::Colours::grey, false);
    EXPECT_EQ (banner.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));
    EXPECT_EQ (clicks, 0);
}
} // namespace cue
