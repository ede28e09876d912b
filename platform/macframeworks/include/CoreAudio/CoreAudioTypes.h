// Stream formats, buffer lists and time stamps (x86_64 layouts).
#pragma once

#include <stddef.h>

#include <MacTypes.h>

// For linear PCM the sizes must agree: bytes per packet = bytes per frame * frames per packet,
// with one frame per packet. Interleaved stereo Float32 has 8 bytes per frame; non-interleaved has
// 4, because the byte counts then describe a single channel's buffer while mChannelsPerFrame stays
// 2.
struct AudioStreamBasicDescription {
    Float64 mSampleRate;
    UInt32 mFormatID;
    UInt32 mFormatFlags;
    UInt32 mBytesPerPacket;
    UInt32 mFramesPerPacket;
    UInt32 mBytesPerFrame;
    UInt32 mChannelsPerFrame;
    UInt32 mBitsPerChannel;
    UInt32 mReserved;
};
typedef struct AudioStreamBasicDescription AudioStreamBasicDescription;

enum {
    kAudioFormatLinearPCM = 0x6C70636D,  // 'lpcm'
};

enum {
    kAudioFormatFlagIsFloat = 1u << 0,
    kAudioFormatFlagIsBigEndian = 1u << 1,
    kAudioFormatFlagIsSignedInteger = 1u << 2,
    kAudioFormatFlagIsPacked = 1u << 3,
    kAudioFormatFlagIsAlignedHigh = 1u << 4,
    kAudioFormatFlagIsNonInterleaved = 1u << 5,
    // Zero because x86_64 is little-endian, so it cannot be tested with &; check that the
    // BigEndian bit is absent.
    kAudioFormatFlagsNativeEndian = 0,
    kAudioFormatFlagsNativeFloatPacked =
        kAudioFormatFlagIsFloat | kAudioFormatFlagsNativeEndian | kAudioFormatFlagIsPacked,
};

struct AudioBuffer {
    // Channels interleaved within this one buffer, so 1 for each buffer of a non-interleaved
    // stream.
    UInt32 mNumberChannels;
    // Bytes, not frames: 512 frames of one Float32 channel are 2048.
    UInt32 mDataByteSize;
    void* mData;
};
typedef struct AudioBuffer AudioBuffer;

// mBuffers holds mNumberBuffers entries: allocate offsetof(AudioBufferList, mBuffers) +
// n * sizeof(AudioBuffer) bytes for n buffers.
struct AudioBufferList {
    UInt32 mNumberBuffers;
    // Declared with one entry but used as a variable-length tail. sizeof(AudioBufferList) is 24
    // and covers one buffer; two need 8 + 2 * 16 = 40 bytes.
    AudioBuffer mBuffers[1];
};
typedef struct AudioBufferList AudioBufferList;

struct SMPTETime {
    SInt16 mSubframes;
    SInt16 mSubframeDivisor;
    UInt32 mCounter;
    UInt32 mType;
    UInt32 mFlags;
    SInt16 mHours;
    SInt16 mMinutes;
    SInt16 mSeconds;
    SInt16 mFrames;
};
typedef struct SMPTETime SMPTETime;

enum {
    kSMPTETimeValid = 1u << 0,
    kSMPTETimeRunning = 1u << 1,
};

// Several clocks for one moment. Read a field only if its bit is set in mFlags, since the others
// may hold leftovers.
struct AudioTimeStamp {
    Float64 mSampleTime;
    UInt64 mHostTime;
    Float64 mRateScalar;
    UInt64 mWordClockTime;
    SMPTETime mSMPTETime;
    UInt32 mFlags;
    UInt32 mReserved;
};
typedef struct AudioTimeStamp AudioTimeStamp;

enum {
    kAudioTimeStampSampleTimeValid = 1u << 0,
    kAudioTimeStampHostTimeValid = 1u << 1,
    kAudioTimeStampRateScalarValid = 1u << 2,
    kAudioTimeStampWordClockTimeValid = 1u << 3,
    kAudioTimeStampSMPTETimeValid = 1u << 4,
};

#ifdef __cplusplus
// These layouts are shared in binary form with hosts. The 4-byte count in AudioBufferList is
// followed by 4 bytes of padding, as AudioBuffer holds a pointer and must start on a multiple of
// 8.
static_assert(sizeof(AudioStreamBasicDescription) == 40, "ASBD size");
static_assert(offsetof(AudioStreamBasicDescription, mFormatID) == 8, "mFormatID");
static_assert(offsetof(AudioStreamBasicDescription, mFormatFlags) == 12, "mFormatFlags");
static_assert(offsetof(AudioStreamBasicDescription, mBytesPerPacket) == 16, "mBytesPerPacket");
static_assert(offsetof(AudioStreamBasicDescription, mFramesPerPacket) == 20, "mFramesPerPacket");
static_assert(offsetof(AudioStreamBasicDescription, mBytesPerFrame) == 24, "mBytesPerFrame");
static_assert(offsetof(AudioStreamBasicDescription, mChannelsPerFrame) == 28, "channels");
static_assert(offsetof(AudioStreamBasicDescription, mBitsPerChannel) == 32, "mBitsPerChannel");
static_assert(offsetof(AudioStreamBasicDescription, mReserved) == 36, "mReserved");
static_assert(sizeof(AudioBuffer) == 16 && offsetof(AudioBuffer, mData) == 8, "AudioBuffer");
static_assert(offsetof(AudioBufferList, mBuffers) == 8, "AudioBufferList");
static_assert(sizeof(SMPTETime) == 24 && offsetof(SMPTETime, mCounter) == 4, "SMPTETime");
static_assert(offsetof(SMPTETime, mHours) == 16 && offsetof(SMPTETime, mFrames) == 22, "SMPTE");
static_assert(sizeof(AudioTimeStamp) == 64, "AudioTimeStamp size");
static_assert(offsetof(AudioTimeStamp, mSMPTETime) == 32, "mSMPTETime");
static_assert(offsetof(AudioTimeStamp, mFlags) == 56, "mFlags");
#endif
