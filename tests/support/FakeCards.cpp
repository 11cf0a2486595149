/*
 * Implements the fake card device and its type. The type keeps card records and lists only plugged
 * cards that have channels in the asked direction. It makes each device from a copy of the named
 * record. The device stores what open() asked for, sizes a scratch buffer for the opened outputs,
 * and runs its callback only when pull() is called. plug() edits the listing and then calls the
 * device-change listeners.
 */
#include "support/FakeCards.h"

namespace cue::test
{
namespace
{
    // Names are the prefix plus a 1-based index: n = 2 with "Out " gives "Out 1", "Out 2", and n =
    // 0 gives an empty list.
    juce::StringArray channelNames (int n, const char* prefix)
    {
        juce::StringArray s;
        for (int c = 0; c < n; ++c)
            s.add (prefix + juce::String (c + 1));
        return s;
    }
} // namespace

// Raised in the constructor and lowered in the destructor, so it reads the number of fake devices
// not yet deleted.
std::atomic<int> FakeCardDevice::live { 0 };

// The device keeps its own copy of the card record, so editing the type's record later changes
// only devices created afterwards.
FakeCardDevice::FakeCardDevice (const FakeCard& card, bool asInput)
    : juce::AudioIODevice (card.name, typeName), info (card), input (asInput)
{
    ++live;
}

FakeCardDevice::~FakeCardDevice()
{
    // Closing stops first, which tells a still-attached callback it has stopped before the device
    // goes away.
    close();
    --live;
}

// A device made for input reports no outputs, and one made for output reports no inputs, whatever
// the card has.
juce::StringArray FakeCardDevice::getOutputChannelNames() { return channelNames (input ? 0 : info.outputs, "Out "); }
juce::StringArray FakeCardDevice::getInputChannelNames()  { return channelNames (input ? info.inputs : 0, "In "); }

juce::String FakeCardDevice::open (const juce::BigInteger& ins, const juce::BigInteger& outs, double r, int b)
{
    // A refused open returns a non-empty error and leaves the device closed, with its earlier
    // settings.
    if (info.openFails)
        return "The card refuses";
    openedOutputs = outs;
    openedInputs = ins;
    rate = r;
    bufferSize = b;
    // There is one scratch channel per output up to the highest opened bit, and at least one: bits
    // 0 and 3 give 4 channels, and none gives 1.
    scratch.setSize (std::max (outs.getHighestBit() + 1, 1), b);
    isOpenFlag = true;
    return {};
}

void FakeCardDevice::close()
{
    stop();
    isOpenFlag = false;
}

void FakeCardDevice::start (juce::AudioIODeviceCallback* cb)
{
    // Starting a closed device, or starting with no callback, does nothing, so isPlaying stays
    // false.
    if (cb == nullptr || ! isOpenFlag)
        return;
    // The callback is prepared before it is stored, so pull() never reaches one that has not been
    // told the rate and size.
    cb->audioDeviceAboutToStart (this);
    callback = cb;
    playing = true;
}

void FakeCardDevice::stop()
{
    // exchange clears the pointer first, so a second stop (close after stop, or the destructor)
    // does not call audioDeviceStopped again.
    if (auto* cb = std::exchange (callback, nullptr))
        cb->audioDeviceStopped();
    playing = false;
}

void FakeCardDevice::reportError (const juce::String& message)
{
    if (callback != nullptr)
        callback->audioDeviceError (message);
}

void FakeCardDevice::pull()
{
    // With no started callback, scratch keeps the previous period.
    if (callback == nullptr)
        return;
    const juce::AudioIODeviceCallbackContext context;
    callback->audioDeviceIOCallbackWithContext (nullptr, 0, scratch.getArrayOfWritePointers(), scratch.getNumChannels(),
                                                bufferSize, context);
}

//==============================================================================
FakeCardType::FakeCardType() : juce::AudioIODeviceType (FakeCardDevice::typeName) {}

juce::StringArray FakeCardType::getDeviceNames (bool wantInputNames) const
{
    juce::StringArray s;
    // A card counts only while listed and when it has channels in the asked direction, so an
    // output-only card never appears among input names.
    for (auto& c : cards)
        if (c.listed && (wantInputNames ? c.info.inputs : c.info.outputs) > 0)
            s.add (c.info.name);
    return s;
}

int FakeCardType::getIndexOfDevice (juce::AudioIODevice* d, bool asInput) const
{
    // The index is the name's place in the current listing; it is -1 for null or for an unlisted
    // card.
    return d != nullptr ? getDeviceNames (asInput).indexOf (d->getName()) : -1;
}

juce::AudioIODevice* FakeCardType::createDevice (const juce::String& outputName, const juce::String& inputName)
{
    // An empty output name means an input device is wanted, and the search goes by the input name.
    // An unlisted card can still be created by name.
    const bool asInput = outputName.isEmpty();
    for (auto& c : cards)
        if (c.info.name == (asInput ? inputName : outputName))
        {
            ++created;
            return new FakeCardDevice (c.info, asInput);
        }
    return nullptr;
}

void FakeCardType::plug (const juce::String& name, bool listed)
{
    // An unknown name changes nothing, yet the listeners are still told.
    for (auto& c : cards)
        if (c.info.name == name)
            c.listed = listed;
    callDeviceChangeListeners();
}

FakeCard* FakeCardType::find (const juce::String& name)
{
    // The pointer points into the vector, so add() can invalidate it.
    for (auto& c : cards)
        if (c.info.name == name)
            return &c.info;
    return nullptr;
}
} // namespace cue::test
