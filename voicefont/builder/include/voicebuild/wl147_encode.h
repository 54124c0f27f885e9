#pragma once
// The encoder of coded speech files: linear prediction of order 16, line
// spectral frequencies through the eight-stage codebook, a closed-loop
// adaptive codebook and three signed pulses per subframe, packed in the
// decoder's frame layout. Also the trainer of the line-spectral codebook.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vcvoice {

// A whole coded speech file for a sample stream: the codec's delay of 148
// samples is put in front, so that decoded sample j + 148 is sample j, and
// the last frame is filled with silence.
std::vector<uint8_t> Wl147Encode(const std::vector<int16_t>& speech);

// Unquantised line spectral frequencies (radians) of every frame of the
// stream as the encoder analyses it, leaving out frames quieter than
// `minRms`.
using LsfVector = std::array<float, 16>;
std::vector<LsfVector> Wl147AnalyseFrames(const std::vector<int16_t>& speech, double minRms);

// The eight-stage codebook trained on `vectors` (k-means stage by stage on
// the residuals of the stages before, fixed seed), as 224 x 16 floats.
std::vector<LsfVector> Wl147TrainCodebook(const std::vector<LsfVector>& vectors);
// The codebook as the C++ source the decoder compiles.
std::string Wl147CodebookSource(const std::vector<LsfVector>& codebook, size_t trainingVectors);

}  // namespace vcvoice
