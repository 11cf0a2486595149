/*
 * Runs the background reading of one audio file for a Loader. A Job, held by both the Loader and
 * its detached worker, carries the file, the opener, a weak reference back to the Loader, a cancel
 * flag and a one-slot mailbox for detail requests. The worker opens the reader, posts the new
 * Levels, fills them chunk by chunk while serving any pending detail between chunks, posts the
 * end, then sleeps on the mailbox serving details until cancelled. Every result reaches the Loader
 * through post, which drops it unless the Loader still exists and still holds this Job.
 */
#include "ui/waveform/WaveformLoader.h"

#include "engine/AudioFileReader.h"
#include "platform/DetachedWorker.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>


namespace cue::waveform
{
namespace
{
    constexpr int chunkFrames = 32768;                    // read at a time; the cancel flag is asked between reads
    constexpr std::int64_t maxDetailPoints = 1 << 16;     // per channel; a view needs about six per pixel

    // Shared by every Loader: passed to startDetachedWorker and read back by runningWorkers.
    std::atomic<int> workerCount { 0 };
    // Starts at 1, and fetch_add gives each Job a distinct id even when Jobs are made on different
    // threads.
    std::atomic<std::uint64_t> nextJobId { 1 };
} // namespace

ReaderOpener standardReaderOpener()
{
    // Held by shared_ptr inside the lambda, so the format list lives as long as any copy of the
    // opener, including the one a worker keeps after its Loader is gone.
    auto formats = std::make_shared<juce::AudioFormatManager>();
    registerAudioFormats (*formats);
    return [formats] (const juce::File& file) -> std::unique_ptr<juce::AudioFormatReader> {
        return createAudioFileReader (*formats, file);
    };
}

// Held by shared_ptr by both the Loader and the worker lambda, so whichever lets go last frees it.
struct Loader::Job
{
    Job (const juce::File& f, ReaderOpener o, Loader& loader)
        : file (f), opener (std::move (o)), owner (&loader)
    {
    }

    // Compared in post with loader->job->id, so a message from any other Job is dropped.
    const std::uint64_t id = nextJobId.fetch_add (1);
    const juce::File file;
    const ReaderOpener opener;
    const juce::WeakReference<Loader> owner; // made here, dereferenced on the message thread only

    std::atomic<bool> cancelled { false };
    // Bumped on every request; a detail read in progress compares it with the generation it took
    // and stops once a newer request has arrived.
    std::atomic<std::uint64_t> requestGeneration { 0 };

    std::mutex mutex; // guards `pending`; never held while reading
    std::condition_variable wake;
    std::optional<DetailRequest> pending;

    /** Runs `apply` on the message thread if the Loader still exists and still shows
        this reading. */
    void post (std::function<void (Loader&)> apply) const
    {
        // Captures copies of owner and id rather than this, so the queued message stays valid
        // after the Job is freed.
        juce::MessageManager::callAsync ([owner = owner, id = id, apply = std::move (apply)] {
            if (auto* loader = owner.get(); loader != nullptr && loader->job != nullptr && loader->job->id == id)
                apply (*loader);
        });
    }

    bool isCancelled() const noexcept { return cancelled.load (std::memory_order_relaxed); }

    void cancel()
    {
        {
            // Stored under the mutex so a waitForWork that has just tested its predicate cannot
            // miss this store and sleep through it.
            const std::lock_guard<std::mutex> lock (mutex);
            cancelled.store (true);
        }
        wake.notify_all();
    }

    void request (const DetailRequest& r)
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            // A newer request overwrites one not yet taken: only the latest matters.
            pending = r;
            // Bumped inside the lock so takeRequest reads the generation that belongs to the
            // request it takes.
            requestGeneration.fetch_add (1);
        }
        wake.notify_all();
    }

    std::optional<std::pair<DetailRequest, std::uint64_t>> takeRequest()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        if (! pending)
            return std::nullopt;
        auto r = *pending;
        pending.reset();
        return std::make_pair (r, requestGeneration.load());
    }

    /** Sleeps until a detail is asked for or the job is cancelled. */
    void waitForWork()
    {
        std::unique_lock<std::mutex> lock (mutex);
        // The predicate covers spurious wakeups and notifications sent before the wait began.
        wake.wait (lock, [this] { return cancelled.load() || pending.has_value(); });
    }

    void run();
    void serveDetail (juce::AudioFormatReader& reader, const Levels& levels, juce::AudioBuffer<float>& buffer);
};

void Loader::Job::run()
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    if (opener != nullptr)
        reader = opener (file);
    // Checked after opening, since opening may take long and the Loader may be gone by then.
    if (isCancelled())
        return;

    // No reader, no frames, no channels or a sample rate that is not positive all count as
    // failure; the negated test also rejects NaN.
    if (reader == nullptr || reader->lengthInSamples <= 0 || reader->numChannels == 0 || ! (reader->sampleRate > 0.0))
    {
        post ([] (Loader& loader) { loader.finished (false); });
        return;
    }

    const auto length = reader->lengthInSamples;
    auto levels = std::make_shared<Levels> (length, (int) reader->numChannels, reader->sampleRate);
    post ([levels] (Loader& loader) { loader.opened (levels); });

    const int channels = levels->getNumChannels();
    // One buffer serves both level reads and detail reads; neither reads more than chunkFrames at
    // a time.
    juce::AudioBuffer<float> buffer (channels, chunkFrames);
    LevelBuilder builder (*levels);
    for (std::int64_t position = 0; position < length;)
    {
        if (isCancelled())
            return;
        // A pending detail is served between chunks, so a zoomed view need not wait for the whole
        // file.
        serveDetail (*reader, *levels, buffer);
        if (isCancelled())
            return;

        // Example: a 100,000-frame file reads 32,768, 32,768, 32,768 and then 1,696 frames.
        const int count = (int) std::min<std::int64_t> (chunkFrames, length - position);
        if (! reader->read (buffer.getArrayOfWritePointers(), channels, position, count))
            break; // a read error ends the data: what was read stays shown
        builder.add (buffer.getArrayOfReadPointers(), count);
        position += count;
    }
    // Reached after the last chunk or after a read error; finish runs either way.
    builder.finish();
    // A file whose first read fails counts as failed, and finished then drops the levels.
    const bool anyRead = levels->framesRead() > 0;
    post ([anyRead] (Loader& loader) { loader.finished (anyRead); });

    // The reader stays open after the full read so later detail requests can be served until the
    // cancel.
    for (;;)
    {
        waitForWork();
        if (isCancelled())
            return;
        serveDetail (*reader, *levels, buffer);
    }
}

void Loader::Job::serveDetail (juce::AudioFormatReader& reader, const Levels& levels, juce::AudioBuffer<float>& buffer)
{
    const auto taken = takeRequest();
    if (! taken)
        return;
    const auto [request, generation] = *taken;
    const auto superseded = [this, generation = generation] {
        return isCancelled() || requestGeneration.load() != generation;
    };

    const auto fileEnd = levels.getNumFrames();
    // A point covers between 1 and Levels::finestBlock frames, whatever was asked.
    const auto step = std::clamp<std::int64_t> (request.framesPerPoint, 1, Levels::finestBlock);
    // Clamped into the file and rounded down to a whole step, e.g. start 1,000 with step 64
    // becomes 960.
    const auto start = std::clamp<std::int64_t> (request.startFrame, 0, fileEnd) / step * step;
    // Capped by the request, the file end and maxDetailPoints points past start.
    const auto end = std::min ({ request.endFrame, fileEnd, start + maxDetailPoints * step });
    if (end <= start)
        return;

    auto detail = std::make_shared<Detail>();
    detail->startFrame = start;
    detail->framesPerPoint = step;
    detail->numChannels = levels.getNumChannels();
    // Rounds up to keep a partial last point, e.g. 1,000 frames at step 64 give 16 points.
    detail->numPoints = (end - start + step - 1) / step;
    // Channel-major: each channel's numPoints peaks follow those of the channel before.
    detail->peaks.resize ((size_t) detail->numPoints * (size_t) detail->numChannels);

    // Rounded down to whole points so every read starts on a point boundary; step 1,000 gives
    // reads of 32,000 frames.
    const auto chunk = (std::int64_t) chunkFrames / step * step;
    for (auto position = start; position < end; position += chunk)
    {
        // A stale detail is abandoned at once and nothing is posted.
        if (superseded())
            return;
        const int count = (int) std::min (chunk, end - position);
        // A read error drops the whole detail.
        if (! reader.read (buffer.getArrayOfWritePointers(), detail->numChannels, position, count))
            return;
        const auto firstPoint = (position - start) / step;
        for (int c = 0; c < detail->numChannels; ++c)
        {
            const float* samples = buffer.getReadPointer (c);
            Peak* out = detail->peaks.data() + (size_t) c * (size_t) detail->numPoints + (size_t) firstPoint;
            // The last point of the last read may cover fewer than step frames.
            for (int i = 0; i < count; i += (int) step)
            {
                const auto range = juce::FloatVectorOperations::findMinAndMax (samples + i, std::min ((int) step, count - i));
                *out++ = { peakFromFloat (range.getStart()), peakFromFloat (range.getEnd()) };
            }
        }
    }
    post ([detail = std::shared_ptr<const Detail> (std::move (detail))] (Loader& loader) { loader.detailArrived (detail); });
}

Loader::Loader (const juce::File& file, ReaderOpener opener)
{
    // Made here, once every member (the weak reference's master too) exists.
    job = std::make_shared<Job> (file, std::move (opener), *this);
    // When the worker cannot start, the state goes straight to failed and requestDetail ignores
    // every later request.
    if (! platform::startDetachedWorker (workerCount, [worker = job] { worker->run(); }))
        state = LoadState::failed;
}

Loader::~Loader()
{
    // Only flags the Job; the worker's own shared_ptr keeps it alive until run returns, and
    // messages already queued find the weak reference null.
    job->cancel();
}

int Loader::runningWorkers() noexcept
{
    return workerCount.load();
}

void Loader::requestDetail (const DetailRequest& request)
{
    // An equal request is dropped, so repeated calls with the same view do not restart a detail
    // read.
    if (state == LoadState::failed || request == lastRequest)
        return;
    lastRequest = request;
    job->request (request);
}

void Loader::opened (std::shared_ptr<const Levels> data)
{
    levels = std::move (data);
    state = LoadState::reading;
    if (onChange)
        onChange();
}

void Loader::finished (bool ok)
{
    state = ok ? LoadState::complete : LoadState::failed;
    // On failure the levels go, so getLevels returns null even after opened has run.
    if (! ok)
        levels.reset();
    if (onChange)
        onChange();
}

void Loader::detailArrived (std::shared_ptr<const Detail> data)
{
    detail = std::move (data);
    if (onChange)
        onChange();
}
} // namespace cue::waveform
