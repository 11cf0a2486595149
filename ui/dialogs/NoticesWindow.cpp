/*
 * Holds the licence notices as one fixed UTF-8 text and shows them in a dialog whose content is a
 * title, a read-only text body and a close button. noticesText turns the raw literal into a
 * juce::String. The component's body and any other caller both get their text from that one
 * function, so the window shows exactly what noticesText returns. showNoticesWindow hands a fresh
 * component to dialogs::launchDialog. The close button ends the dialog through
 * closeEnclosingDialog, which later deletes the window together with this content.
 */
#include "ui/dialogs/NoticesWindow.h"

#include "platform/Text.h"
#include "ui/dialogs/DialogParts.h"
#include "ui/dialogs/ModalDialogs.h"

namespace cue
{
namespace
{
    // What this build uses: JUCE and its VST 3 SDK as Debian ships them, qrcodegen, and
    // the distribution's shared libraries. Not translated.
    const char* const noticesUtf8 = R"(Ferrolin – licence komponent třetích stran
==========================================

Ferrolin používá komponenty uvedené níže. Platí jejich licence a požadovaná uvedení autorů.

1. JUCE 7.0.5 (balíček Debianu juce-modules-source)
   Copyright © 2015–2023 Raw Material Software Limited
   Ferrolin je postaven na frameworku JUCE, který používá podle licence GNU GPL verze 3;
   moduly juce_core, juce_events, juce_audio_basics a juce_audio_devices podle licence ISC.
   https://juce.com

2. Steinberg VST 3 SDK (součást JUCE 7.0.5)
   Copyright © Steinberg Media Technologies GmbH
   SDK je nabízeno podle licence Steinberg VST3 nebo GNU GPL verze 3; Ferrolin je používá podle GNU GPL verze 3.
   VST® je registrovaná ochranná známka Steinberg Media Technologies GmbH.
   https://www.steinberg.net/developers/

3. QR Code generator library (qrcodegen), licence MIT
   Copyright © 2017–2020 Project Nayuki
   https://www.nayuki.io/page/qr-code-generator-library

   Permission is hereby granted, free of charge, to any person obtaining a copy of this software and associated documentation files (the "Software"), to deal in the Software without restriction, including without limitation the rights to use, copy, modify, merge, publish, distribute, sublicense, and/or sell copies of the Software, and to permit persons to whom the Software is furnished to do so, subject to the following conditions: The above copyright notice and this permission notice shall be included in all copies or substantial portions of the Software.

   THE SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY, FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL THE AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM, OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS IN THE SOFTWARE.

4. Knihovny systému Linux, které Ferrolin načítá ze systému:
   • ALSA (libasound) – GNU LGPL verze 2.1 nebo novější
   • JACK (libjack) – GNU LGPL verze 2.1 nebo novější
   • FLAC (libFLAC) – licence BSD, Copyright © Xiph.Org Foundation
   • Ogg a Vorbis (libogg, libvorbis) – licence BSD, Copyright © Xiph.Org Foundation
   • mpg123 (libmpg123, dekodér MP3, dynamicky linkovaný) – GNU LGPL verze 2.1, Copyright © projekt mpg123 (mpg123.org)
   • curl (libcurl) – licence curl, Copyright © Daniel Stenberg a další
   • FreeType – licence FreeType (FTL): Portions of this software are copyright © The FreeType Project (www.freetype.org). All rights reserved.
   • Fontconfig – licence typu MIT, Copyright © Keith Packard a další
   • libpng – licence libpng, Copyright © The PNG Reference Library Authors
   • libjpeg-turbo – licence IJG a BSD: This software is based in part on the work of the Independent JPEG Group.
   • zlib – licence zlib, Copyright © Jean-loup Gailly a Mark Adler
   • OpenSSL (libcrypto, ověření podpisu aktualizací) – Apache License 2.0, Copyright © The OpenSSL Project Authors
   • Knihovny X11 (libX11, libXext, libXrandr, libXinerama, libXcursor) – licence MIT/X11, Copyright © X.Org Foundation a další

Jádro Linuxu, knihovny jazyků C a C++ a zvukový a grafický server jsou součástí distribuce a řídí se jejími licencemi; samostatné uvedení nevyžadují. Úplná znění licencí knihoven distribuce najdeš v souborech /usr/share/doc/<balíček>/copyright.
)";

    // The dialog's content owns its three children as plain members, so they live exactly as long
    // as the content that the window deletes on close.
    class NoticesComponent : public dialogs::DialogContent
    {
    public:
        NoticesComponent()
        {
            dialogs::styleTitle (title, CUE_TR ("Licence třetích stran"), 16.0f);
            // The notices run far longer than the window, so the body is a text editor rather than
            // a label: the editor lets the reader scroll through the whole text.
            dialogs::styleBody (body, noticesText(), 12.5f, true);
            close.setButtonText (CUE_TR ("Zavřít"));
            dialogs::styleButton (close, dialogs::ButtonStyle::accent);
            // The button is a child of this component, so the lambda cannot outlive the this it
            // captures. Closing only ends the modal state; the window deletes this content
            // afterwards, when the message loop runs again.
            close.onClick = [this] { closeEnclosingDialog (*this); };
            for (auto* c : std::initializer_list<juce::Component*> { &title, &body, &close })
                addAndMakeVisible (c);
            // 580 x 540 is only the starting size; resized lays the children out again from
            // whatever size the window gives later.
            setSize (580, 540);
        }

        void resized() override
        {
            // With the starting 580 x 540, the 16 margin leaves 548 x 508. The title takes 26,
            // then a 6 gap, the button row 30 and a 10 gap, so the body gets 548 x 436.
            auto area = getLocalBounds().reduced (16);
            title.setBounds (area.removeFromTop (26));
            area.removeFromTop (6);
            // The row is cut from the bottom before the body is placed, so the body gets
            // everything between title and row, however tall the window grows.
            auto row = area.removeFromBottom (30);
            area.removeFromBottom (10);
            body.setBounds (area);
            // Only the rightmost 100 pixels of the row hold the button; the rest of the row stays
            // empty.
            close.setBounds (row.removeFromRight (100));
        }

    private:
        juce::Label title;
        juce::TextEditor body;
        juce::TextButton close;
    };
} // namespace

juce::String noticesText()
{
    // CUE_TEXT makes the UTF-8 literal a juce::String as written, whereas the labels around it go
    // through CUE_TR.
    return CUE_TEXT (noticesUtf8);
}

void showNoticesWindow()
{
    // Each call builds a new component, so two calls open two windows. The window title uses the
    // same CUE_TR text as the heading inside the content.
    dialogs::launchDialog (CUE_TR ("Licence třetích stran"), std::make_unique<NoticesComponent>(), true);
}
} // namespace cue
