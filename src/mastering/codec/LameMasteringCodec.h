#pragma once

#include "mastering/codec/MasteringCodec.h"

#include <memory>
#include <mutex>

namespace orvel
{

/** A new MP3 codec: LAME encodes at constant bitrate, mpg123 decodes to unclipped floats. */
std::shared_ptr<mastering::MasteringCodec> createLameMasteringCodec();

namespace mastering
{
/** The one lock that serialises MP3 decoding in the whole process, with the number of decodes
    currently waiting for it. */
struct CodecDecodeLock
{
    std::mutex mutex;
    std::atomic<int> waiting { 0 };
};

CodecDecodeLock& codecDecodeLock();
} // namespace mastering

} // namespace orvel
