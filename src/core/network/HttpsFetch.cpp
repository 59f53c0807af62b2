/*
 * Performs blocking HTTPS transfers with a fresh curl handle for each one. Downloads, text fetches
 * and posts all pass through performHttpsTransfer, which sets the security, time and size limits
 * and returns the raw outcome without judging it. The callers then turn that outcome into a log
 * line and a result. Bodies stream through a sink: downloads write them to a temporary file that
 * replaces the target only after all checks pass, while posts throw them away. The extra
 * certificate path and the stall time are shared by all threads, behind a mutex and an atomic.
 */
#include "core/network/HttpsFetch.h"

#include "base/Logger.h"
#include "base/UserTempRoot.h"

#include <curl/curl.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace orvel
{

namespace
{
std::mutex httpsFetchSettingsLock;
juce::String httpsFetchExtraCaPath;
std::atomic<int> httpsFetchStallSeconds { 0 };

// curl_global_init has to come before other curl use, and call_once makes threads that arrive
// together wait until it is done.
void initialiseCurlOnce()
{
    static std::once_flag once;
    std::call_once (once, [] { curl_global_init (CURL_GLOBAL_DEFAULT); });
}

struct CurlEasyDeleter
{
    void operator() (CURL* handle) const noexcept { curl_easy_cleanup (handle); }
};
struct CurlListDeleter
{
    void operator() (curl_slist* list) const noexcept { curl_slist_free_all (list); }
};

/** What one transfer did. */
struct HttpsTransfer
{
    CURLcode code = CURLE_OK;
    long status = 0;
    // Stays -1 when the server announces no length, which turns off the completeness check.
    curl_off_t announcedLength = -1;
    std::int64_t received = 0;
    bool stoppedByCaller = false;   // the sink refused data (progress callback, write failure)
    bool tooLarge = false;
    char errorText[CURL_ERROR_SIZE] {};
};

/** Receives the body; returns false to stop the transfer. */
using HttpsBodySink = std::function<bool (const char* data, size_t size, std::int64_t totalSoFar)>;

// Points at locals of performHttpsTransfer and its caller, so it is valid only while
// curl_easy_perform runs.
struct HttpsWriteState
{
    HttpsTransfer* transfer;
    const HttpsBodySink* sink;
    std::int64_t limit;
};

// Returning fewer bytes than were offered makes curl end the transfer with a write error, so the
// flags record the real reason. The limit is tested before anything is counted or stored: with a
// limit of 4194304 and 4190000 received, a block of 16384 would reach 4206384 and is refused,
// while landing exactly on the limit is accepted.
size_t httpsWriteBody (char* data, size_t size, size_t count, void* userData)
{
    auto& state = *static_cast<HttpsWriteState*> (userData);
    const auto bytes = size * count;
    if (state.transfer->received + (std::int64_t) bytes > state.limit)
    {
        state.transfer->tooLarge = true;
        return 0;
    }
    state.transfer->received += (std::int64_t) bytes;
    if (*state.sink && ! (*state.sink) (data, bytes, state.transfer->received))
    {
        state.transfer->stoppedByCaller = true;
        return 0;
    }
    return bytes;
}

struct HttpsPostData
{
    const juce::String* body = nullptr;
    const juce::StringArray* headerLines = nullptr;
    const std::atomic<bool>* cancel = nullptr;
};

// A non-zero result makes curl abort the transfer. Curl calls this on the thread that runs the
// transfer, while the flag is set from another, hence the atomic.
int httpsCheckCancel (void* userData, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto* cancel = static_cast<const std::atomic<bool>*> (userData);
    return cancel->load() ? 1 : 0;
}

HttpsTransfer performHttpsTransfer (const juce::String& url, int connectTimeoutMs, std::int64_t limit,
                                    long totalTimeoutSeconds, const HttpsBodySink& sink, const HttpsPostData& post)
{
    initialiseCurlOnce();
    // Declared before the handle so that it is destroyed after it: curl may write to the error
    // buffer for as long as the handle exists.
    HttpsTransfer transfer;

    std::unique_ptr<CURL, CurlEasyDeleter> handle (curl_easy_init());
    if (handle == nullptr)
    {
        transfer.code = CURLE_FAILED_INIT;
        return transfer;
    }
    auto* curl = handle.get();
    const auto urlText = url.toStdString();
    const auto stall = httpsFetchStallSeconds.load();

    curl_easy_setopt (curl, CURLOPT_URL, urlText.c_str());
    curl_easy_setopt (curl, CURLOPT_PROTOCOLS_STR, "https");
    // Redirects have their own protocol list; this one keeps an https address from leading on to
    // plain http.
    curl_easy_setopt (curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt (curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt (curl, CURLOPT_MAXREDIRS, (long) HttpsFetch::maxRedirects);
    curl_easy_setopt (curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt (curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // Keeps curl from using signals for time-outs, which is needed when transfers run on several
    // threads.
    curl_easy_setopt (curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt (curl, CURLOPT_CONNECTTIMEOUT_MS, (long) juce::jmax (1, connectTimeoutMs));
    // Together these two options abandon a transfer that stays below 1 byte per second for the
    // whole stall time.
    curl_easy_setopt (curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt (curl, CURLOPT_LOW_SPEED_TIME, (long) (stall > 0 ? stall : HttpsFetch::stallTimeoutSeconds));
    // Downloads pass 0 and have no overall limit, so a slow but steady transfer of a large file
    // can finish.
    if (totalTimeoutSeconds > 0)
        curl_easy_setopt (curl, CURLOPT_TIMEOUT, totalTimeoutSeconds);
    // Lets curl refuse a reply by its announced length; httpsWriteBody counts the bytes of replies
    // that announce none.
    curl_easy_setopt (curl, CURLOPT_MAXFILESIZE_LARGE, (curl_off_t) limit);
    curl_easy_setopt (curl, CURLOPT_USERAGENT, "Orvel");
    curl_easy_setopt (curl, CURLOPT_ERRORBUFFER, transfer.errorText);

    const auto extraCa = HttpsFetch::getExtraCertificateFile();
    const auto extraCaPath = extraCa.getFullPathName().toStdString();
    if (extraCa.existsAsFile())
        curl_easy_setopt (curl, CURLOPT_CAINFO, extraCaPath.c_str());

    HttpsWriteState writeState { &transfer, &sink, limit };
    curl_easy_setopt (curl, CURLOPT_WRITEFUNCTION, httpsWriteBody);
    curl_easy_setopt (curl, CURLOPT_WRITEDATA, &writeState);

    // The list and the text are declared outside the block because curl keeps only pointers to
    // them, and both must last until curl_easy_perform returns.
    std::unique_ptr<curl_slist, CurlListDeleter> headers;
    std::string bodyText;
    if (post.body != nullptr)
    {
        bodyText = post.body->toStdString();
        curl_easy_setopt (curl, CURLOPT_POST, 1L);
        curl_easy_setopt (curl, CURLOPT_POSTFIELDSIZE_LARGE, (curl_off_t) bodyText.size());
        curl_easy_setopt (curl, CURLOPT_POSTFIELDS, bodyText.c_str());

        // A header name with nothing after the colon removes that header, so curl does not hold
        // back a larger body while waiting for a "100 Continue" reply.
        curl_slist* list = curl_slist_append (nullptr, "Expect:");
        for (const auto& line : *post.headerLines)
            if (line.trim().isNotEmpty() && list != nullptr)
                list = curl_slist_append (list, line.toRawUTF8());
        headers.reset (list);
        curl_easy_setopt (curl, CURLOPT_HTTPHEADER, headers.get());
    }
    if (post.cancel != nullptr)
    {
        curl_easy_setopt (curl, CURLOPT_XFERINFOFUNCTION, httpsCheckCancel);
        curl_easy_setopt (curl, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*> (post.cancel));
        // Curl calls the progress function only when this is switched off.
        curl_easy_setopt (curl, CURLOPT_NOPROGRESS, 0L);
    }

    transfer.code = curl_easy_perform (curl);
    // Remains 0 when no HTTP reply arrived, which post uses to tell silence from a refusal.
    curl_easy_getinfo (curl, CURLINFO_RESPONSE_CODE, &transfer.status);
    curl_easy_getinfo (curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &transfer.announcedLength);
    return transfer;
}

juce::String describeHttpsFailure (const HttpsTransfer& transfer)
{
    return transfer.errorText[0] != 0 ? juce::String (transfer.errorText) : juce::String (curl_easy_strerror (transfer.code));
}

// The checks run from the most specific cause to the most general, so the log names the real one:
// a sink that stops the transfer also leaves a curl error code, and would otherwise be reported as
// a missing response. Each early return leaves the target alone, and the TemporaryFile destructor
// removes the partial file.
bool downloadWithinLimit (const juce::String& url, const juce::File& target, int connectTimeoutMs,
                          const HttpsFetch::ProgressCallback& progress, std::int64_t limit)
{
    const auto logged = HttpsFetch::addressForLog (url);
    (void) target.getParentDirectory().createDirectory();

    juce::TemporaryFile temp (target);
    auto out = std::make_unique<juce::FileOutputStream> (temp.getFile(), 32768);
    if (out->failedToOpen())
        return false;

    bool writeFailed = false;
    HttpsBodySink sink = [&] (const char* data, size_t size, std::int64_t total)
    {
        if (! out->write (data, size))
        {
            writeFailed = true;
            return false;
        }
        // Without a progress callback the transfer goes on; with one, its false stops it.
        return ! progress || progress (total);
    };
    const auto transfer = performHttpsTransfer (url, connectTimeoutMs, limit, 0, sink, {});
    // The flush can be the first write to fail, so the status is read after it and before the
    // stream is destroyed. The stream must be closed before the file can replace the target.
    out->flush();
    const bool flushed = out->getStatus().wasOk();
    out.reset();

    if (transfer.stoppedByCaller || writeFailed || ! flushed)
        return false;   // the caller stopped it, or the temporary file could not be written

    if (transfer.tooLarge || transfer.code == CURLE_FILESIZE_EXCEEDED)
    {
        ORVEL_LOG_ERROR ("Download refused: larger than %lld bytes: %s", (long long) limit, logged.toRawUTF8());
        return false;
    }
    // A body cut short: curl's own report, or an error after part of an announced length (a
    // TLS peer that just closes shows as a receive error).
    const bool answered = transfer.status >= 200 && transfer.status <= 299;
    // With 1000 bytes announced and 600 received, this reports an incomplete download even if curl
    // gave a different error. Lengths are compared only for a 2xx answer.
    if (transfer.code == CURLE_PARTIAL_FILE
        || (answered && transfer.announcedLength >= 0 && transfer.received != transfer.announcedLength))
    {
        ORVEL_LOG_ERROR ("Download incomplete: %lld of %lld bytes from %s", (long long) transfer.received,
                         (long long) transfer.announcedLength, logged.toRawUTF8());
        return false;
    }
    if (transfer.code != CURLE_OK)
    {
        ORVEL_LOG_ERROR ("Download failed: no response from %s (%s)", logged.toRawUTF8(),
                         describeHttpsFailure (transfer).toRawUTF8());
        return false;
    }
    // Curl counts a 404 with a complete error page as a success, so the status needs its own test.
    if (transfer.status < 200 || transfer.status > 299)
    {
        ORVEL_LOG_ERROR ("Download failed: HTTP %d from %s", (int) transfer.status, logged.toRawUTF8());
        return false;
    }
    if (temp.getFile().getSize() <= 0)
    {
        ORVEL_LOG_ERROR ("Download produced an empty file: %s", logged.toRawUTF8());
        return false;
    }
    return temp.overwriteTargetFileWithTemporary();
}
} // namespace

bool HttpsFetch::download (const juce::String& url, const juce::File& target, int connectTimeoutMs, ProgressCallback progress)
{
    return downloadWithinLimit (url, target, connectTimeoutMs, progress, maxDownloadBytes);
}

juce::String HttpsFetch::fetchText (const juce::String& url, int connectTimeoutMs)
{
    const auto root = UserTempRoot::get();
    if (root == juce::File())
        return {};   // the root logged why it was refused

    // The random number keeps fetches that run at the same time apart; the unsigned cast avoids a
    // minus sign in the name.
    const auto name = "orvel_fetch_" + juce::String ((juce::uint32) juce::Random::getSystemRandom().nextInt());
    juce::TemporaryFile temp (root.getChildFile (name));
    if (! downloadWithinLimit (url, temp.getFile(), connectTimeoutMs, {}, maxTextBytes))
        return {};

    auto text = temp.getFile().loadFileAsString();
    (void) temp.getFile().deleteFile();
    return text;
}

// The reply body is read and dropped, but still counts against maxTextBytes. The whole exchange
// may take 120 seconds at most.
bool HttpsFetch::post (const juce::String& url, const juce::String& body, const juce::StringArray& headerLines, int connectTimeoutMs,
                       const std::atomic<bool>* cancel)
{
    const auto logged = addressForLog (url);
    HttpsBodySink discard = [] (const char*, size_t, std::int64_t) { return true; };
    HttpsPostData postData { &body, &headerLines, cancel };
    const auto transfer = performHttpsTransfer (url, connectTimeoutMs, maxTextBytes, 120, discard, postData);

    if (transfer.code != CURLE_OK && transfer.status == 0)
    {
        ORVEL_LOG_ERROR ("POST failed: no response from %s (%s)", logged.toRawUTF8(), describeHttpsFailure (transfer).toRawUTF8());
        return false;
    }
    // A 2xx status alone is not enough: a transfer that broke off after the status line counts as
    // failed.
    if (transfer.status >= 200 && transfer.status <= 299 && transfer.code == CURLE_OK)
        return true;

    if (transfer.code != CURLE_OK)
        ORVEL_LOG_ERROR ("POST to %s failed after HTTP %d (%s)", logged.toRawUTF8(), (int) transfer.status,
                         describeHttpsFailure (transfer).toRawUTF8());
    else
        ORVEL_LOG_ERROR ("POST to %s returned HTTP %d", logged.toRawUTF8(), (int) transfer.status);
    return false;
}

void HttpsFetch::setExtraCertificateFile (const juce::File& pemFile)
{
    const std::lock_guard<std::mutex> lock (httpsFetchSettingsLock);
    httpsFetchExtraCaPath = pemFile.getFullPathName();
}

juce::File HttpsFetch::getExtraCertificateFile()
{
    const std::lock_guard<std::mutex> lock (httpsFetchSettingsLock);
    return httpsFetchExtraCaPath.isEmpty() ? juce::File() : juce::File (httpsFetchExtraCaPath);
}

// Negative values become 0, which selects the default. Each transfer reads the value once at its
// start, so running ones keep theirs.
void HttpsFetch::setStallTimeoutSecondsForTesting (int seconds)
{
    httpsFetchStallSeconds = juce::jmax (0, seconds);
}

// The host part is cut out before looking for '@', so one in the path is left alone. The last '@'
// counts, as a password may contain another. For "https" the host starts at 8; with "u:p@h" there,
// '@' is at 3 and the text resumes at 8 + 3 + 1 = 12. Text without a scheme loses only its query
// and fragment.
juce::String HttpsFetch::addressForLog (const juce::String& url)
{
    auto text = url.upToFirstOccurrenceOf ("?", false, false).upToFirstOccurrenceOf ("#", false, false);
    const int schemeEnd = text.indexOf ("://");
    if (schemeEnd < 0)
        return text;
    const int hostStart = schemeEnd + 3;
    int hostEnd = text.indexOfChar (hostStart, '/');
    if (hostEnd < 0)
        hostEnd = text.length();
    const int at = text.substring (hostStart, hostEnd).lastIndexOfChar ('@');
    if (at >= 0)
        text = text.substring (0, hostStart) + text.substring (hostStart + at + 1);
    return text;
}

} // namespace orvel
