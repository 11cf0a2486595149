/*
 * Builds the loudness-levelling results dialog: a header, a scrolled stack of one row per entry,
 * and a done button, with the height chosen from the row count. Each row keeps its own index and
 * its own copy of the toggle callback, so a click reports that index and the new state directly.
 * The component stores none of the toggle results. showLoudnessResults hands the content to
 * launchDialog and returns a raw pointer that is valid only while the window owns it.
 */
#include "ui/dialogs/LoudnessResults.h"

#include "platform/Text.h"
#include "ui/dialogs/ModalDialogs.h"

namespace cue
{
namespace
{
    // The row pitch is rowHeight + rowGap = 44. scrollBarWidth is both the viewport's bar
    // thickness and the width taken from the rows when they overflow.
    constexpr int rowHeight = 42, rowGap = 2;
    constexpr int headerHeight = 80;
    constexpr int scrollBarWidth = 10;
}

juce::String loudnessResultsHeader (int levelledCount)
{
    return CUE_TR ("Srovnáno automaticky: ") + juce::String (levelledCount) + CUE_TR (" skladeb.\n")
           + CUE_TR ("U těchto skladeb je krátká špička (možný nežádoucí peak). Zaškrtni \"ignorovat\", ")
           + CUE_TR ("když ji nechcete počítat do hlasitosti — pak ale může klipovat a doporučuji limiter/kompresor.");
}

int LoudnessResultsComponent::heightForRows (int rows) noexcept
{
    // The fixed 174 covers everything outside the rows. For example, 3 rows give 3*44+174 = 306, 1
    // row gives 218 (raised to 220), and 13 rows give 746 (cut to 720), past which the viewport
    // scrolls.
    return juce::jlimit (220, 720, rows * (rowHeight + rowGap) + 174);
}

LoudnessResultsComponent::LoudnessResultsComponent (int levelledCount, const std::vector<Entry>& entries,
                                                    std::function<void (int, bool)> onToggle)
{
    header.setText (loudnessResultsHeader (levelledCount), juce::dontSendNotification);
    header.setJustificationType (juce::Justification::topLeft);
    header.setFont (uiFont (13.0f));
    header.setColour (juce::Label::textColourId, juce::Colour (palette::text));
    // A minimum scale of 1 stops the label from squeezing the header text horizontally to make it
    // fit.
    header.setMinimumHorizontalScale (1.0f);
    addAndMakeVisible (header);

    for (int i = 0; i < (int) entries.size(); ++i)
        rowList.addAndMakeVisible (rows.add (new Row (i, entries[(size_t) i], onToggle)));
    // The false argument means the viewport does not delete rowList, which is a member of this
    // component.
    viewport.setViewedComponent (&rowList, false);
    // Only a vertical bar is shown, because the rows are always sized to the viewport's width.
    viewport.setScrollBarsShown (true, false);
    viewport.setScrollBarThickness (scrollBarWidth);
    addAndMakeVisible (viewport);

    doneButton.setButtonText (CUE_TR ("Hotovo"));
    dialogs::styleButton (doneButton, dialogs::ButtonStyle::accent);
    doneButton.setColour (juce::TextButton::buttonColourId, juce::Colour (palette::accentBlue));
    // This closes through the enclosing DialogWindow; outside a dialog window the click does
    // nothing.
    doneButton.onClick = [this] { closeEnclosingDialog (*this); };
    addAndMakeVisible (doneButton);

    setSize (defaultWidth, heightForRows ((int) entries.size()));
}

void LoudnessResultsComponent::resized()
{
    auto area = getLocalBounds().withTrimmedLeft (16).withTrimmedRight (16).withTrimmedTop (14).withTrimmedBottom (14);
    // take never removes more than is left, so in a window shorter than the layout the later parts
    // shrink to zero height rather than going negative.
    const auto take = [&area] (int height) { return area.removeFromTop (juce::jmin (area.getHeight(), height)); };

    header.setBounds (take (headerHeight));
    take (6);
    // The button row is cut from the bottom before the rows get their area, so the button keeps
    // its place however many rows there are.
    doneButton.setBounds (area.removeFromBottom (juce::jmin (area.getHeight(), 34)).removeFromRight (120));
    area.removeFromBottom (juce::jmin (area.getHeight(), 10));

    // The rows scroll in what is left; the scroll bar takes its width from them only
    // when they do not all fit.
    viewport.setBounds (area);
    // This is the stacked height without a trailing gap: 3 rows give 3*44-2 = 130, and no rows
    // give -2, which is clamped to 0.
    const int total = juce::jmax (0, rows.size() * (rowHeight + rowGap) - rowGap);
    // At the default width the area is 568 wide. For example, 20 rows (878 tall) in a 400-tall
    // area get 558, leaving room for the 10-pixel bar.
    const int width = juce::jmax (0, area.getWidth() - (total > area.getHeight() ? scrollBarWidth : 0));
    rowList.setSize (width, total);
    for (int i = 0; i < rows.size(); ++i)
        rows[i]->setBounds (0, i * (rowHeight + rowGap), width, rowHeight);
}

//==============================================================================
LoudnessResultsComponent::Row::Row (int i, const Entry& entry, std::function<void (int, bool)> callback)
    : index (i), onToggle (std::move (callback))
{
    dialogs::styleTitle (nameLabel, entry.name, 13.5f);
    peaksLabel.setText (CUE_TR ("špička: ") + entry.peakTimes, juce::dontSendNotification);
    peaksLabel.setFont (uiFont (12.0f));
    peaksLabel.setColour (juce::Label::textColourId, juce::Colour (palette::dangerRed));
    toggle.setButtonText (CUE_TR ("ignorovat (limiter)"));
    // The row sends its fixed index and the toggle state after the click. With no callback set,
    // the click only flips the toggle.
    toggle.onClick = [this] {
        if (onToggle)
            onToggle (index, toggle.getToggleState());
    };
    for (auto* c : std::initializer_list<juce::Component*> { &nameLabel, &peaksLabel, &toggle })
        addAndMakeVisible (c);
}

void LoudnessResultsComponent::Row::resized()
{
    auto area = getLocalBounds().reduced (10, 4);
    toggle.setBounds (area.removeFromRight (180));
    // In a 42-high row each label gets 42/2-8 = 13 pixels, so 26 of the 34 inner pixels are used.
    const int half = juce::jmax (0, getHeight() / 2 - 8);
    nameLabel.setBounds (area.removeFromTop (half));
    peaksLabel.setBounds (area.removeFromTop (half));
}

void LoudnessResultsComponent::Row::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (palette::windowFill).brighter (0.05f));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 6.0f);
}

LoudnessResultsComponent* showLoudnessResults (int levelledCount, const std::vector<LoudnessResultsComponent::Entry>& entries,
                                               std::function<void (int, bool)> onToggle)
{
    auto content = std::make_unique<LoudnessResultsComponent> (levelledCount, entries, std::move (onToggle));
    // The pointer is taken before the move; afterwards the window owns the content, and the
    // pointer is valid only while the window lives.
    auto* shown = content.get();
    dialogs::launchDialog (CUE_TR ("Srovnat hlasitosti"), std::move (content), false);
    return shown;
}
} // namespace cue
