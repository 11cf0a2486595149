#pragma once

#include "app/WindowLayout.h"
#include "engine/AudioEngine.h"
#include "engine/CueTransport.h"
#include "model/AppSettings.h"
#include "model/ShowDocument.h"
#include "ui/CueLookAndFeel.h"
#include "ui/MasterMeter.h"
#include "ui/Widgets.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace cue
{
/** The content of the main window and the owner of everything in the running
    program. The constructor is the start-up sequence, the destructor the shutdown.
    Members are declared in the order the program is built in; each later part of the
    program takes its place in this order. */
class MainComponent : public juce::Component
{
public:
    MainComponent();
    ~MainComponent() override;

    // juce::Component
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    /** Reads "app.xml" into the show and the settings members. */
    void loadAppSettings();
    /** Writes the whole "app.xml"; a failure is shown in the status banner and returned. */
    juce::Result saveAppSettings();
    /** Called by the application's shutdown. */
    juce::Result saveBeforeQuit() { return saveAppSettings(); }

    /** After the show has been replaced: the engine and the window follow the show's
        master gain, mono fold, ducking, mode, repeat flag and cue count. */
    void applySettingsToEngine();
    /** The show's ducking values into the engine's ducking record. */
    void applyDuckingToEngine();
    /** The operator's saved ducking into the show (a new show starts with it). */
    void applySavedDucking();
    /** The banner from the engine's current status. */
    void updateStatusBanner();

    /** The GO and STOP buttons: the player page drives the cue transport. */
    void go();
    void stop();

    void showJinglePage (bool jingles);
    bool isJinglePageShown() const noexcept { return jinglePageShown; }

    void updateModeButton();
    void updateTrackCountLabel();
    void syncDuckToggle();
    void syncRepeatToggle();
    void syncMoveNextToggle();

    void setBanner (const juce::String& text, juce::Colour colour, std::function<void()> action);

    void toggleMaximised();
    bool isMaximised() const noexcept { return maximised; }
    void restoreWindowBounds (juce::ResizableWindow& window);
    static bool isUsableWindowBounds (juce::Rectangle<int> bounds);
    /** The displays as the layout functions see them. */
    static std::vector<DisplayArea> currentDisplays();

    /** Blocks the engine's graph has run since start-up (the matrix counts them). */
    std::int64_t getClockBlockCount() const noexcept
    {
        return (std::int64_t) engine.getBlockCount();
    }

    AudioEngine& getEngine() noexcept { return engine; }
    CueTransport& getTransport() noexcept { return transport; }

    const AppSettings& getAppSettings() const noexcept { return appSettings; }
    ShowDocument& getShow() noexcept { return show; }
    juce::Label& getBannerLabel() noexcept { return bannerLabel; }

private:
    juce::ResizableWindow* findWindow() const;
    void setUpControls();
    /** The 13 toolbar controls that only the player page shows. */
    std::vector<juce::Component*> playerPageControls();
    static juce::Image createLogoImage();

    juce::String lanAddress;
    CueLookAndFeel lookAndFeel;
    ShowDocument show;
    AudioEngine engine;
    CueTransport transport { show, engine };

    juce::TextButton pageButton;
    bool jinglePageShown = false;
    juce::AudioFormatManager formatManager;
    juce::TooltipWindow tooltipWindow { this, 700 };

    // What "app.xml" holds beside the show's own values: the saved ducking, the saved
    // output, the language, the window, the routing and the known plug-ins.
    AppSettings appSettings;

    juce::Image logoImage;
    juce::Rectangle<int> logoBounds;
    juce::Label titleLabel;
    juce::TextButton fileButton, settingsButton, aboutButton;
    juce::TextButton remoteButton, languageButton, minimiseButton, maximiseButton, closeButton;
    GlyphButton addButton, removeButton, moveUpButton, moveDownButton;
    juce::TextButton modeButton;
    IconToggleButton moveNextToggle { 3 }, duckToggle { 0 }, repeatToggle { 1 }, toneToggle { 2 };
    juce::Label masterLabel;
    WheelSlider masterSlider { juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight };
    MasterMeter masterMeter;
    juce::Label countLabel;
    juce::ListBox cueList { "cues" };
    juce::TextButton goButton, stopButton;
    juce::Label monitorLabel, bannerLabel;
    std::function<void()> bannerAction;

    juce::ComponentDragger windowDragger;
    bool draggingWindow = false;
    bool maximised = false;
    juce::Rectangle<int> restoreBounds;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
} // namespace cue
