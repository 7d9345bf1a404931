#ifndef VM_AUDIO_DECODER_H
#define VM_AUDIO_DECODER_H

/* DTS and AC-3 decoding, one Matroska frame at a time, into interleaved 32-bit floats. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VMAudioDecoder VMAudioDecoder;

typedef struct VMAudioInfo {
    int32_t frames;       /* samples per channel, 1 ... 16,384 */
    int32_t channels;     /* 1 ... 64 */
    int32_t sampleRate;   /* 8,000 ... 192,000 Hz */
    int32_t profile;      /* the codec's profile number after the frame */
    uint64_t channelMask; /* native channel-layout mask, non-zero */
} VMAudioInfo;

enum { VM_DECODER_DTS = 1, VM_DECODER_AC3 = 2 };

/* A new decoder of the given type, or null. */
VMAudioDecoder* vm_decoder_create(int32_t type);
void vm_decoder_destroy(VMAudioDecoder* handle);
/* Forgets the decoding state, for a packet that does not follow the last one. */
void vm_decoder_reset(VMAudioDecoder* handle);
/* 0 with the packet's duration in seconds, or -1; the packet is measured, never decoded. */
int32_t vm_decoder_duration(VMAudioDecoder* handle, const uint8_t* data, int32_t size, double* seconds);
/* 0, -1 or libavcodec's negative error code; a null output only fills info. capacity counts floats. */
int32_t vm_decoder_decode(VMAudioDecoder* handle, const uint8_t* data, int32_t size, float* output,
                          int32_t capacity, VMAudioInfo* info);
const char* vm_decoder_version(void);

#ifdef __cplusplus
}
#endif

#endif
