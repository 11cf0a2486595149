#include "ui/dialogs/AboutDialog.h"

#include "platform/Text.h"
#include "ui/dialogs/DialogParts.h"
#include "ui/dialogs/ModalDialogs.h"
#include "ui/dialogs/NoticesWindow.h"

namespace cue
{
namespace
{
    class AboutComponent : public dialogs::DialogContent
    {
    public:
        explicit AboutComponent (const juce::String& applicationVersion)
        {
            dialogs::styleTitle (title, "Ferrolin " + applicationVersion, 18.0f);
            dialogs::styleBody (body, aboutBodyText(), 13.5f, false);
            notices.setButtonText (CUE_TR ("Licence třetích stran…"));
            dialogs::styleButton (notices, dialogs::ButtonStyle::linkLike);
            notices.onClick = [] { showNoticesWindow(); };
            close.setButtonText (CUE_TR ("Zavřít"));
            dialogs::styleButton (close, dialogs::ButtonStyle::accent);
            close.onClick = [this] { closeEnclosingDialog (*this); };
            for (auto* c : std::initializer_list<juce::Component*> { &title, &body, &notices, &close })
                addAndMakeVisible (c);
            setSize (520, 580);
        }

        void resized() override
        {
            // From the top and the bottom inwards; a smaller box shrinks the pieces
            // taken last (the logo area, then the body) first.
            auto area = getLocalBounds().reduced (16);
            title.setBounds (area.removeFromTop (28));
            area.removeFromTop (6);
            close.setBounds (area.removeFromBottom (30).removeFromRight (100));
            area.removeFromBottom (8);
            notices.setBounds (area.removeFromBottom (24).removeFromLeft (200));
            area.removeFromBottom (12);
            // The logo area keeps its place, empty: this build carries no trademark
            // artwork, so there is no logo to draw in it.
            area.removeFromBottom (220);
            area.removeFromBottom (12);
            body.setBounds (area);
        }

    private:
        juce::Label title;
        juce::TextEditor body;
        juce::TextButton notices, close;
    };
} // namespace

juce::String aboutBodyText()
{
    return CUE_TR ("Přehrávač zvukových cue pro živá vystoupení.") + "\n\n"
         + CUE_TR ("Postaveno na frameworku JUCE.") + "\n"
         + CUE_TR ("VST® je registrovaná ochranná známka Steinberg Media Technologies GmbH.") + "\n"
         + "\n" + CUE_TR ("Úplný text licencí třetích stran otevřeš tlačítkem níže.");
}

void showAboutDialog (const juce::String& applicationVersion)
{
    dialogs::launchDialog (CUE_TR ("O aplikaci"), std::make_unique<AboutComponent> (applicationVersion), false);
}
} // namespace cue
