/*
 * Runs one asynchronous file dialog at a time and gives its answer only to the handler of the
 * latest open. Every open and close raises a generation counter, and each launch remembers its
 * value. The chooser's result is posted back through the message loop and delivered only if the
 * slot still exists and the counter is unchanged. deliver takes the handler before closing, so
 * that handler may open the next dialog.
 */
#include "app/FileChooserSlot.h"

namespace cue
{
juce::String withUpperCasePatterns (const juce::String& patterns)
{
    juce::StringArray all;
    all.addTokens (patterns, ";", {});
    all.removeEmptyStrings();
    // The loop reads a copy because it adds to all while running; "*.wav;*.WAV" stays two entries,
    // since the upper form is already there.
    const auto given = all;
    for (const auto& p : given)
        all.addIfNotAlreadyThere (p.toUpperCase());
    return all.joinIntoString (";");
}

FileDialogHandler firstFileOnly (std::function<void (const juce::File&)> onChosen)
{
    return [onChosen = std::move (onChosen)] (const juce::Array<juce::File>& chosen) {
        onChosen (chosen.isEmpty() ? juce::File() : chosen.getFirst());
    };
}

FileChooserSlot::~FileChooserSlot()
{
    close();
    masterReference.clear();
}

void FileChooserSlot::open (const FileDialogRequest& newRequest, FileDialogHandler newHandler)
{
    close();
    request = newRequest;
    handler = std::move (newHandler);
    // A close or a later open raises generation past this value, so the stale answer is dropped.
    const int asked = ++generation;

    fileChooser = std::make_unique<juce::FileChooser> (request.title, request.startIn,
                                                       withUpperCasePatterns (request.patterns), true);
    int flags = (request.saving ? juce::FileBrowserComponent::saveMode : juce::FileBrowserComponent::openMode)
                | juce::FileBrowserComponent::canSelectFiles;
    if (request.multiple && ! request.saving)
        flags |= juce::FileBrowserComponent::canSelectMultipleItems;

    fileChooser->launchAsync (flags, [self = juce::WeakReference<FileChooserSlot> (this), asked] (const juce::FileChooser& chooser) {
        // Delivered from the loop: the chooser is still inside its own callback here.
        juce::MessageManager::callAsync ([self, asked, chosen = chooser.getResults()] {
            if (auto* slot = self.get(); slot != nullptr && slot->generation == asked)
                slot->deliver (chosen);
        });
    });
}

void FileChooserSlot::close()
{
    ++generation;
    handler = nullptr;
    request = {};
    fileChooser.reset();
}

bool FileChooserSlot::answerForTest (const juce::Array<juce::File>& chosen)
{
    if (! isOpen())
        return false;
    deliver (chosen);
    return true;
}

void FileChooserSlot::deliver (const juce::Array<juce::File>& chosen)
{
    auto answer = std::move (handler);
    close();
    if (answer)
        answer (chosen);
}
} // namespace cue
