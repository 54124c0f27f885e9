#pragma once
// The back ends behind the wave-out layer.
#include <memory>
#include <string>

#include "platform/waveout.h"

namespace plat::wave {

// The ALSA device `device`; `why` gets the reason when it does not open.
std::shared_ptr<WaveBackend> alsaBackend(const std::string& device, bool* usable,
                                         std::string* why);
std::shared_ptr<WaveBackend> nullBackend(uint32_t speed);
std::shared_ptr<WaveBackend> fileBackend(const std::string& path);
// Has no device: VC_WAVEOUT named nothing that exists.
std::shared_ptr<WaveBackend> noBackend();

// Whether the layer takes a format at all (before any back end is asked).
bool formatSupported(const WaveFormat& f);

// Bytes of one sample frame of a supported format.
inline uint32_t frameBytes(const WaveFormat& f) { return f.blockAlign; }

// The file of device d: PATH, or PATH with ".<d+1>" before its extension.
std::string devicePath(const std::string& path, uint32_t device);

// The 44-byte WAV header of `dataBytes` bytes in format f.
void wavHeader(uint8_t out[44], const WaveFormat& f, uint32_t dataBytes);

}  // namespace plat::wave
