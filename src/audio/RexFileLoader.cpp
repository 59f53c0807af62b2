/*
 * Loads a shared library at run time, binds its entry points by name and uses them to decode loop
 * files slice by slice into one continuous buffer. initialise() has to succeed before load() does
 * any work, and shutdown() undoes it; both share one global table of function pointers and a flag
 * saying the table is ready. A load reads the whole file into memory, creates a library handle on
 * those bytes, checks the reported figures, then sums the slice lengths before it allocates and
 * renders. Its result is marked successful only at the very end.
 */
#include "audio/RexFileLoader.h"

#include "base/Logger.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

namespace orvel
{

namespace
{
// The library's records, as it publishes them.
struct RexInfoRecord
{
    std::int32_t channels;
    std::int32_t sampleRate;
    std::int32_t sliceCount;
    std::int32_t unused;
    std::int32_t tempoMilli;   // thousandths of a beat per minute
    std::int32_t ppqLength;
    std::int32_t timeSigNumerator;
    std::int32_t timeSigDenominator;
    std::int32_t bitDepth;
};
// Nine 32-bit fields make 36 bytes. The size is passed to the library along with the record, so
// padding or an added field would break the agreed layout.
static_assert (sizeof (RexInfoRecord) == 36);

struct RexSliceRecord
{
    std::int32_t ppqPosition;
    std::int32_t sampleLength;
};
static_assert (sizeof (RexSliceRecord) == 8);

using RexInitializeFn = int (*)();
using RexUninitializeFn = void (*)();
using RexCreateFn = int (*) (void** handle, const char* buffer, int size, void* progressCallback, void* userData);
using RexGetInfoFn = int (*) (void* handle, int infoSize, RexInfoRecord* info);
using RexSetOutputSampleRateFn = int (*) (void* handle, int rate);
using RexGetSliceInfoFn = int (*) (void* handle, int sliceIndex, int infoSize, RexSliceRecord* info);
using RexRenderSliceFn = int (*) (void* handle, int sliceIndex, int frames, float* outputs[2]);
using RexDeleteFn = void (*) (void** handle);

// The module handle and the functions bound from it. The pointers are valid only while the module
// stays open, so they are set and reset together.
struct RexLibrary
{
    void* module = nullptr;
    RexInitializeFn initialize = nullptr;
    RexUninitializeFn uninitialize = nullptr;
    RexCreateFn create = nullptr;
    RexGetInfoFn getInfo = nullptr;
    RexSetOutputSampleRateFn setOutputSampleRate = nullptr;
    RexGetSliceInfoFn getSliceInfo = nullptr;
    RexRenderSliceFn renderSlice = nullptr;
    RexDeleteFn remove = nullptr;
};

RexLibrary rexLibrary;
// Set only after every symbol is bound and the library's own initialisation has succeeded, so a
// true value means the pointers in `rexLibrary` can be called.
std::atomic<bool> rexInitialised { false };

constexpr std::int64_t maxRexFileBytes = 256 * 1024 * 1024;
constexpr int maxRexSlices = 1 << 16;

// The function type is deduced from the target pointer, so each call below needs only the symbol
// name. A missing symbol leaves the target null and returns false.
template <typename Fn>
bool bindRexSymbol (void* module, const char* symbol, Fn& target)
{
    target = reinterpret_cast<Fn> (dlsym (module, symbol));
    if (target == nullptr)
        ORVEL_LOG_WARN ("RexFileLoader: the REX library has no %s", symbol);
    return target != nullptr;
}

// Also serves a half-finished initialise(): resetting the whole table leaves no pointer into the
// closed module behind.
void unloadRexLibrary()
{
    if (rexLibrary.module != nullptr)
        dlclose (rexLibrary.module);
    rexLibrary = {};
}

/** Deletes the library's handle when the load ends, however it ends. */
struct RexHandleOwner
{
    // The handle is still null when creation failed, and then there is nothing to delete.
    ~RexHandleOwner()
    {
        if (handle != nullptr)
            rexLibrary.remove (&handle);
    }
    void* handle = nullptr;
};
} // namespace

bool RexFileLoader::isTrustedLibraryFile (const juce::String& path, juce::String& whyNot)
{
    if (! juce::File::isAbsolutePath (path))
    {
        whyNot = "not an absolute path";
        return false;
    }
    struct stat info {};
    // lstat() looks at the path itself rather than at what a link points to, so a symbolic link
    // fails the regular-file test.
    if (::lstat (path.toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode))
    {
        whyNot = "not a regular file";
        return false;
    }
    if (info.st_uid != 0 && info.st_uid != ::getuid())
    {
        whyNot = "owned by another user";
        return false;
    }
    // Either write bit is enough to refuse: mode 0755 passes, while 0775 fails on the group bit.
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    {
        whyNot = "writable by group or others";
        return false;
    }
    return true;
}

// Safe to repeat: once initialised it returns true at once. Every failure after dlopen() unloads
// the module again, so a later call starts from an empty table.
bool RexFileLoader::initialise()
{
    if (rexInitialised.load())
        return true;

    const auto path = juce::SystemStats::getEnvironmentVariable ("ORVEL_REX_PATH", {});
    if (path.isEmpty())
    {
        ORVEL_LOG_WARN ("RexFileLoader: ORVEL_REX_PATH is not set; REX loop files cannot be loaded");
        return false;
    }

    juce::String whyNot;
    if (! isTrustedLibraryFile (path, whyNot))
    {
        ORVEL_LOG_WARN ("RexFileLoader: refusing the REX library %s (%s)", path.toRawUTF8(), whyNot.toRawUTF8());
        return false;
    }

    ORVEL_LOG_INFO ("RexFileLoader: loading the REX library %s", path.toRawUTF8());
    // RTLD_NOW resolves the library's undefined functions here, so a missing dependency fails this
    // call instead of a later one; RTLD_LOCAL keeps its symbols out of the lookup for other
    // libraries.
    rexLibrary.module = dlopen (path.toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    if (rexLibrary.module == nullptr)
    {
        const char* error = dlerror();
        ORVEL_LOG_WARN ("RexFileLoader: could not load %s: %s", path.toRawUTF8(), error != nullptr ? error : "unknown error");
        return false;
    }

    auto* m = rexLibrary.module;
    // The && chain stops at the first missing symbol, so one failure logs one warning.
    const bool bound = bindRexSymbol (m, "REXInitializeDLL", rexLibrary.initialize)
                       && bindRexSymbol (m, "REXUninitializeDLL", rexLibrary.uninitialize)
                       && bindRexSymbol (m, "REXCreate", rexLibrary.create)
                       && bindRexSymbol (m, "REXGetInfo", rexLibrary.getInfo)
                       && bindRexSymbol (m, "REXSetOutputSampleRate", rexLibrary.setOutputSampleRate)
                       && bindRexSymbol (m, "REXGetSliceInfo", rexLibrary.getSliceInfo)
                       && bindRexSymbol (m, "REXRenderSlice", rexLibrary.renderSlice)
                       && bindRexSymbol (m, "REXDelete", rexLibrary.remove);
    if (! bound)
    {
        unloadRexLibrary();
        return false;
    }

    const int result = rexLibrary.initialize();
    if (result != 1 && result != 201)
    {
        ORVEL_LOG_WARN ("REX SDK initialization failed with error %d", result);
        unloadRexLibrary();
        return false;
    }

    rexInitialised.store (true);
    ORVEL_LOG_INFO ("REX SDK initialized successfully");
    return true;
}

void RexFileLoader::shutdown()
{
    if (! rexInitialised.load())
        return;
    // The library's own clean-up has to run while its code is still mapped, so the unload comes
    // last.
    rexLibrary.uninitialize();
    rexInitialised.store (false);
    unloadRexLibrary();
    ORVEL_LOG_INFO ("REX SDK shut down");
}

bool RexFileLoader::isInitialised() noexcept
{
    return rexInitialised.load();
}

RexFileLoader::Result RexFileLoader::load (const juce::File& file, double outputSampleRate)
{
    Result result;
    result.sampleRate = outputSampleRate;

    if (! rexInitialised.load())
    {
        ORVEL_LOG_WARN ("RexFileLoader::load: REX SDK not initialized");
        return result;
    }
    if (! file.existsAsFile())
    {
        ORVEL_LOG_WARN ("RexFileLoader::load: file not found: %s", file.getFullPathName().toRawUTF8());
        return result;
    }

    juce::MemoryBlock bytes;
    // The size on disk is tested first, so a file over 256 MiB is never read into memory. The
    // INT_MAX test covers the int size passed to the library below.
    if (file.getSize() > maxRexFileBytes || ! file.loadFileAsData (bytes) || bytes.getSize() > (size_t) INT_MAX)
    {
        ORVEL_LOG_WARN ("RexFileLoader::load: failed to read file: %s", file.getFullPathName().toRawUTF8());
        return result;
    }

    // Declared after `bytes` and therefore destroyed before it: the handle is deleted while the
    // file data it was created from still exists.
    RexHandleOwner owner;
    const int created = rexLibrary.create (&owner.handle, static_cast<const char*> (bytes.getData()),
                                           (int) bytes.getSize(), nullptr, nullptr);
    if (created != 1 || owner.handle == nullptr)
    {
        ORVEL_LOG_WARN ("RexFileLoader::load: REXCreate failed with error %d", created);
        return result;
    }

    RexInfoRecord info {};
    if (const int got = rexLibrary.getInfo (owner.handle, (int) sizeof (info), &info); got != 1)
    {
        ORVEL_LOG_WARN ("RexFileLoader::load: REXGetInfo failed with error %d", got);
        return result;
    }

    // Channels beyond the second are dropped, since rendering has two output pointers. Zero or a
    // negative count stays below 1 and is refused further down.
    const int channels = std::min (info.channels, 2);
    ORVEL_LOG_INFO ("RexFileLoader: slices=%d channels=%d sr=%d tempo=%d ppqLen=%d timeSig=%d/%d", info.sliceCount,
                    channels, info.sampleRate, info.tempoMilli, info.ppqLength, info.timeSigNumerator,
                    info.timeSigDenominator);

    // Clamping comes before the cast because converting an out-of-range double to int is
    // undefined. A rate of 44100.5 becomes 44100, and 0.4 becomes 0, which the next test refuses.
    const auto rate = (int) std::trunc (std::clamp (outputSampleRate, 0.0, 768000.0));
    if (channels < 1 || info.sliceCount < 0 || info.sliceCount > maxRexSlices || rate <= 0)
    {
        ORVEL_LOG_WARN ("RexFileLoader::load: unusable loop (%d channels, %d slices, output rate %d): %s", info.channels,
                        info.sliceCount, rate, file.getFullPathName().toRawUTF8());
        return result;
    }

    // Set before the slice lengths are read, as those lengths are then treated as frames at the
    // output rate.
    rexLibrary.setOutputSampleRate (owner.handle, rate);
    result.tempo = info.tempoMilli / 1000.0;
    result.timeSigNumerator = info.timeSigNumerator;
    result.timeSigDenominator = info.timeSigDenominator;

    std::vector<std::int32_t> lengths ((size_t) info.sliceCount);
    // 64 bits hold the sum of the most slices allowed at the largest 32-bit length, so the limit
    // is tested on a true total.
    std::int64_t total = 0;
    for (int i = 0; i < info.sliceCount; ++i)
    {
        RexSliceRecord slice {};
        if (rexLibrary.getSliceInfo (owner.handle, i, (int) sizeof (slice), &slice) != 1)
        {
            ORVEL_LOG_WARN ("RexFileLoader::load: REXGetSliceInfo failed for slice %d", i);
            return result;
        }
        if (slice.sampleLength < 0)
        {
            ORVEL_LOG_WARN ("RexFileLoader::load: slice %d has a negative length (%d)", i, slice.sampleLength);
            return result;
        }
        lengths[(size_t) i] = slice.sampleLength;
        total += slice.sampleLength;
    }

    // At 44100 Hz the limit is 1200 * 44100 = 52,920,000 frames. The INT_MAX bound keeps the cast
    // of `total` to int valid.
    const double maxFrames = std::min ((double) INT_MAX, maxRenderedSeconds * rate);
    if ((double) total > maxFrames)
    {
        ORVEL_LOG_WARN ("RexFileLoader::load: %lld frames are beyond the limit of %.0f: %s", (long long) total, maxFrames,
                        file.getFullPathName().toRawUTF8());
        return result;
    }

    juce::AudioBuffer<float> audio (channels, (int) total);
    audio.clear();
    std::vector<float> scratchLeft, scratchRight;
    std::int64_t position = 0;
    for (int i = 0; i < info.sliceCount; ++i)
    {
        // Recorded before empty slices are skipped, so offsets match slice indices: lengths 100, 0
        // and 50 give offsets 0, 100 and 100.
        result.sliceOffsets.push_back (position);
        const int e = lengths[(size_t) i];
        if (e <= 0)
            continue;

        scratchLeft.assign ((size_t) e, 0.0f);
        scratchRight.assign ((size_t) e, 0.0f);
        // A mono loop has both pointers on the left scratch buffer, so the library still gets two
        // valid outputs.
        float* outputs[2] = { scratchLeft.data(), channels == 2 ? scratchRight.data() : scratchLeft.data() };
        if (const int rendered = rexLibrary.renderSlice (owner.handle, i, e, outputs); rendered == 1)
        {
            const auto frames = (int) std::min<std::int64_t> (total - position, e);
            for (int c = 0; c < channels; ++c)
                audio.copyFrom (c, (int) position, outputs[c], frames);
        }
        else
        {
            // A slice that fails to render stays silent, and the load goes on. The position still
            // advances, so later slices keep their offsets.
            ORVEL_LOG_WARN ("RexFileLoader::load: REXRenderSlice failed for slice %d with error %d", i, rendered);
        }
        position += e;
    }

    // Earlier returns leave `audio` empty and `success` false, though the tempo and time signature
    // may already be filled in.
    result.audio = std::move (audio);
    result.success = true;
    ORVEL_LOG_INFO ("RexFileLoader: loaded %d slices, %lld samples at %.0f Hz, tempo=%.1f BPM", info.sliceCount,
                    (long long) total, outputSampleRate, result.tempo);
    return result;
}

} // namespace orvel
