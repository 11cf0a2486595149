#include "app/MainWindow.h"
#include "X11Windows.h"
#include "support/MessagePump.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace cue
{
namespace
{
    juce::File artifactFolder()
    {
        const char* dir = std::getenv ("FERROLIN_TEST_BINARY_DIR");
        const juce::File build = dir != nullptr ? juce::File (juce::String (juce::CharPointer_UTF8 (dir)))
                                                : juce::File::getCurrentWorkingDirectory();
        return build.getChildFile ("artifacts");
    }

    class MainComponentTest : public test::IsolatedTest
    {
    protected:
        // A bare X server may not know the window-manager atoms that the framework
        // looks up when it makes its first window.
        void SetUp() override { test::holdWindowManagerAtoms(); }

        juce::File settingsFile() const { return configHome().getChildFile ("Ferrolin/app.xml"); }
    };
} // namespace

TEST_F (MainComponentTest, FirstStartRunsTheClockAndOpensCentredAtTheDefaultSize)
{
    MainWindow window;
    auto* content = window.getMainComponent();
    ASSERT_NE (content, nullptr);

    EXPECT_TRUE (test::pumpUntil ([&] { return content->getClockBlockCount() > 3; }, 10000))
        << "the clock runs without any sound card";

    EXPECT_EQ (window.getWidth(), 1160);
    EXPECT_EQ (window.getHeight(), 680);
    EXPECT_EQ (content->getBounds(), juce::Rectangle<int> (0, 0, 1160, 680)) << "the content fills the borderless window";
    const auto* main = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (main, nullptr);
    EXPECT_LE (window.getBounds().getCentre().getDistanceFrom (main->userArea.getCentre()), 1);
    EXPECT_FALSE (window.isUsingNativeTitleBar());
    EXPECT_EQ (window.getTitleBarHeight(), 0);
    EXPECT_TRUE (window.isResizable());
    EXPECT_EQ (window.getConstrainer()->getMinimumWidth(), 900);
    EXPECT_EQ (window.getConstrainer()->getMaximumHeight(), 3000);
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &content->getLookAndFeel());
    EXPECT_FALSE (settingsFile().exists());

    // The picture of the window, kept in the build folder for a reviewer.
    test::pumpMessages (200);
    const auto image = window.createComponentSnapshot (window.getLocalBounds(), true, 1.0f);
    artifactFolder().createDirectory();
    const auto png = artifactFolder().getChildFile ("main-window.png");
    png.deleteFile();
    juce::FileOutputStream out (png);
    ASSERT_TRUE (out.openedOk());
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
}

TEST_F (MainComponentTest, PageSwitchHidesTheToolbarAndKeepsGoStop)
{
    MainWindow window;
    auto* content = window.getMainComponent();
    const auto findNamed = [&] (const juce::String& text) -> juce::Component* {
        for (auto* child : content->getChildren())
            if (auto* b = dynamic_cast<juce::Button*> (child); b != nullptr && b->getButtonText() == text)
                return b;
        return nullptr;
    };
    auto* go = findNamed ("GO");
    ASSERT_NE (go, nullptr);
    auto* mode = findNamed ("CUE AUTO");
    ASSERT_NE (mode, nullptr);

    content->showJinglePage (true);
    EXPECT_TRUE (content->isJinglePageShown());
    EXPECT_FALSE (mode->isVisible());
    EXPECT_TRUE (go->isVisible());
    EXPECT_NE (findNamed ("JINGLY"), nullptr);

    content->showJinglePage (false);
    EXPECT_TRUE (mode->isVisible());
    EXPECT_NE (findNamed ("PLAYER"), nullptr);
}

TEST_F (MainComponentTest, SavedWindowAndTogglesComeBackAndMaximiseReturnsToThem)
{
    settingsFile().getParentDirectory().createDirectory();
    ASSERT_TRUE (settingsFile().replaceWithText (
        "<FerrolinApp mode=\"manual\" repeatAll=\"1\" moveNextAuto=\"1\" duckEnabled=\"0\" lang=\"de\""
        " winX=\"30\" winY=\"40\" winW=\"1000\" winH=\"600\" winMax=\"1\"/>"));

    MainWindow window;
    auto* content = window.getMainComponent();
    const auto& global = content->getShow().global;
    EXPECT_EQ (global.mode, 0);
    EXPECT_TRUE (global.repeatAll);
    EXPECT_TRUE (global.moveNextAuto);
    EXPECT_FALSE (global.duckEnabled);

    const auto* main = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (main, nullptr);
    EXPECT_TRUE (content->isMaximised());
    EXPECT_EQ (window.getBounds(), main->userArea);

    content->toggleMaximised();
    EXPECT_FALSE (content->isMaximised());
    EXPECT_EQ (window.getBounds(), juce::Rectangle<int> (30, 40, 1000, 600));

    ASSERT_TRUE (content->saveAppSettings().wasOk());
    const auto xml = juce::XmlDocument::parse (settingsFile());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("mode"), "manual");
    EXPECT_EQ (xml->getStringAttribute ("lang"), "de");
    EXPECT_EQ (xml->getIntAttribute ("winW"), 1000);
    EXPECT_FALSE (xml->getBoolAttribute ("winMax"));
    EXPECT_FALSE (xml->getBoolAttribute ("duckEnabled"));
    EXPECT_EQ (xml->getStringAttribute ("outputDevice"), "Ferrolin Clock");
    EXPECT_EQ (xml->getStringAttribute ("outputType"), "Virtual");
}

TEST_F (MainComponentTest, FailedSaveIsShownInTheBannerNotHidden)
{
    MainWindow window;
    auto* content = window.getMainComponent();

    // A file where the settings folder should be: nothing can be written there.
    const auto folder = configHome().getChildFile ("Ferrolin");
    folder.deleteRecursively();
    ASSERT_TRUE (folder.replaceWithText ("in the way"));

    EXPECT_TRUE (content->saveAppSettings().failed());
    EXPECT_TRUE (content->getBannerLabel().getText().isNotEmpty());
    EXPECT_EQ (folder.loadFileAsString(), "in the way");
}
} // namespace cue
