// A SWF ADPCM encoder for tests: turns 16-bit PCM into the data of an ADPCM
// DefineSound (the 2-bit code-size field, then blocks of 4096 frames with a
// header per channel and 4095 frames of codes). It tracks its own copy of
// the decoder's predictor so that its codes follow what a decoder hears.
#ifndef TESTS_SUPPORT_ADPCM_ENCODER_H_
#define TESTS_SUPPORT_ADPCM_ENCODER_H_

#include <cstdint>
#include <vector>

#include "tests/support/swf_bytes.h"

namespace swftest {

// `samples` holds frames × channels interleaved samples; code_bits 2 to 5.
Bytes EncodeSwfAdpcm(const std::vector<int16_t>& samples, int channels, int code_bits);

// The bits of one encoded sound: 2 + per block (per channel 22 header bits
// and code_bits for each further frame of the block).
int64_t SwfAdpcmBits(int64_t frames, int channels, int code_bits);

}  // namespace swftest

#endif  // TESTS_SUPPORT_ADPCM_ENCODER_H_
