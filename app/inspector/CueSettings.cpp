/*
 * Owns the single cue settings window and the inspector controller bound to it, making both on the
 * first open and reusing them for later cues. The controller reaches the file dialog and the
 * waveform dialog only through this object's public members, which are looked up at call time.
 * Every cue the controller reports as written is pushed to the transport at the cue's current
 * place, then announced through onCueEdited.
 */
#include "app/inspector/CueSettings.h"

#include "app/inspector/PreviewPlayer.h"
#include "engine/CueTransport.h"

namespace cue
{
CueSettings::CueSettings (AppServices& s, juce::AudioFormatManager& f, PreviewPlayer& p)
    : services (s), formats (f), preview (p)
{
    // The default waveform dialog passes the request's fields straight through to the editor and
    // wires in the preview player's three callbacks, which do nothing once the player is gone.
    openWaveformDialog = [this] (const WaveformDialogRequest& r, WaveformApply apply) {
        return showWaveformEditor (formats, r.file.getFullPathName(), r.title, r.lengthMs, r.inMs, r.outMs, r.gainDb,
                                   std::move (apply), preview.playCallback(), preview.stopCallback(),
                                   preview.positionCallback());
    };
}

CueSettings::~CueSettings()
{
    close();
}

void CueSettings::open (const juce::Uuid& cueId)
{
    if (window == nullptr)
    {
        window = std::make_unique<CueSettingsWindow> (std::make_unique<CueInspector>());
        window->onClose = [this, safe = juce::Component::SafePointer<CueSettingsWindow> (window.get())] {
            // A close posted by a window that has already gone leaves its successor alone.
            if (safe != nullptr && safe == window.get())
                close();
        };

        InspectorHooks hooks;
        // These hooks call the public members when they run, not copies taken now, so a member set
        // after the window exists still takes effect; an empty member does nothing, or yields a
        // null reference for the waveform dialog.
        hooks.openFileDialog = [this] (const FileDialogRequest& request, FileDialogHandler handler) {
            if (openFileDialog)
                openFileDialog (request, std::move (handler));
        };
        hooks.openWaveformDialog = [this] (const WaveformDialogRequest& request, WaveformApply apply) {
            return openWaveformDialog ? openWaveformDialog (request, std::move (apply))
                                      : juce::WeakReference<juce::Component>();
        };
        hooks.onCueChanged = [this] (const juce::Uuid& id) { cueChanged (id); };
        inspector = std::make_unique<CueInspectorController> (services.show, formats, window->getInspector(),
                                                              std::move (hooks));
    }

    inspector->loadCue (cueId);
    window->setVisible (true);
    window->toFront (true);
}

void CueSettings::close()
{
    // The controller refers to the inspector view that the window owns, so it is reset before the
    // window.
    inspector.reset();
    window.reset();
}

void CueSettings::showChanged()
{
    if (inspector != nullptr)
        inspector->showChanged();
}

void CueSettings::reload()
{
    if (inspector == nullptr)
        return;
    if (const auto id = inspector->getCueId())
        inspector->loadCue (*id);
}

void CueSettings::cueChanged (const juce::Uuid& cueId)
{
    // The transport takes changes by place, so the id is resolved now; a cue no longer in the show
    // is not applied, but onCueEdited still fires.
    if (const int index = services.show.indexOf (cueId); index >= 0)
        services.transport.applyCueChanges (index);
    if (onCueEdited)
        onCueEdited();
}
} // namespace cue
