#ifndef VM_AUDIO_CONVERT_H
#define VM_AUDIO_CONVERT_H

/* The sample conversion of the decoder module, separate so it can be checked with exact values. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Converts frames x channels samples of an FFmpeg sample format (enum AVSampleFormat) into
   interleaved floats; -1 for an unsupported format or a non-finite value (earlier samples stay). */
int32_t vm_convert_samples(int32_t format, const uint8_t* const* planes, int32_t frames, int32_t channels,
                           float* output);

#ifdef __cplusplus
}
#endif

#endif
