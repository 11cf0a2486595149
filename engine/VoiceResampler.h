#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace cue
{
/** The resampler of one voice: linear interpolation with a second-order low-pass (the
    same interpolation and filter as juce::ResamplingAudioSource), pulling from an
    AudioSource of ours. The channels are processed side by side so the recursive filter
    of one hides the latency of the other, and nothing is allocated or locked while
    rendering once it is prepared for the largest block. At a ratio of 1 it copies its
    input exactly.

    All calls come from one thread at a time: the message thread while the voice is not
    rendered (setup, prepare), else the clock thread. */
class VoiceResampler
{
public:
    static constexpr int maxChannels = 2;

    VoiceResampler (juce::AudioSource* sourceToUse, int channels)
        : input (sourceToUse), numChannels (std::clamp (channels, 1, maxChannels)) {}

    /** Input samples per output sample. */
    void setResamplingRatio (double samplesInPerOutputSample)
    {
        ratio = std::max (1.0e-3, samplesInPerOutputSample);
        filtered = std::abs (ratio - 1.0) > 1.0e-4;
        createLowPass();
    }

    void prepareToPlay (int samplesPerBlockExpected, double sampleRate)
    {
        input->prepareToPlay ((int) std::lround (samplesPerBlockExpected * ratio), sampleRate * ratio);
        reserve (samplesPerBlockExpected);
        flushBuffers();
    }

    void releaseResources()
    {
        input->releaseResources();
        buffer.setSize (numChannels, 0);
        capacity = 0;
        flushBuffers();
    }

    /** Forgets what was read ahead and the filter's memory (after a jump of the input). */
    void flushBuffers() noexcept
    {
        held = 0;
        subPos = 0.0;
        for (auto& s : state)
            s = {};
    }

    /** Fills the first numChannels channels of the region with resampled input. */
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
    {
        const int n = info.numSamples;
        if (n <= 0)
            return;

        // Input frames needed: the last output sample interpolates between two frames.
        const int needed = (int) std::floor (subPos + (double) (n - 1) * ratio) + 2;
        if (needed > capacity)
            reserve (n); // only for a block longer than prepared for

        if (held < needed)
        {
            juce::AudioSourceChannelInfo fill (&buffer, held, needed - held);
            input->getNextAudioBlock (fill);
            if (filtered && ratio > 1.0)
                for (int c = 0; c < numChannels; ++c)
                    filter (buffer.getWritePointer (c, held), needed - held, state[(size_t) c]);
            held = needed;
        }

        float* dst[maxChannels] {};
        const float* src[maxChannels] {};
        for (int c = 0; c < numChannels; ++c)
        {
            dst[c] = info.buffer->getWritePointer (c, info.startSample);
            src[c] = buffer.getReadPointer (c);
        }

        double pos = subPos;
        if (numChannels == 2)
        {
            for (int i = 0; i < n; ++i, pos += ratio)
            {
                const int at = (int) pos;
                const float alpha = (float) (pos - at);
                dst[0][i] = src[0][at] + alpha * (src[0][at + 1] - src[0][at]);
                dst[1][i] = src[1][at] + alpha * (src[1][at + 1] - src[1][at]);
            }
        }
        else
        {
            for (int i = 0; i < n; ++i, pos += ratio)
            {
                const int at = (int) pos;
                const float alpha = (float) (pos - at);
                dst[0][i] = src[0][at] + alpha * (src[0][at + 1] - src[0][at]);
            }
        }

        if (filtered && ratio < 1.0)
        {
            if (numChannels == 2)
                filterPair (dst[0], dst[1], n);
            else
                filter (dst[0], n, state[0]);
        }

        // Keep the frames not yet passed for the next block.
        const int consumed = std::min ((int) pos, held);
        subPos = pos - consumed;
        const int keep = held - consumed;
        for (int c = 0; c < numChannels; ++c)
        {
            auto* b = buffer.getWritePointer (c);
            std::copy (b + consumed, b + held, b);
        }
        held = keep;
    }

private:
    struct FilterState
    {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    };

    void reserve (int outputFrames)
    {
        const int frames = (int) std::ceil ((double) outputFrames * ratio) + 8;
        if (frames > capacity)
        {
            buffer.setSize (numChannels, frames, true, true, true);
            capacity = frames;
        }
    }

    void createLowPass()
    {
        const double proportionalRate = ratio > 1.0 ? 0.5 / ratio : 0.5 * ratio;
        const double n = 1.0 / std::tan (juce::MathConstants<double>::pi * std::max (0.001, proportionalRate));
        const double nSquared = n * n;
        const double c1 = 1.0 / (1.0 + juce::MathConstants<double>::sqrt2 * n + nSquared);
        b0 = c1;
        b1 = c1 * 2.0;
        b2 = c1;
        a1 = c1 * 2.0 * (1.0 - nSquared);
        a2 = c1 * (1.0 - juce::MathConstants<double>::sqrt2 * n + nSquared);
    }

    double step (double in, FilterState& s) const noexcept
    {
        const double out = b0 * in + b1 * s.x1 + b2 * s.x2 - a1 * s.y1 - a2 * s.y2;
        s.x2 = s.x1;
        s.x1 = in;
        s.y2 = s.y1;
        s.y1 = out;
        return out;
    }

    void filter (float* samples, int num, FilterState& s) const noexcept
    {
        for (int i = 0; i < num; ++i)
            samples[i] = (float) step (samples[i], s);
    }

    void filterPair (float* left, float* right, int num) noexcept
    {
        auto sl = state[0], sr = state[1];
        for (int i = 0; i < num; ++i)
        {
            left[i] = (float) step (left[i], sl);
            right[i] = (float) step (right[i], sr);
        }
        state[0] = sl;
        state[1] = sr;
    }

    juce::AudioSource* input;
    const int numChannels;
    double ratio = 1.0;
    bool filtered = false;
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    std::array<FilterState, maxChannels> state {};
    juce::AudioBuffer<float> buffer;
    int capacity = 0;
    int held = 0;       // input frames in the buffer, the first at the integer position 0
    double subPos = 0.0; // fractional position of the next output between frames 0 and 1
};
} // namespace cue
