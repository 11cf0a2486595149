/*
 * Builds a key-mapping editor on the given mappings, colours it from the palette and sizes it to
 * 480 by 470. It then hands it to launchDialog and returns the resulting window.
 */
#include "ui/dialogs/KeyMappingDialog.h"

#include "platform/Text.h"
#include "ui/common/CueLookAndFeel.h"
#include "ui/dialogs/DialogParts.h"

#include <juce_gui_extra/juce_gui_extra.h>

namespace cue
{
juce::DialogWindow* showKeyMappingEditor (juce::KeyPressMappingSet& mappings)
{
    // The true argument is the framework's flag that shows the reset-to-defaults button.
    auto editor = std::make_unique<juce::KeyMappingEditorComponent> (mappings, true);
    editor->setColours (juce::Colour (palette::darkSurface), juce::Colour (palette::text));
    editor->setSize (480, 470);
    return dialogs::launchDialog (CUE_TR ("Klávesové zkratky"), std::move (editor), true);
}
} // namespace cue
