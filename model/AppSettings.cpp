#include "model/AppSettings.h"

#include "model/NumberText.h"

#include "platform/Paths.h"
#include "platform/SaveTemporary.h"

#include <cerrno>
#include <cmath>
#include <limits>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace cue
{
namespace
{
    juce::String errnoText() { return juce::String (juce::CharPointer_UTF8 (std::strerror (errno))); }

    /** The attribute's number, read with our own strict reader (a whole decimal number,
        white space around it allowed), or the fallback when it is missing, is not such
        a number, or is not finite (also when it is too large for a double). The
        framework's readers take "nan" and "inf" as numbers, overflow on long exponents
        and digit strings and read the wreck as some other value, which the next save
        would then write back as the operator's own. */
    double numberAttribute (const juce::XmlElement& xml, const char* name, double fallback)
    {
        const auto value = parseDecimalNumber (xml.getStringAttribute (name).trim().toStdString());
        return value.has_value() && std::isfinite (*value) ? *value : fallback;
    }

    /** A whole number read the same way (a fraction is cut off); one outside the int
        range gives the fallback. */
    int intAttribute (const juce::XmlElement& xml, const char* name, int fallback)
    {
        const double v = numberAttribute (xml, name, fallback);
        if (v < (double) std::numeric_limits<int>::min() || v > (double) std::numeric_limits<int>::max())
            return fallback;
        return (int) v;
    }
    /** Whether a plug-in's channel count is absent (the framework reads none as 0) or a
        whole number from 0 to 1024; such a number is written back in plain digits, which
        the framework's reader reads as the same number ("1e1" would be 1 to it). */
    bool makeChannelCountPlain (juce::XmlElement& plugin, const char* name)
    {
        if (! plugin.hasAttribute (name))
            return true;
        const auto value = parseDecimalNumber (plugin.getStringAttribute (name).trim().toStdString());
        if (! value.has_value() || *value < 0.0 || *value > 1024.0 || *value != std::floor (*value))
            return false;
        plugin.setAttribute (name, (int) *value);
        return true;
    }
} // namespace

const juce::StringArray& supportedLanguageCodes()
{
    static const juce::StringArray codes { "cs", "en", "de", "fr", "es", "it", "pl" };
    return codes;
}

juce::String resolveLanguageCode (const juce::String& code)
{
    return supportedLanguageCodes().contains (code) ? code : juce::String ("en");
}

juce::String defaultLanguageCode (const juce::String& systemCode)
{
    return resolveLanguageCode (systemCode.toLowerCase().substring (0, 2));
}

juce::File getAppSettingsFile()
{
    return platform::getSettingsFolder().getChildFile ("app.xml");
}

SettingsLoad loadAppSettings (AppSettings& s, const juce::File& file, const juce::String& systemLanguageCode)
{
    s.mode = PlayMode::cueAuto;
    s.remoteEnabled = true;
    s.remotePort = 8770;
    s.repeatAll = false;
    s.moveNextAuto = false;

    const auto defaultLanguage = defaultLanguageCode (systemLanguageCode);
    s.language = defaultLanguage;

    if (! file.existsAsFile())
        return SettingsLoad::missing;

    const auto xml = juce::XmlDocument::parse (file);
    if (xml == nullptr)
        return SettingsLoad::unreadable;

    s.mode = playModeFromText (xml->getStringAttribute ("mode", "auto"));
    s.remoteEnabled = xml->getBoolAttribute ("remoteEnabled", true);
    s.remotePort = intAttribute (*xml, "remotePort", 8770);
    s.remoteToken = xml->getStringAttribute ("remoteToken");
    s.remoteRequireToken = xml->getBoolAttribute ("remoteRequireToken", false);
    s.repeatAll = xml->getBoolAttribute ("repeatAll", false);
    s.moveNextAuto = xml->getBoolAttribute ("moveNextAuto", false);

    const SavedDucking defaults;
    auto& d = s.ducking;
    d.duckEnabled = xml->getBoolAttribute ("duckEnabled", defaults.duckEnabled);
    d.duckThresholdDb = numberAttribute (*xml, "duckThresholdDb", defaults.duckThresholdDb);
    d.duckAttackMs = numberAttribute (*xml, "duckAttackMs", defaults.duckAttackMs);
    d.duckReleaseMs = numberAttribute (*xml, "duckReleaseMs", defaults.duckReleaseMs);
    d.duckDelayMs = numberAttribute (*xml, "duckDelayMs", defaults.duckDelayMs);
    d.duckDepthDb = numberAttribute (*xml, "duckDepthDb", defaults.duckDepthDb);
    d.duckKeyChannel = intAttribute (*xml, "duckKeyChannel", defaults.duckKeyChannel);
    d.duckInputDevice = xml->getStringAttribute ("duckInputDevice");

    s.language = resolveLanguageCode (xml->getStringAttribute ("lang", defaultLanguage));

    const int h = intAttribute (*xml, "winH", 0);
    const int w = intAttribute (*xml, "winW", 0);
    const int y = intAttribute (*xml, "winY", 0);
    const int x = intAttribute (*xml, "winX", 0);
    s.savedBounds = { x, y, w, h };
    s.savedMaximised = xml->getBoolAttribute ("winMax", false);
    // A window needs both sides: a stored height of 0 would open a window that
    // cannot be seen, so it counts as no saved window at all.
    s.savedBoundsValid = xml->hasAttribute ("winW") && w > 0 && h > 0;

    s.outputDevice = xml->getStringAttribute ("outputDevice");
    s.outputType = xml->getStringAttribute ("outputType");
    s.matrixJson = xml->getStringAttribute ("matrix");
    return SettingsLoad::loaded;
}

juce::String readKnownPluginsXml (const juce::File& file)
{
    if (! file.existsAsFile())
        return {};
    const auto xml = juce::XmlDocument::parse (file);
    if (xml == nullptr)
        return {};
    auto* known = xml->getChildByName ("KNOWNPLUGINS");
    if (known == nullptr)
        return {};

    // The framework reads a plug-in's channel counts with its lenient integer reader, which
    // wraps long digit strings (and the list is written back at quit as the wreck made of
    // them). An entry whose count is not a whole number of channels in range is dropped.
    for (auto* entry = known->getFirstChildElement(); entry != nullptr;)
    {
        auto* next = entry->getNextElement();
        if (entry->hasTagName ("PLUGIN") && ! (makeChannelCountPlain (*entry, "numInputs") && makeChannelCountPlain (*entry, "numOutputs")))
            known->removeChildElement (entry, true);
        entry = next;
    }
    return known->toString();
}

std::unique_ptr<juce::XmlElement> createAppSettingsXml (const AppSettings& s)
{
    auto xml = std::make_unique<juce::XmlElement> ("FerrolinApp");
    xml->setAttribute ("mode", playModeText (s.mode));
    xml->setAttribute ("remoteEnabled", s.remoteEnabled ? 1 : 0);
    xml->setAttribute ("remotePort", s.remotePort);
    xml->setAttribute ("remoteToken", s.remoteToken);
    xml->setAttribute ("remoteRequireToken", s.remoteRequireToken ? 1 : 0);
    xml->setAttribute ("jinglesFile", juce::String());
    xml->setAttribute ("repeatAll", s.repeatAll ? 1 : 0);
    xml->setAttribute ("moveNextAuto", s.moveNextAuto ? 1 : 0);
    xml->setAttribute ("lang", s.language);

    if (s.savedBoundsValid && s.savedBounds.getWidth() > 0 && s.savedBounds.getHeight() > 0)
    {
        xml->setAttribute ("winX", s.savedBounds.getX());
        xml->setAttribute ("winY", s.savedBounds.getY());
        xml->setAttribute ("winW", s.savedBounds.getWidth());
        xml->setAttribute ("winH", s.savedBounds.getHeight());
        xml->setAttribute ("winMax", s.savedMaximised ? 1 : 0);
    }

    const auto& d = s.ducking;
    xml->setAttribute ("duckEnabled", d.duckEnabled ? 1 : 0);
    xml->setAttribute ("duckThresholdDb", d.duckThresholdDb);
    xml->setAttribute ("duckAttackMs", d.duckAttackMs);
    xml->setAttribute ("duckReleaseMs", d.duckReleaseMs);
    xml->setAttribute ("duckDelayMs", d.duckDelayMs);
    xml->setAttribute ("duckDepthDb", d.duckDepthDb);
    xml->setAttribute ("duckKeyChannel", d.duckKeyChannel);
    xml->setAttribute ("duckInputDevice", d.duckInputDevice);
    xml->setAttribute ("outputDevice", s.outputDevice);
    xml->setAttribute ("outputType", s.outputType);
    xml->setAttribute ("matrix", s.matrixJson);

    if (s.knownPluginsXml.isNotEmpty())
    {
        juce::XmlDocument document (s.knownPluginsXml);
        auto known = document.getDocumentElement();
        if (known != nullptr && document.getLastParseError().isEmpty())
            xml->addChildElement (known.release());
    }

    return xml;
}

juce::Result writeFileAtomically (const juce::File& file, const juce::String& text)
{
    const auto folder = file.getParentDirectory();
    if (! folder.isDirectory() && ! folder.createDirectory().wasOk())
        return juce::Result::fail ("cannot create the folder " + folder.getFullPathName());

    // What killed saves left in the folder goes first; a save still running in another
    // instance keeps its file.
    platform::removeStaleSaveTemporaries (folder);

    platform::SaveTemporary temp (file, 0600);
    if (! temp.isOpen())
        return juce::Result::fail ("cannot write in " + folder.getFullPathName() + ": " + temp.getErrorText());

    const char* data = text.toRawUTF8();
    size_t left = text.getNumBytesAsUTF8();
    while (left > 0)
    {
        const auto written = ::write (temp.getHandle(), data, left);
        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            return juce::Result::fail ("cannot write " + file.getFullPathName() + ": " + errnoText());
        }
        data += written;
        left -= (size_t) written;
    }

    switch (temp.commit())
    {
        case platform::SaveTemporary::Outcome::committed:
            return juce::Result::ok();
        case platform::SaveTemporary::Outcome::writeFailed:
            return juce::Result::fail ("cannot flush " + file.getFullPathName() + ": " + temp.getErrorText());
        case platform::SaveTemporary::Outcome::replaceFailed:
            return juce::Result::fail ("cannot replace " + file.getFullPathName() + ": " + temp.getErrorText());
        case platform::SaveTemporary::Outcome::folderSyncFailed:
            return juce::Result::fail ("cannot sync the folder of " + file.getFullPathName() + ": " + temp.getErrorText());
    }
    return juce::Result::fail ("cannot write " + file.getFullPathName());
}

juce::Result saveAppSettings (const AppSettings& settings, const juce::File& file)
{
    return writeFileAtomically (file, createAppSettingsXml (settings)->toString());
}
} // namespace cue
