#pragma once

#include "jingles/JingleControl.h"
#include "support/JingleEngines.h"
#include "support/TestEnvironment.h"

namespace cue::test
{
/** A jingle control on a real matrix at the jingle rate, rendered block by block on the
    test's thread: one tap of 8 channels (device index 1) that takes what it gets, the
    matrix's engine (`Engine`: MatrixJingleEngine or one made from it), a show, the
    library and the control over them. A test's fixture adds its own zones and files.
    `Matrix`: the MatrixProcessor or one made from it. */
template <typename Engine = MatrixJingleEngine, typename Matrix = MatrixProcessor>
struct MatrixJingleRig
{
    static constexpr int block = 1024;

    TempFolder temp;
    Matrix matrix;
    OutputTap tap { 8, 1 << 17 };
    Engine engine { matrix, { { &tap, 8 } } };
    ShowDocument show;
    JingleLibrary library { engine };
    JingleControl control { library, engine, show };
    juce::MidiBuffer midi;

    MatrixJingleRig()
    {
        matrix.prepareToPlay (jingleSampleRate, block);
        tap.setAccepting (true);
    }

    void render (int blocks = 1)
    {
        for (int b = 0; b < blocks; ++b)
        {
            juce::AudioBuffer<float> buffer (2, block);
            buffer.clear();
            matrix.processBlock (buffer, midi);
        }
    }
};
} // namespace cue::test
