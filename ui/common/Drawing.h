#pragma once

#include <juce_graphics/juce_graphics.h>

namespace cue
{
/** Fills a rounded rectangle with whole-pixel edges as the framework's rounded fill
    does, but paints its straight middle band as a plain rectangle and traces the
    rounded outline only in the two end bands. The large translucent boxes behind the
    window and its list rows are painted on every frame, and the traced fill costs
    about twice the plain one per pixel. A rectangle or corner that is not whole pixels
    goes to the framework's own fill. */
void fillRoundedBox (juce::Graphics& g, juce::Rectangle<float> box, float corner);
} // namespace cue
