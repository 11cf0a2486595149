#pragma once

// The real main window with a short show, its remote server listening on 127.0.0.1 (a
// free port of its own, see WindowRemote.h), for tests that drive the window as a phone
// or a controller does.

#include "WindowRemote.h"
#include "app/MainWindow.h"
#include "platform/Text.h"
#include "support/DialogTestKit.h"
#include "support/HttpTestClient.h"
#include "support/MessagePump.h"
#include "support/TestEnvironment.h"
#include "support/WavFixture.h"
#include "support/WindowTest.h"
#include "support/X11Windows.h"

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

namespace cue::test
{
/** Counts the writes of one file through inotify on its folder: a save that renames a new
    file into place counts once, as does a file written in place. */
class FileWrites
{
public:
    explicit FileWrites (const juce::File& file) : name (file.getFileName())
    {
        fd = inotify_init1 (IN_NONBLOCK | IN_CLOEXEC);
        if (fd >= 0)
            inotify_add_watch (fd, file.getParentDirectory().getFullPathName().toRawUTF8(), IN_MOVED_TO | IN_CLOSE_WRITE);
    }
    ~FileWrites()
    {
        if (fd >= 0)
            ::close (fd);
    }
    FileWrites (const FileWrites&) = delete;
    FileWrites& operator= (const FileWrites&) = delete;

    bool isWatching() const { return fd >= 0; }

    /** The writes since the last call. */
    int take()
    {
        int writes = 0;
        alignas (inotify_event) char buffer[8192];
        for (;;)
        {
            const auto got = ::read (fd, buffer, sizeof (buffer));
            if (got <= 0)
                return writes;
            for (ssize_t at = 0; at < got;)
            {
                const auto* event = reinterpret_cast<const inotify_event*> (buffer + at);
                if (event->len > 0 && name == juce::String (juce::CharPointer_UTF8 (event->name)))
                    ++writes;
                at += (ssize_t) (sizeof (inotify_event) + event->len);
            }
        }
    }

private:
    juce::String name;
    int fd = -1;
};

juce::File buildArtifactFolder();

/** The main window of a private home, a show of short WAV cues ("cue 0", "cue 1", ...,
    fade-out 10 ms) and its clock running. */
class RemoteWindowTest : public WindowTest
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        settingsFolder().createDirectory();
    }

    void TearDown() override
    {
        WindowTest::TearDown();
        window.reset();
    }

    juce::File settingsFolder() const { return configHome().getChildFile ("Ferrolin"); }
    juce::File settingsFile() const { return settingsFolder().getChildFile ("app.xml"); }

    /** Builds the window with `count` cues of `seconds` each (quiet 1 kHz); its remote
        follows the settings file (switched on, by default). */
    void openWindow (int count = 3, double seconds = 4.0)
    {
        window = std::make_unique<MainWindow>();
        content = window->getMainComponent();
        ASSERT_NE (content, nullptr);
        ASSERT_TRUE (pumpUntil ([&] { return content->getClockBlockCount() > 1; }, 20000));
        WavSpec spec;
        spec.frames = (std::int64_t) (seconds * 48000.0);
        spec.signal = Signal::sine;
        spec.level = 0.1f;
        for (int i = 0; i < count; ++i)
        {
            const auto wav = temp.file ("cue " + juce::String (i) + ".wav");
            ASSERT_TRUE (writeWav (wav, spec));
            CueItem cue;
            cue.name = "cue " + juce::String (i);
            cue.file = wav;
            cue.fadeOutMs = 10.0;
            cue.sourceLengthMs = seconds * 1000.0;
            content->getShow().addCue (cue);
        }
    }

    int port() const { return content->getRemoteServer().port; }

    HttpReply get (const juce::String& target, const std::vector<std::string>& headers = {})
    {
        return parseReply (exchangeRequest (port(), getRequest (port(), target.toStdString(), headers), 10000));
    }

    /** The header's remote button. */
    juce::TextButton& remoteButton()
    {
        auto* b = findFirst<juce::TextButton> (*content, [] (juce::TextButton& button) {
            return button.getTooltip().startsWith (CUE_TEXT ("Adresa vzdáleného ovládání"));
        });
        EXPECT_NE (b, nullptr);
        return *b;
    }

    /** The toolbar's control whose tooltip starts with the text. */
    template <typename Type = juce::Button>
    Type* toolbarControl (const juce::String& tooltipStart)
    {
        return findFirst<Type> (*content, [&] (Type& c) { return c.getTooltip().startsWith (tooltipStart); });
    }

    std::unique_ptr<MainWindow> window;
    MainComponent* content = nullptr;
};
} // namespace cue::test
