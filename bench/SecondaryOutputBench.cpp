#include "bench/Bench.h"

#include "engine/SecondaryOutput.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
/** A card run without a device on a simulated timeline: the clock writes 1024-frame
    blocks of a 1 kHz sine at 48000 Hz, the card pulls 2048-frame blocks at its true
    rate (nominal x clockFactor). The timeline is the output's time source. The card's
    output can be collected. */
struct SimulatedCard : cue::TimeSource
{
    SimulatedCard (double nominalRate, double factor) : cardRate (nominalRate), clockFactor (factor)
    {
        output.openDetached (2, 48000.0, nominalRate);
        output.setTimeSource (this);
        block.setSize (2, engineBlock);
        cardBuffer.setSize (2, cardBlock);
    }

    std::int64_t nowNanos() const noexcept override { return (std::int64_t) std::llround (now * 1.0e9); }

    template <typename OnCardBlock>
    void run (double seconds, OnCardBlock&& onCardBlock)
    {
        const double enginePeriod = engineBlock / 48000.0;
        const double cardPeriod = cardBlock / (cardRate * clockFactor);
        const double w = 2.0 * juce::MathConstants<double>::pi * 1000.0 / 48000.0;
        const juce::AudioIODeviceCallbackContext context;
        const double end = now + seconds;

        while (now < end)
        {
            if (nextEngine <= nextCard)
            {
                now = nextEngine;
                for (int i = 0; i < engineBlock; ++i)
                {
                    const float s = (float) (0.5 * std::sin (w * (double) (written + i)));
                    block.setSample (0, i, s);
                    block.setSample (1, i, -s);
                }
                written += engineBlock;
                if (output.getSink().isAccepting())
                    output.getSink().write (block.getArrayOfReadPointers(), 2, engineBlock);
                nextEngine += enginePeriod;
            }
            else
            {
                now = nextCard;
                output.audioDeviceIOCallbackWithContext (nullptr, 0, cardBuffer.getArrayOfWritePointers(), 2, cardBlock, context);
                onCardBlock (cardBuffer);
                nextCard += cardPeriod;
            }
        }
    }

    static constexpr int engineBlock = 1024;
    static constexpr int cardBlock = 2048;
    double cardRate, clockFactor;
    cue::SecondaryOutput output;
    juce::AudioBuffer<float> block, cardBuffer;
    std::int64_t written = 0;
    double now = 0.0, nextEngine = 0.0, nextCard = 0.0005;
};

/** Least-squares sine and cosine at frequency hz over x[start .. start + n); returns the
    residual energy and adds the fitted signal's energy to signalEnergy when asked. */
double sineResidual (const std::vector<float>& x, size_t start, int n, double hz, double rate, double* signalEnergy)
{
    const double w = 2.0 * juce::MathConstants<double>::pi * hz / rate;
    double ss = 0, cc = 0, sc = 0, xs = 0, xc = 0;
    for (int i = 0; i < n; ++i)
    {
        const double s = std::sin (w * i), c = std::cos (w * i), v = x[start + (size_t) i];
        ss += s * s; cc += c * c; sc += s * c;
        xs += v * s; xc += v * c;
    }
    const double det = ss * cc - sc * sc;
    const double a = (xs * cc - xc * sc) / det, b = (xc * ss - xs * sc) / det;
    double residual = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double fit = a * std::sin (w * i) + b * std::cos (w * i);
        const double r = x[start + (size_t) i] - fit;
        residual += r * r;
        if (signalEnergy != nullptr)
            *signalEnergy += fit * fit;
    }
    return residual;
}

/** Signal-to-noise of a recorded sine near 1 kHz: in windows of 50 ms, the ideal sine
    (frequency, amplitude and phase fitted, since drift correction bends the pitch by a
    fraction of a per cent) against what is left over. */
double sineSnrDb (const std::vector<float>& x, double rate)
{
    const int window = (int) (rate * 0.05);
    double signal = 0.0, noise = 0.0;

    for (size_t start = 0; start + (size_t) window <= x.size(); start += (size_t) window)
    {
        double hz = 1000.0;
        for (double step = 1.0; step >= 0.0001; step /= 10.0)
        {
            double best = hz, bestResidual = 1e300;
            for (int k = -10; k <= 10; ++k)
            {
                const double r = sineResidual (x, start, window, hz + k * step, rate, nullptr);
                if (r < bestResidual)
                {
                    bestResidual = r;
                    best = hz + k * step;
                }
            }
            hz = best;
        }
        noise += sineResidual (x, start, window, hz, rate, &signal);
    }
    return noise > 0.0 ? 10.0 * std::log10 (signal / noise) : 200.0;
}
} // namespace

FERROLIN_BENCH (secondary_output)
{
    // Cards 200 ppm fast and 200 ppm slow, each fed for one simulated hour.
    double underrunsPerHour = 0.0, overflowsPerHour = 0.0;
    for (const double factor : { 1.0002, 0.9998 })
    {
        SimulatedCard card (48000.0, factor);
        card.run (3600.0, [] (const juce::AudioBuffer<float>&) {});
        underrunsPerHour += card.output.getUnderruns();
        overflowsPerHour += card.output.getOverflows();
    }
    cue::bench::report ("drift_underruns_per_hour", underrunsPerHour, "underruns");
    cue::bench::report ("drift_overflows_per_hour", overflowsPerHour, "overflows");

    // The ratio's peak-to-peak over 200 s of a card 100 ppm fast whose 2048-frame periods
    // cross the clock's 1024-frame writes only slowly. Measured once the controller has
    // settled from priming (its step response takes some 150 s), so that the figure is
    // the steady wobble alone.
    {
        SimulatedCard card (48000.0, 1.0001);
        card.run (200.0, [] (const juce::AudioBuffer<float>&) {});
        double lowest = 1e9, highest = -1e9;
        card.run (200.0, [&] (const juce::AudioBuffer<float>&)
        {
            lowest = std::min (lowest, card.output.getLastRatio());
            highest = std::max (highest, card.output.getLastRatio());
        });
        cue::bench::report ("drift_ratio_wobble_ppm", (highest - lowest) * 1.0e6, "ppm");
    }

    // A 1 kHz sine through the card path at 44.1 kHz, measured after 5 s of settling.
    SimulatedCard cd (44100.0, 1.0);
    std::vector<float> recorded;
    recorded.reserve (44100 * 16);
    cd.run (15.0, [&] (const juce::AudioBuffer<float>& b)
    {
        if (cd.now > 5.0)
            recorded.insert (recorded.end(), b.getReadPointer (0), b.getReadPointer (0) + b.getNumSamples());
    });
    cue::bench::report ("resampler_snr_db", sineSnrDb (recorded, 44100.0), "dB");
}
