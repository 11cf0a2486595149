#pragma once

// The cue list without a window: the services, the list panel, the marker and the
// controller, with the file dialog replaced by a recorder that the test answers.

#include "app/cuelist/CueListController.h"
#include "ui/cuelist/CueListView.h"
#include "ui/cuelist/DropLine.h"

#include "support/AppServicesKit.h"
#include "support/MessagePump.h"
#include "support/TestEnvironment.h"
#include "support/WavFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace cue::test
{
/** The file dialog as the controller sees it: the last question and its handler. */
struct DialogRecorder
{
    std::vector<FileDialogRequest> requests;
    FileDialogHandler pending;

    std::function<void (const FileDialogRequest&, FileDialogHandler)> hook()
    {
        return [this] (const FileDialogRequest& request, FileDialogHandler handler) {
            requests.push_back (request);
            pending = std::move (handler);
        };
    }

    /** The operator's answer; false when no dialog is open. */
    bool answer (const juce::Array<juce::File>& chosen)
    {
        if (! pending)
            return false;
        auto handler = std::move (pending);
        pending = nullptr;
        handler (chosen);
        return true;
    }
};

class CueListFixture : public IsolatedTest
{
protected:
    CueListFixture()
    {
        formats.registerBasicFormats();
        parent.setBounds (0, 0, 820, 600);
        parent.addAndMakeVisible (list);
        parent.addChildComponent (dropLine);
        list.setBounds (10, 40, 800, 496); // eight rows of 62
    }

    ~CueListFixture() override { show.onChange = nullptr; }

    /** Builds the controller (with a check of its own for the sweep, and formats of its
        own for the import, when given). */
    void makeController (FileStatusSweep::Check check = {}, CueImport::Formats importFormats = {})
    {
        controller = std::make_unique<CueListController> (services, formats, list, dropLine, std::move (check),
                                                          std::move (importFormats));
        controller->openFileDialog = dialog.hook();
        show.onChange = [this] { controller->refreshContent(); };
    }

    /** A WAV file of the given length in the test folder. */
    juce::File wav (const juce::String& relative, double seconds = 1.0)
    {
        WavSpec spec;
        spec.frames = (std::int64_t) (seconds * spec.sampleRate);
        const auto file = temp.file (relative);
        EXPECT_TRUE (writeWav (file, spec)) << relative;
        return file;
    }

    /** Appends a cue named after its file (which need not exist). */
    CueItem& addCue (const juce::File& file)
    {
        CueItem cue;
        cue.name = file.getFileNameWithoutExtension();
        cue.file = file;
        show.addCue (cue);
        return show.cues.back();
    }

    juce::StringArray names() const
    {
        juce::StringArray n;
        for (const auto& c : show.cues)
            n.add (c.name);
        return n;
    }

    /** A point on a row of the list in the list's coordinates. */
    juce::Point<int> inRow (int row, int x = 200) const { return list.getRowPosition (row, true).getTopLeft() + juce::Point<int> (x, 31); }

    AppServicesKit kit { temp.file ("app.xml") };
    ShowDocument& show = kit.show;
    AudioEngine& engine = kit.engine;
    CueTransport& transport = kit.transport;
    MatrixConfig& routing = kit.routing;
    SettingsStore& settings = kit.settings;
    AppCommands& commands = kit.commands;
    AppServices& services = kit.services;
    juce::AudioFormatManager formats;

    juce::Component parent;
    CueListView list;
    DropLine dropLine;
    DialogRecorder dialog;
    std::unique_ptr<CueListController> controller;
};
} // namespace cue::test
