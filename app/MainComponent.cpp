#include "app/MainComponent.h"

#include "app/StatusBanner.h"
#include "platform/Language.h"
#include "platform/Text.h"

namespace cue
{
namespace
{
    juce::Colour alpha (juce::uint32 argb, float a) { return juce::Colour (argb).withAlpha (a); }

    /** The values that "app.xml" and the show share, by their common names: settings
        to show on loading, show to settings on saving. */
    template <typename From, typename To>
    void copySharedValues (const From& from, To& to)
    {
        to.mode = from.mode;
        to.remoteEnabled = from.remoteEnabled;
        to.remotePort = from.remotePort;
        to.remoteToken = from.remoteToken;
        to.remoteRequireToken = from.remoteRequireToken;
        to.repeatAll = from.repeatAll;
        to.moveNextAuto = from.moveNextAuto;
    }
} // namespace

MainComponent::MainComponent()
{
    // Look and feel first, so every window made from here on uses it.
    setLookAndFeel (&lookAndFeel);
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    setOpaque (false);
    setWantsKeyboardFocus (true);

    // From here on the clock thread runs the graph on the virtual device, with or
    // without a sound card. A clock that does not start stays in the engine's status.
    if (const auto started = engine.initialise(); started.failed())
        juce::Logger::writeToLog ("Ferrolin: the clock device did not open: " + started.getErrorMessage());

    formatManager.registerBasicFormats();
    logoImage = createLogoImage();

    setUpControls();

    show.onChange = [this] {
        cueList.updateContent();
        updateTrackCountLabel();
        repaint();
    };
    transport.onChange = [this] { cueList.repaint(); };

    loadAppSettings();

    // The plug-ins found by earlier scans; saved back with the settings.
    appSettings.knownPluginsXml = readKnownPluginsXml (getAppSettingsFile());
    engine.getPluginHost().restoreKnownPluginsXml (appSettings.knownPluginsXml);

    applySavedDucking();
    applyDuckingToEngine();

    engine.onStatusChanged = [this] { updateStatusBanner(); };
    engine.onOutputsChanged = [this] {
        // The cards are derived from the output routing and opened again here once the
        // routing exists; until then the engine runs on its clock device alone.
        updateStatusBanner();
    };
    updateStatusBanner();

    syncDuckToggle();
    syncRepeatToggle();
    syncMoveNextToggle();
    updateModeButton();
    updateTrackCountLabel();

    engine.setMasterGainDb (show.global.masterGainDb);
    engine.setMono (show.global.monoOutput);

    setSize (1160, 680);
}

MainComponent::~MainComponent()
{
    // No jingle slot may read a buffer once the graph stops; then the clock thread ends.
    if (! engine.stopJinglesAndWait())
        juce::Logger::writeToLog ("Ferrolin: the jingle slots did not confirm their stop before shutdown");
    engine.shutdown();
    engine.onStatusChanged = nullptr;
    engine.onOutputsChanged = nullptr;
    transport.onChange = nullptr;
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    setLookAndFeel (nullptr);
}

juce::Image MainComponent::createLogoImage()
{
    // The header logo: a stylised level meter on a light tile.
    juce::Image image (juce::Image::ARGB, 256, 256, true);
    juce::Graphics g (image);
    const float heights[] = { 0.35f, 0.7f, 0.5f, 0.9f, 0.6f };
    for (int i = 0; i < 5; ++i)
    {
        const float h = 200.0f * heights[i];
        g.setColour (i == 3 ? juce::Colour (palette::goGreen) : juce::Colour (palette::accentBlue));
        g.fillRoundedRectangle (28.0f + (float) i * 42.0f, 228.0f - h, 32.0f, h, 10.0f);
    }
    return image;
}

void MainComponent::setUpControls()
{
    const auto add = [this] (juce::Component& c) { addAndMakeVisible (c); };

    titleLabel.setText ("Ferrolin", juce::dontSendNotification);
    titleLabel.setFont (uiFont (17.0f, true));
    titleLabel.setColour (juce::Label::textColourId, juce::Colour (palette::text));
    titleLabel.setInterceptsMouseClicks (false, false);
    add (titleLabel);

    fileButton.setButtonText (CUE_TR ("Soubor"));
    fileButton.setTooltip (CUE_TR ("Uložit / Uložit jako / Otevřít show (.tambrel)."));
    settingsButton.setButtonText (juce::translate ("Settings"));
    settingsButton.setTooltip (CUE_TR ("VST3 na masteru, Audio výstup, fade in/out, klávesové zkratky, vzdálené ovládání."));
    aboutButton.setButtonText (juce::translate ("About"));
    aboutButton.setTooltip (CUE_TR ("O programu, licence a poznámky k vydání."));
    for (auto* b : { &fileButton, &settingsButton, &aboutButton })
        add (*b);

    remoteButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0x00000000));
    remoteButton.setColour (juce::TextButton::textColourOffId, juce::Colour (palette::accentBlue));
    remoteButton.setTooltip (CUE_TR ("Adresa vzdáleného ovládání. Klikněte pro QR kód a nastavení."));
    add (remoteButton);

    languageButton.setColour (juce::TextButton::buttonColourId, alpha (palette::darkSurface, 0.6f));
    languageButton.setColour (juce::TextButton::textColourOffId, juce::Colour (palette::mutedText));
    languageButton.setTooltip (CUE_TEXT ("Jazyk / Language"));
    add (languageButton);

    closeButton.setButtonText (CUE_TEXT ("✕"));
    closeButton.setColour (juce::TextButton::buttonColourId, alpha (palette::dangerRed, 0.25f));
    closeButton.onClick = [] {
        if (auto* app = juce::JUCEApplicationBase::getInstance())
            app->systemRequestedQuit();
    };
    minimiseButton.setButtonText (CUE_TEXT ("–"));
    maximiseButton.setButtonText (CUE_TEXT ("□"));
    for (auto* b : { &minimiseButton, &maximiseButton })
    {
        b->setColour (juce::TextButton::buttonColourId, juce::Colours::white.withAlpha (0.06f));
        b->setColour (juce::TextButton::textColourOffId, juce::Colour (palette::text));
    }
    minimiseButton.onClick = [this] {
        if (auto* peer = getPeer())
            peer->setMinimised (true);
    };
    maximiseButton.onClick = [this] { toggleMaximised(); };
    for (auto* b : { &closeButton, &minimiseButton, &maximiseButton })
        add (*b);

    const auto glyph = [&] (GlyphButton& b, const juce::String& text, float size, const juce::String& tip) {
        b.glyph = text;
        b.fontSize = size;
        b.setTooltip (tip);
        add (b);
    };
    glyph (addButton, "+", 24.0f, CUE_TR ("Přidat skladby do seznamu."));
    glyph (removeButton, CUE_TEXT ("−"), 24.0f, CUE_TR ("Odebrat vybranou skladbu (nebo Delete)."));
    glyph (moveUpButton, CUE_TEXT ("↑"), 21.0f, CUE_TR ("Posunout skladbu nahoru."));
    glyph (moveDownButton, CUE_TEXT ("↓"), 21.0f, CUE_TR ("Posunout skladbu dolů."));

    modeButton.setTooltip (CUE_TR ("CUE MANUAL: GO spustí / GO ukončí. CUE AUTO: GO = crossfade na další. REGULAR PLAYER: "
                                   "přehrává skladby po sobě automaticky (auto-GO na konci / T-fade out)."));
    modeButton.setColour (juce::TextButton::textColourOffId, juce::Colour (palette::text));
    add (modeButton);

    moveNextToggle.setTooltip (CUE_TR ("Move next auto (jen CUE MANUAL): po spuštění cue posune výběr na další. Vypnuto = "
                                       "zůstává na téže cue (GO spustí, GO zastaví, GO zas spustí – ideální na jingle dokola)."));
    duckToggle.setTooltip (CUE_TR ("Ducking (voiceover) – zapnout/vypnout. Klíčuje i z jinglů; podrobné nastavení v "
                                   "Nastavení → Ducking."));
    repeatToggle.setTooltip (CUE_TR ("Opakovat vše – po poslední skladbě pokračovat zase od první (CUE AUTO / Regular player)."));
    toneToggle.setTooltip (CUE_TR ("Referenční tón 1 kHz (−18 dBFS) pro nastavení úrovně do pultu. Obchází fader i ducking."));
    moveNextToggle.onClick = [this] {
        show.global.moveNextAuto = moveNextToggle.getToggleState();
        saveAppSettings();
    };
    repeatToggle.onClick = [this] {
        show.global.repeatAll = repeatToggle.getToggleState();
        saveAppSettings();
    };
    toneToggle.onClick = [this] {
        // Only for the moment: the tone is not part of the show or the settings.
        engine.setTestTone (toneToggle.getToggleState());
    };
    for (auto* t : { &moveNextToggle, &duckToggle, &repeatToggle, &toneToggle })
        add (*t);

    masterLabel.setText ("MASTER", juce::dontSendNotification);
    masterLabel.setFont (uiFont (11.0f, true));
    masterLabel.setColour (juce::Label::textColourId, juce::Colour (palette::mutedText));
    masterLabel.setJustificationType (juce::Justification::centredRight);
    add (masterLabel);

    masterSlider.setRange (-60.0, 0.0, 0.1);
    masterSlider.setSkewFactorFromMidPoint (-18.0);
    masterSlider.setTextValueSuffix (" dB");
    masterSlider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 62, 22);
    masterSlider.wheelStep = 0.1;
    masterSlider.shiftWheelStep = 1.0;
    masterSlider.setTooltip (CUE_TR ("Master hlasitost (−60…0 dB), jen stahuje výstup."));
    masterSlider.setValue (show.global.masterGainDb, juce::dontSendNotification);
    masterSlider.onValueChange = [this] {
        show.global.masterGainDb = masterSlider.getValue();
        engine.setMasterGainDb (show.global.masterGainDb);
    };
    add (masterSlider);
    add (masterMeter);

    countLabel.setFont (uiFont (12.0f));
    countLabel.setColour (juce::Label::textColourId, juce::Colour (palette::mutedText));
    countLabel.setJustificationType (juce::Justification::centredRight);
    add (countLabel);

    cueList.setRowHeight (62);
    cueList.setColour (juce::ListBox::backgroundColourId, juce::Colour (0x00000000));
    cueList.setWantsKeyboardFocus (false);
    add (cueList);

    goButton.setButtonText ("GO");
    goButton.setColour (juce::TextButton::buttonColourId, alpha (palette::goGreen, 0.92f));
    goButton.setTooltip (CUE_TR ("Spustí další skladbu. Klávesa: mezerník."));
    stopButton.setButtonText ("STOP");
    stopButton.setColour (juce::TextButton::buttonColourId, alpha (palette::dangerRed, 0.88f));
    stopButton.setTooltip (CUE_TR ("Ukončí běžící skladbu s jejím fade-outem."));
    for (auto* b : { &goButton, &stopButton })
    {
        b->setColour (juce::TextButton::textColourOffId, juce::Colours::black);
        b->setColour (juce::TextButton::textColourOnId, juce::Colours::black);
        add (*b);
    }
    goButton.onClick = [this] { go(); };
    stopButton.onClick = [this] { stop(); };

    for (auto* l : { &monitorLabel, &bannerLabel })
    {
        l->setColour (juce::Label::backgroundColourId, juce::Colour (palette::darkSurface));
        l->setColour (juce::Label::textColourId, juce::Colour (palette::mutedText));
        l->setFont (uiFont (12.0f));
        l->setJustificationType (juce::Justification::centredLeft);
        add (*l);
    }
    bannerLabel.setMinimumHorizontalScale (0.75f);
    bannerLabel.addMouseListener (this, false);

    pageButton.setButtonText (juce::translate ("PLAYER"));
    pageButton.setClickingTogglesState (true);
    pageButton.setColour (juce::TextButton::buttonColourId, juce::Colour (palette::accentBlue));
    pageButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (palette::amber));
    pageButton.setColour (juce::TextButton::textColourOffId, juce::Colours::black);
    pageButton.setColour (juce::TextButton::textColourOnId, juce::Colours::black);
    pageButton.setTooltip (CUE_TR ("Přepnout mezi hlavním přehrávačem a jingly — GO/STOP i zkratky patří zobrazené stránce"));
    pageButton.onClick = [this] { showJinglePage (pageButton.getToggleState()); };
    add (pageButton);

    // Menus and list editing come with their commands; until then these do nothing
    // and say so by being disabled.
    // The ducking toggle arrives with the ducking settings.
    for (auto* c : std::initializer_list<juce::Component*> { &fileButton, &settingsButton, &aboutButton, &remoteButton,
                                                             &languageButton, &addButton, &removeButton, &moveUpButton,
                                                             &moveDownButton, &modeButton, &duckToggle })
        c->setEnabled (false);

    for (auto* c : std::initializer_list<juce::Component*> { &fileButton, &settingsButton, &aboutButton, &remoteButton,
                                                             &languageButton, &closeButton, &addButton, &removeButton,
                                                             &moveUpButton, &moveDownButton, &modeButton, &moveNextToggle,
                                                             &duckToggle, &repeatToggle, &toneToggle, &goButton,
                                                             &stopButton })
        c->setWantsKeyboardFocus (false);
}

//==============================================================================
void MainComponent::loadAppSettings()
{
    cue::loadAppSettings (appSettings, getAppSettingsFile(), platform::getSystemLanguageCode());
    copySharedValues (appSettings, show.global);
    languageButton.setButtonText (appSettings.language.toUpperCase());
}

void MainComponent::applySavedDucking()
{
    auto& g = show.global;
    const auto& d = appSettings.ducking;
    g.duckEnabled = d.duckEnabled;
    g.duckThresholdDb = d.duckThresholdDb;
    g.duckAttackMs = d.duckAttackMs;
    g.duckReleaseMs = d.duckReleaseMs;
    g.duckDelayMs = d.duckDelayMs;
    g.duckDepthDb = d.duckDepthDb;
    g.duckKeyChannel = d.duckKeyChannel;
    g.duckInputDevice = d.duckInputDevice;
}

void MainComponent::applyDuckingToEngine()
{
    // The ducking record's setters bound every value and keep non-numbers out of the
    // audio path. The key input device is the engine's to open.
    const auto& g = show.global;
    engine.setDuckingParameters ({ g.duckEnabled, g.duckThresholdDb, g.duckAttackMs, g.duckReleaseMs, g.duckDelayMs,
                                   g.duckDepthDb, g.duckKeyChannel });
    engine.setDuckInputDevice (g.duckInputDevice);
}

void MainComponent::applySettingsToEngine()
{
    const auto& g = show.global;
    masterSlider.setValue (g.masterGainDb, juce::dontSendNotification);
    engine.setMasterGainDb (g.masterGainDb);
    engine.setMono (g.monoOutput);
    applyDuckingToEngine();
    updateModeButton();
    syncRepeatToggle();
    updateTrackCountLabel();
    cueList.updateContent();
}

void MainComponent::updateStatusBanner()
{
    const auto content = describeEngineStatus (engine.getStatus());
    // Where a click should lead (the output settings) comes with the output routing
    // dialog; until then the banner only tells.
    setBanner (content.text, content.colour, nullptr);
}

void MainComponent::go()
{
    // GO on the jingle page starts a jingle; that page's player comes later, and the
    // button is disabled there meanwhile.
    if (! jinglePageShown)
        transport.go();
}

void MainComponent::stop()
{
    if (! jinglePageShown)
    {
        transport.stop();
        return;
    }
    // On the jingle page STOP asks every playing jingle slot to stop.
    engine.requestStopAllJingles();
}

juce::Result MainComponent::saveAppSettings()
{
    if (auto* window = findWindow(); window != nullptr && window->isOnDesktop())
    {
        appSettings.savedMaximised = maximised;
        const auto bounds = maximised ? restoreBounds : window->getBounds();
        if (bounds.getWidth() > 0 && bounds.getHeight() > 0)
        {
            appSettings.savedBounds = bounds;
            appSettings.savedBoundsValid = true;
        }
    }

    copySharedValues (show.global, appSettings);

    appSettings.outputDevice = engine.getPreferredOutput();
    appSettings.outputType = engine.getPreferredOutputType();
    appSettings.knownPluginsXml = engine.getPluginHost().getKnownPluginsXml();

    auto result = cue::saveAppSettings (appSettings, getAppSettingsFile());
    if (result.failed())
    {
        juce::Logger::writeToLog ("Ferrolin: settings not saved: " + result.getErrorMessage());
        setBanner (CUE_TR ("⚠  Nastavení se nepodařilo uložit: ") + result.getErrorMessage(),
                   juce::Colour (palette::dangerRed), nullptr);
    }
    return result;
}

std::vector<juce::Component*> MainComponent::playerPageControls()
{
    return { &addButton, &removeButton, &moveUpButton, &moveDownButton, &modeButton, &moveNextToggle, &duckToggle,
             &repeatToggle, &toneToggle, &masterLabel, &masterSlider, &masterMeter, &countLabel };
}

//==============================================================================
void MainComponent::showJinglePage (bool jingles)
{
    jinglePageShown = jingles;
    pageButton.setToggleState (jingles, juce::dontSendNotification);
    pageButton.setButtonText (jingles ? juce::translate ("JINGLY") : juce::translate ("PLAYER"));

    cueList.setVisible (! jingles);
    goButton.setEnabled (! jingles);
    for (auto* c : playerPageControls())
        c->setVisible (! jingles);
    resized();
}

void MainComponent::updateModeButton()
{
    switch (show.global.mode)
    {
        case PlayMode::cueManual:
            modeButton.setButtonText ("CUE MANUAL");
            modeButton.setColour (juce::TextButton::buttonColourId, juce::Colour (palette::darkSurface));
            break;
        case PlayMode::cueAuto:
            modeButton.setButtonText ("CUE AUTO");
            modeButton.setColour (juce::TextButton::buttonColourId, alpha (palette::accentBlue, 0.85f));
            break;
        case PlayMode::regularPlayer:
            modeButton.setButtonText ("REGULAR PLAYER");
            modeButton.setColour (juce::TextButton::buttonColourId, alpha (palette::goGreen, 0.85f));
            break;
        default:
            modeButton.setButtonText ({});
            modeButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0x00000000));
            break;
    }
}

void MainComponent::updateTrackCountLabel()
{
    countLabel.setText (juce::String (show.getNumCues()) + CUE_TR (" skladeb"), juce::dontSendNotification);
}

void MainComponent::syncDuckToggle()
{
    if (duckToggle.getToggleState() != show.global.duckEnabled)
        duckToggle.setToggleState (show.global.duckEnabled, juce::dontSendNotification);
}

void MainComponent::syncRepeatToggle()
{
    if (repeatToggle.getToggleState() != show.global.repeatAll)
        repeatToggle.setToggleState (show.global.repeatAll, juce::dontSendNotification);
}

void MainComponent::syncMoveNextToggle()
{
    if (moveNextToggle.getToggleState() != show.global.moveNextAuto)
        moveNextToggle.setToggleState (show.global.moveNextAuto, juce::dontSendNotification);
}

void MainComponent::setBanner (const juce::String& text, juce::Colour colour, std::function<void()> action)
{
    bannerAction = std::move (action);
    bannerLabel.setColour (juce::Label::textColourId, colour);
    bannerLabel.setText (text, juce::dontSendNotification);
    bannerLabel.setMouseCursor (bannerAction ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
}

//==============================================================================
void MainComponent::resized()
{
    const auto l = computeWindowLayout ({ getWidth(), getHeight(), jinglePageShown, false });

    logoBounds = l.logo;
    titleLabel.setBounds (l.title);
    fileButton.setBounds (l.fileButton);
    settingsButton.setBounds (l.settingsButton);
    aboutButton.setBounds (l.aboutButton);
    pageButton.setBounds (l.pageButton);
    remoteButton.setBounds (l.remoteButton);
    languageButton.setBounds (l.languageButton);
    minimiseButton.setBounds (l.minimiseButton);
    maximiseButton.setBounds (l.maximiseButton);
    closeButton.setBounds (l.closeButton);

    addButton.setBounds (l.addButton);
    removeButton.setBounds (l.removeButton);
    moveUpButton.setBounds (l.moveUpButton);
    moveDownButton.setBounds (l.moveDownButton);
    modeButton.setBounds (l.modeButton);
    moveNextToggle.setBounds (l.moveNextToggle);
    duckToggle.setBounds (l.duckToggle);
    repeatToggle.setBounds (l.repeatToggle);
    toneToggle.setBounds (l.toneToggle);
    masterLabel.setBounds (l.masterLabel);
    masterSlider.setBounds (l.masterSlider);
    masterMeter.setBounds (l.masterMeter);
    countLabel.setBounds (l.countLabel);

    cueList.setBounds (l.listArea);
    goButton.setBounds (l.goButton);
    stopButton.setBounds (l.stopButton);
    monitorLabel.setBounds (l.monitorLabel);
    bannerLabel.setBounds (l.bannerLabel);
}

void MainComponent::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const float header = (float) juce::jmin (getHeight(), headerStripHeight);

    g.setColour (juce::Colour (palette::windowFill));
    g.fillRoundedRectangle (bounds, 16.0f);

    g.setColour (alpha (palette::darkSurface, 0.6f));
    g.fillRoundedRectangle (0.0f, 0.0f, bounds.getWidth(), header + 16.0f, 16.0f);

    g.setColour (juce::Colour (palette::faintOutline));
    g.fillRect (0.0f, header - 1.0f, bounds.getWidth(), 1.0f);

    if (logoImage.isValid() && ! logoBounds.isEmpty())
    {
        g.setColour (juce::Colour (0xffedeff3));
        g.fillRoundedRectangle (logoBounds.toFloat(), 5.0f);
        g.drawImage (logoImage, logoBounds.reduced (1).toFloat(), juce::RectanglePlacement::centred);
    }

    g.setColour (juce::Colour (palette::faintOutline));
    g.drawRoundedRectangle (bounds.reduced (0.5f), 16.0f, 1.0f);
}

//==============================================================================
void MainComponent::mouseDown (const juce::MouseEvent& e)
{
    if (e.eventComponent == &bannerLabel)
    {
        if (bannerAction)
            bannerAction();
        return;
    }
    if (e.eventComponent != this)
        return;

    grabKeyboardFocus();
    draggingWindow = e.getPosition().y < headerStripHeight;
    if (draggingWindow)
        if (auto* window = findWindow())
            windowDragger.startDraggingComponent (window, e.getEventRelativeTo (window));
}

void MainComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (e.eventComponent != this)
        return;
    if (! e.mods.isLeftButtonDown())
    {
        draggingWindow = false;
        return;
    }
    if (draggingWindow)
        if (auto* window = findWindow())
            windowDragger.dragComponent (window, e.getEventRelativeTo (window), nullptr);
}

void MainComponent::mouseUp (const juce::MouseEvent&)
{
    draggingWindow = false;
}

juce::ResizableWindow* MainComponent::findWindow() const
{
    return findParentComponentOfClass<juce::ResizableWindow>();
}

std::vector<DisplayArea> MainComponent::currentDisplays()
{
    std::vector<DisplayArea> displays;
    for (const auto& d : juce::Desktop::getInstance().getDisplays().displays)
        displays.push_back ({ d.totalArea, d.userArea, d.isMain });
    return displays;
}

bool MainComponent::isUsableWindowBounds (juce::Rectangle<int> bounds)
{
    return cue::isUsableWindowBounds (bounds, currentDisplays());
}

void MainComponent::toggleMaximised()
{
    auto* window = findWindow();
    if (window == nullptr)
        return;

    if (maximised)
    {
        if (restoreBounds.getWidth() > 0 && restoreBounds.getHeight() > 0)
            window->setBounds (restoreBounds);
        maximised = false;
        return;
    }

    restoreBounds = window->getBounds();
    const auto displays = currentDisplays();
    const auto* display = displayForRect (window->getScreenBounds(), displays);
    if (display == nullptr || ! display->total.intersects (window->getScreenBounds()))
        display = primaryDisplay (displays);
    if (display != nullptr)
        window->setBounds (display->user);
    maximised = true;
}

void MainComponent::restoreWindowBounds (juce::ResizableWindow& window)
{
    const auto placement = placeWindow (appSettings.savedBounds, appSettings.savedMaximised, appSettings.savedBoundsValid,
                                        window.getBounds(), currentDisplays());
    window.setBounds (placement.bounds);
    maximised = placement.maximised;
    if (placement.maximised)
        restoreBounds = placement.restoreBounds;
}
} // namespace cue
